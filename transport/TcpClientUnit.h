#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpSocket;
class QTimer;
class QHostInfo;

namespace zelvo {

class Connection;

// The client's TCP unit: one connection to the server, over IPv4 or IPv6.
// Connecting runs in the background (the name lookup and the first connect
// together bounded by the connect time-out, each further address of the
// name by one more), so the event loop keeps running meanwhile; the
// outcome comes as connected() or connectFailed(), the latter with its
// cause in failure() and the server tried in serverText().
class TcpClientUnit : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultConnectTimeoutMs = 5000;

    // Why the last connect failed.  With several addresses for a name, the
    // cause of the last one tried.
    enum class Failure {
        None,               // no connect has failed since the last connectToServer()
        Refused,            // the host answered, but nobody listens on the port
        HostNotFound,       // the name has no address
        TimedOut,           // no answer within the connect time-out
        NetworkUnreachable, // no route to the network or host, or no address of the local one's family
        Other               // anything else: see failureText()
    };

    explicit TcpClientUnit(QObject *parent = nullptr);
    ~TcpClientUnit() override; // closes the connection without any signal

    // Closes any earlier connection or attempt first (no signal for it),
    // resolves the address (an IPv4 or IPv6 literal, the latter also in
    // brackets, or a host name) and connects: to each address of a name in
    // the resolver's order until one takes the connection, the next one
    // after a refusal or a time-out.  A port below 1 is taken as 1; an empty address, or a
    // port above 65535, fails without any attempt (connectFailed() from the
    // event loop).
    void connectToServer(const QString &address, int port);
    bool isConnecting() const;
    // True from connected() until the connection is closed (by the peer, a
    // new connect, or disconnectFromServer()).
    bool isConnected() const;
    // The connection while there is one.
    Connection *connection() const;
    // Closes the connection or stops the attempt, without any signal.
    void disconnectFromServer();

    // Hands every byte to the system side; false when not connected.
    bool send(const QByteArray &data);
    qint64 bytesPending() const;
    qint64 kernelPending() const;

    // The local address connections are made from; null (the default): any.
    void setLocalAddress(const QHostAddress &address);

    // Upper bound for one connect attempt (to one address); values below 1
    // restore the default.
    void setConnectTimeoutMs(int ms);
    int connectTimeoutMs() const;

    // The cause of the last failed connect, reset by connectToServer().
    Failure failure() const;
    // The system's wording of it (for Failure::Other; may be empty).
    QString failureText() const;
    // The server of the last connect as "host:port", as asked for (an IPv6
    // address in brackets).
    QString serverText() const;

Q_SIGNALS:
    void connected();
    void connectFailed();
    void dataArrived(const QByteArray &arrival);
    // The peer closed or reset the connection; raised once per connection.
    void connectionClosed();

private:
    void onLookedUp(const QHostInfo &info);
    void tryNextAddress();
    bool reachable(const QHostAddress &target) const;
    void onAttemptFailed(Failure failure, const QString &text = QString());
    void onTimedOut();
    void startSocket(const QHostAddress &target);
    void fail();
    void failLater(Failure failure, const QString &text = QString());
    void stopAttempt();
    void dropPendingSocket();

    QPointer<Connection> m_connection;
    QTcpSocket *m_pending = nullptr; // the socket being connected
    QList<QHostAddress> m_candidates; // addresses not tried yet
    QTimer *m_timeout = nullptr;
    int m_lookupId = -1;
    QHostAddress m_localAddress; // null: any
    quint16 m_port = 0;
    QString m_server; // "host:port" of the last connect
    Failure m_failure = Failure::None;
    QString m_failureText;
    bool m_connecting = false;
    int m_connectTimeoutMs = DefaultConnectTimeoutMs;
};

} // namespace zelvo
