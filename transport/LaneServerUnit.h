#pragma once

#include <QHostAddress>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include "AddressFilter.h"
#include "RefusalLog.h"

class QSslSocket;
class QTcpServer;
class QTimer;

namespace zelvo {

class Connection;

// The server's lane unit: listens on the lane port (the legacy port + 1)
// and runs the TLS handshake of each client under the rules of LaneTls: TLS
// 1.3 only, the server's certificate presented, the client's asked for and
// required.  A client that completes it becomes a lane (a Connection over
// the encrypted socket) together with the certificate it presented, which
// is what the server knows it by.  The same --listen, --allow and client cap
// rules as the legacy port hold; a client not allowed is closed before any
// of its bytes is read.
//
// A stranger cannot take every slot: one address has at most
// PerAddressCap lanes at once (handshaking or not), and a connection must
// finish its handshake and have its first frame read (settle()) within
// FirstBytesLimitMs of its accept, or it is closed.  Each refusal is
// logged on standard error with the address, at most RefusalLog::Burst
// lines in a while, so that a flood does not flood the log.
class LaneServerUnit : public QObject {
    Q_OBJECT
public:
    // Most lanes from one address at once, those in their handshake
    // included.
    static constexpr int PerAddressCap = 8;
    // From the accept to the lane's first frame read: a client of ours
    // takes a small part of it for its TLS handshake and its hello.
    static constexpr int FirstBytesLimitMs = 5000;

    LaneServerUnit(const QSslCertificate &own, const QSslKey &key, quint16 port, QObject *parent = nullptr);
    ~LaneServerUnit() override; // stops listening and closes every lane

    void setListenAddress(const QHostAddress &address); // null: every address
    void setPort(quint16 port); // before listen()
    void setAllowedPeers(const AddressFilter &filter);
    // Most lanes at once, counting those in their handshake.
    void setClientCap(int cap);

    // False (with errorString()) when the port cannot be bound.
    bool listen();
    bool isListening() const;
    quint16 port() const; // the port really bound (useful with port 0)
    QString errorString() const;

    // Whether a client from that address is in its TLS handshake here (an
    // IPv4-mapped address counts as its IPv4 form).
    bool isHandshakingFrom(const QHostAddress &address) const;

    // The lane's first frame was read and was in order: the first-bytes
    // limit no longer applies to it.
    void settle(Connection *lane);

Q_SIGNALS:
    // A lane is up; it stays valid until laneLeft for it.
    void laneEntered(zelvo::Connection *lane, const QSslCertificate &clientCertificate);
    // The lane closed; it is deleted once control is back in the event loop.
    void laneLeft(zelvo::Connection *lane);
    // A client's TLS handshake began (peer: its address, IPv4 form for an
    // IPv4-mapped one).
    void handshakeStarted(const QHostAddress &peer);
    // A client did not become a lane (logged too): peer is "address:port".
    void laneRefused(const QString &peer, const QString &reason);

private:
    void take(qintptr descriptor);
    void onEncrypted(QSslSocket *socket);
    void refuse(QSslSocket *socket, const QString &reason);
    // The lanes and handshakes from the address of socket.
    int countFrom(const QHostAddress &address) const;
    void logRefusal(const QString &peer, const QString &reason);

    QTcpServer *m_server = nullptr;
    QSslConfiguration m_config;
    quint16 m_port;
    QHostAddress m_listenAddress;
    AddressFilter m_allowed;
    int m_cap = 0; // 0: no cap
    QHash<QSslSocket *, QString> m_handshaking; // and the peer's "address:port"
    QList<Connection *> m_lanes;
    QHash<Connection *, QTimer *> m_unsettled; // and the limit of each lane's first bytes
    RefusalLog m_log;
};

} // namespace zelvo
