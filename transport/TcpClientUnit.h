#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpSocket;

namespace zelvo {

// The client's TCP unit: one IPv4 connection, a plain byte stream with no
// framing.  Every notification is turned into a signal on the owner's
// thread.
class TcpClientUnit : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultConnectTimeoutMs = 5000;
    // Most bytes kept read but not yet handed over (bounds each arrival).
    static constexpr qint64 ReadBufferBytes = 1024 * 1024;

    explicit TcpClientUnit(QObject *parent = nullptr);
    ~TcpClientUnit() override; // closes the connection without any signal

    // Closes any earlier connection first (no signal for it), resolves the
    // address (dotted IPv4 or host name, first IPv4 answer) and connects;
    // returns when the connection is made or has failed (bounded time-out).
    // A port below 1 is taken as 1; an empty address, or a port above
    // 65535, fails at once without any attempt.
    bool connectTo(const QString &address, int port);
    // True from a successful connect until the connection is closed (by the
    // peer, a failed connect, or a new connect).
    bool isConnected() const;

    // Hands every byte to the system side (flushed, nothing kept back for a
    // later event loop turn).  Empty data: true, nothing sent.  Not
    // connected: false, nothing sent.
    bool send(const QByteArray &data);
    // Bytes written but still in the socket's own buffer.
    qint64 bytesPending() const;
    // Bytes the kernel still holds for this connection (SIOCOUTQ), 0 when
    // there is no connection.
    qint64 kernelPending() const;

    // The arrival being handled; empty outside a dataArrived handler.
    QByteArray retrieveData() const;

    // Upper bound for one connect attempt; values below 1 restore the
    // default.
    void setConnectTimeoutMs(int ms);
    int connectTimeoutMs() const;

Q_SIGNALS:
    void dataArrived(const QByteArray &arrival);
    // The peer closed or reset the connection; raised once per connection.
    void connectionClosed();

private:
    void onReadyRead();
    void onDisconnected();
    // Forgets the current connection: notifications stop, the socket is
    // closed and deleted once control is back in the event loop.
    void dropSocket();

    QTcpSocket *m_socket = nullptr;
    QByteArray m_currentArrival;
    int m_connectTimeoutMs = DefaultConnectTimeoutMs;
    bool m_connected = false;
};

} // namespace zelvo
