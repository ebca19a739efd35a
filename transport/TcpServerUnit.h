#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;
class QTimer;

#include "AddressFilter.h"

namespace zelvo {

class Connection;

// The server's TCP unit: listens on one port (19730 unless told otherwise),
// over IPv6 and IPv4, accepts clients up to its cap and keeps one
// Connection per client, in the order they entered.  Every
// client closed at once (not allowed, beyond the cap, gone before it was
// taken) and every failed accept is logged on standard error.
class TcpServerUnit : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 19730;

    explicit TcpServerUnit(quint16 port = DefaultPort, QObject *parent = nullptr);
    ~TcpServerUnit() override; // stops listening and closes every client

    // Where to listen: one local address; null (the default): every IPv6
    // and IPv4 address.  Set before listen().
    void setListenAddress(const QHostAddress &address);
    // Which peers may connect: a client from elsewhere is closed at once,
    // before any of its bytes is read, and logged.  Empty (the default):
    // every peer.
    void setAllowedPeers(const AddressFilter &filter);
    // Most clients connected at once; beyond it a new connection is closed
    // at once and logged.  listen() sets it from the descriptor limit, so
    // that every client can be in the middle of a file.
    void setClientCap(int cap);
    int clientCap() const;

    // Raises the descriptor limit as far as the system allows, sets the
    // client cap to fit it, and starts listening.  Should an accept still
    // fail (no descriptor left), accepting pauses until a client leaves or
    // a second has passed.  False (with
    // errorString()) when the port cannot be bound.
    bool listen();
    // Stops listening, before any client entered; listen() may follow (with
    // port 0, the system then chooses again).
    void stopListening();
    bool isListening() const;
    quint16 port() const; // the port really bound (useful with port 0)
    // The port asked for: 0 when the system chooses one.
    quint16 requestedPort() const;
    QHostAddress listenAddress() const;
    QString errorString() const;

Q_SIGNALS:
    // A client entered; the connection stays valid until connectionLeft for
    // it.
    void connectionEntered(zelvo::Connection *connection);
    // A client left; the connection is deleted once control is back in the
    // event loop.
    void connectionLeft(zelvo::Connection *connection);
    void connectionArrived(zelvo::Connection *connection, const QByteArray &arrival);

private:
    void acceptWaiting();
    // Makes an accepted socket a client, or refuses it.
    void take(std::unique_ptr<QTcpSocket> socket);
    void onArrived(Connection *connection, const QByteArray &arrival);
    void onClosed(Connection *connection);
    void pauseAccepting(int cause);
    void resumeAccepting();
    // Closes a client at once and logs why.
    void refuse(QTcpSocket &socket, const QString &reason);

    QTcpServer *m_server = nullptr; // binds and listens; accepting is the unit's
    std::unique_ptr<QSocketNotifier> m_acceptNotifier;
    QTimer *m_acceptRetry = nullptr;
    bool m_acceptPaused = false;
    quint16 m_port;
    QList<Connection *> m_clients;
    QHostAddress m_listenAddress;
    AddressFilter m_allowed;
    int m_clientCap = 0; // 0: not set yet
};

} // namespace zelvo
