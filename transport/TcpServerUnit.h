#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

namespace zelvo {

// The server's TCP unit: listens on one port (19730 unless told otherwise),
// accepts any number of IPv4 clients and names each by its client address
// text "a.b.c.d:port".
class TcpServerUnit : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 19730;
    // Most bytes kept read but not yet handed over, per client.
    static constexpr qint64 ReadBufferBytes = 1024 * 1024;

    explicit TcpServerUnit(quint16 port = DefaultPort, QObject *parent = nullptr);
    ~TcpServerUnit() override; // stops listening and closes every client

    // Starts listening on every IPv4 interface.  False (with
    // errorString()) when the port cannot be bound.
    bool listen();
    bool isListening() const;
    quint16 port() const; // the port really bound (useful with port 0)
    QString errorString() const;

    // Sends to the client named by its address text; false when no current
    // client has that address.  Flushed like the client unit's send.
    bool send(const QString &clientAddress, const QByteArray &data);
    qint64 bytesPending(const QString &clientAddress) const;
    qint64 kernelPending(const QString &clientAddress) const;

    // Inside the handlers: the arrival and the client the event concerns.
    QByteArray retrieveData() const;
    QString currentClientAddress() const;
    // Address texts of the connected clients in the order they entered.
    QStringList clientAddresses() const;

Q_SIGNALS:
    void clientEntered(const QString &clientAddress);
    void clientLeft(const QString &clientAddress);
    void dataArrived(const QByteArray &arrival, const QString &clientAddress);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void onPeerClosed(QTcpSocket *socket);
    QTcpSocket *socketFor(const QString &clientAddress) const;
    qsizetype indexOf(const QTcpSocket *socket) const;

    QTcpServer *m_server = nullptr;
    quint16 m_port;
    QList<QPair<QTcpSocket *, QString>> m_clients;
    QByteArray m_currentArrival;
    QString m_currentClient;
};

} // namespace zelvo
