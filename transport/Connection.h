#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include "TransferLink.h"

class QTcpSocket;

namespace zelvo {

// One TCP connection to a peer: a plain byte stream with no framing.  It is
// the link the session sends over, and it reports every arrival and its
// close.  It owns its socket.
class Connection : public QObject, public TransferLink {
    Q_OBJECT
public:
    // Most bytes kept read but not yet handed over (bounds each arrival).
    static constexpr qint64 ReadBufferBytes = 1024 * 1024;
    // The kernel's receive buffer of an encrypted connection, where the
    // system allows it (it keeps about half of it for data, still several
    // times what a LAN has in flight).
    static constexpr int EncryptedKernelBufferBytes = 2 * 1024 * 1024;

    // Takes a connected socket over.
    explicit Connection(QTcpSocket *socket, QObject *parent = nullptr);
    ~Connection() override; // closes the socket without any signal

    // Hands every byte to the system side (flushed, nothing kept back for a
    // later event loop turn).  Empty data: true, nothing sent.  Closed:
    // false, nothing sent.
    bool send(const QByteArray &bytes) override;
    // Bytes written but still in the socket's own buffers (for an
    // encrypted socket, before and after encryption).
    qint64 bytesPending() const override;
    // Bytes the kernel still holds for this connection (SIOCOUTQ).
    qint64 kernelPending() const override;
    // Held: nothing more is read from the socket (its buffer fills, then
    // the kernel's, and the peer waits); a close seen meanwhile waits behind
    // the bytes still unread.
    void holdReading(bool held) override;

    bool isOpen() const;
    QHostAddress peerAddress() const; // IPv4 form for an IPv4-mapped peer
    quint16 peerPort() const;
    // This end of the connection (IPv4 form for an IPv4-mapped address).
    QHostAddress localAddress() const;
    quint16 localPort() const;
    // "a.b.c.d:port" for an IPv4 peer (also one reached as an IPv4-mapped
    // address), "[v6 address]:port" for an IPv6 peer; empty when the peer
    // is not known.
    QString addressText() const;
    // The same text for any peer address and port.
    static QString addressText(const QHostAddress &address, quint16 port);
    // An IPv4-mapped IPv6 address as its IPv4 form; any other as it is.
    static QHostAddress plainAddress(const QHostAddress &address);

    // Closes the connection at once; closed() follows from the event loop.
    void abort() override;
    // Closes the connection once every byte handed to it has gone out to
    // the system (an encrypted one with its close notice first), so the
    // peer reads all of it and then the end; closed() follows.
    void close();

Q_SIGNALS:
    void arrived(const QByteArray &arrival);
    // The socket handed bytes on towards the peer: there is room for more.
    void bytesWritten();
    // The peer closed or reset the connection (or abort() was called);
    // raised once, after the arrivals that came with the close.
    void closed();

private:
    void scheduleRead();
    void readAvailable();
    void deliver();
    void deliverDecrypted();
    void onSocketClosed();

    QTcpSocket *m_socket;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
    bool m_encrypted = false;
    bool m_readScheduled = false; // encrypted: one gathered read is due
    bool m_closed = false;
    bool m_held = false;
    bool m_closeWaiting = false; // closed while held, bytes still unread
};

} // namespace zelvo
