#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;

namespace zelvo {

class Connection;

// The server's TCP unit: listens on one port (19730 unless told otherwise),
// accepts any number of IPv4 clients and keeps one Connection per client,
// in the order they entered.  Each is also named by its client address
// text "a.b.c.d:port".
class TcpServerUnit : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 19730;

    explicit TcpServerUnit(quint16 port = DefaultPort, QObject *parent = nullptr);
    ~TcpServerUnit() override; // stops listening and closes every client

    // Starts listening on every IPv4 interface.  False (with
    // errorString()) when the port cannot be bound.
    bool listen();
    bool isListening() const;
    quint16 port() const; // the port really bound (useful with port 0)
    QString errorString() const;

    // The connected clients in the order they entered.
    QList<Connection *> connections() const;
    // The client with that address text; nullptr when none.
    Connection *connectionFor(const QString &clientAddress) const;

    // Sends to the client named by its address text; false when no current
    // client has that address.  Flushed like Connection::send.
    bool send(const QString &clientAddress, const QByteArray &data);
    qint64 bytesPending(const QString &clientAddress) const;
    qint64 kernelPending(const QString &clientAddress) const;

    // Inside the handlers: the arrival and the client the event concerns.
    QByteArray retrieveData() const;
    QString currentClientAddress() const;
    // Address texts of the connected clients in the order they entered.
    QStringList clientAddresses() const;

Q_SIGNALS:
    // A client entered; the connection stays valid until clientLeft for it.
    void connectionEntered(zelvo::Connection *connection);
    // A client left; the connection is deleted once control is back in the
    // event loop.
    void connectionLeft(zelvo::Connection *connection);
    void connectionArrived(zelvo::Connection *connection, const QByteArray &arrival);
    // The same events by address text.
    void clientEntered(const QString &clientAddress);
    void clientLeft(const QString &clientAddress);
    void dataArrived(const QByteArray &arrival, const QString &clientAddress);

private:
    void onNewConnection();
    void onArrived(Connection *connection, const QByteArray &arrival);
    void onClosed(Connection *connection);

    QTcpServer *m_server = nullptr;
    quint16 m_port;
    QList<Connection *> m_clients;
    QByteArray m_currentArrival;
    QString m_currentClient;
};

} // namespace zelvo
