#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpSocket;
class QTimer;
class QHostInfo;

namespace zelvo {

class Connection;

// The client's TCP unit: one IPv4 connection to the server.  Connecting
// runs in the background (name lookup and connect together bounded by the
// connect time-out), so the event loop keeps running meanwhile; the outcome
// comes as connected() or connectFailed().
class TcpClientUnit : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultConnectTimeoutMs = 5000;

    explicit TcpClientUnit(QObject *parent = nullptr);
    ~TcpClientUnit() override; // closes the connection without any signal

    // Closes any earlier connection or attempt first (no signal for it),
    // resolves the address (dotted IPv4 or host name, first IPv4 answer)
    // and connects.  A port below 1 is taken as 1; an empty address, or a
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

    // The arrival being handled; empty outside a dataArrived handler.
    QByteArray retrieveData() const;

    // The local address connections are made from; null (the default): any.
    void setLocalAddress(const QHostAddress &address);

    // Upper bound for one connect attempt; values below 1 restore the
    // default.
    void setConnectTimeoutMs(int ms);
    int connectTimeoutMs() const;

Q_SIGNALS:
    void connected();
    void connectFailed();
    void dataArrived(const QByteArray &arrival);
    // The peer closed or reset the connection; raised once per connection.
    void connectionClosed();

private:
    void onLookedUp(const QHostInfo &info);
    void startSocket(const QHostAddress &target);
    void fail();
    void stopAttempt();

    QPointer<Connection> m_connection;
    QTcpSocket *m_pending = nullptr; // the socket being connected
    QTimer *m_timeout = nullptr;
    int m_lookupId = -1;
    QHostAddress m_localAddress; // null: any
    quint16 m_port = 0;
    bool m_connecting = false;
    QByteArray m_currentArrival;
    int m_connectTimeoutMs = DefaultConnectTimeoutMs;
};

} // namespace zelvo
