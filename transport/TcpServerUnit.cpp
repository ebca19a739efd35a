#include "TcpServerUnit.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "KernelQueue.h"

namespace zelvo {

namespace {

constexpr int ListenBacklog = 256;

// "a.b.c.d:port" for the peer of a connection; an IPv4-mapped IPv6 peer is
// shown in plain dotted form.  Empty when the peer is not IPv4.
QString addressTextOf(const QTcpSocket &socket)
{
    bool isIPv4 = false;
    const quint32 ipv4 = socket.peerAddress().toIPv4Address(&isIPv4);
    if (!isIPv4 || socket.peerPort() == 0)
        return {};
    return QHostAddress(ipv4).toString() + QLatin1Char(':') + QString::number(socket.peerPort());
}

} // namespace

TcpServerUnit::TcpServerUnit(quint16 port, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_port(port)
{
    connect(m_server, &QTcpServer::newConnection, this, &TcpServerUnit::onNewConnection);
}

TcpServerUnit::~TcpServerUnit()
{
    // No signal leaves a unit that is going away.
    m_server->disconnect(this);
    m_server->close();
    for (const auto &client : std::as_const(m_clients)) {
        client.first->disconnect(this);
        client.first->abort();
    }
    m_clients.clear();
    // The sockets are children of the listening server and go with it.
}

bool TcpServerUnit::listen()
{
    if (m_server->isListening())
        return true;
    // Qt's default queue of 50 pending connections loses clients when many
    // connect at once; the kernel caps this at net.core.somaxconn.
    m_server->setListenBacklogSize(ListenBacklog);
    return m_server->listen(QHostAddress::AnyIPv4, m_port);
}

bool TcpServerUnit::isListening() const
{
    return m_server->isListening();
}

quint16 TcpServerUnit::port() const
{
    return m_server->isListening() ? m_server->serverPort() : m_port;
}

QString TcpServerUnit::errorString() const
{
    return m_server->errorString();
}

bool TcpServerUnit::send(const QString &clientAddress, const QByteArray &data)
{
    QTcpSocket *const socket = socketFor(clientAddress);
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (data.isEmpty())
        return true;
    // Queued whole in the socket's buffer, pushed to the kernel at once; the
    // rest follows as the connection drains (see TcpClientUnit::send).
    if (socket->write(data) != data.size())
        return false;
    socket->flush();
    return socket->state() == QAbstractSocket::ConnectedState;
}

qint64 TcpServerUnit::bytesPending(const QString &clientAddress) const
{
    const QTcpSocket *const socket = socketFor(clientAddress);
    return socket ? socket->bytesToWrite() : 0;
}

qint64 TcpServerUnit::kernelPending(const QString &clientAddress) const
{
    const QTcpSocket *const socket = socketFor(clientAddress);
    return socket ? KernelQueue::outgoing(socket->socketDescriptor()) : 0;
}

QByteArray TcpServerUnit::retrieveData() const
{
    return m_currentArrival;
}

QString TcpServerUnit::currentClientAddress() const
{
    return m_currentClient;
}

QStringList TcpServerUnit::clientAddresses() const
{
    QStringList addresses;
    addresses.reserve(m_clients.size());
    for (const auto &client : m_clients)
        addresses.append(client.second);
    return addresses;
}

void TcpServerUnit::onNewConnection()
{
    while (QTcpSocket *const socket = m_server->nextPendingConnection()) {
        const QString address = addressTextOf(*socket);
        if (address.isEmpty()) {
            // Not a connection this unit can name: closed without an event.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Arrivals stay at most this large: with an unbounded buffer one read
        // could take everything the kernel holds (tens of MiB) in one go.
        socket->setReadBufferSize(ReadBufferBytes);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Leaves are handled from the event loop, never from inside a send
        // whose write failed (Qt reports that synchronously).
        const QPointer<QTcpSocket> guard(socket);
        const auto closed = [this, guard] {
            if (guard && guard->state() == QAbstractSocket::UnconnectedState)
                onPeerClosed(guard);
        };
        connect(socket, &QTcpSocket::disconnected, this, closed, Qt::QueuedConnection);
        connect(socket, &QTcpSocket::errorOccurred, this, closed, Qt::QueuedConnection);

        m_clients.append({socket, address});
        m_currentClient = address;
        Q_EMIT clientEntered(address);
    }
}

void TcpServerUnit::onReadyRead(QTcpSocket *socket)
{
    // Qt does not raise readyRead again while a handler of it runs, so bytes
    // that came in meanwhile are handed over right after it returns.
    while (socket->bytesAvailable() > 0) {
        const QByteArray arrival = socket->readAll();
        const qsizetype index = indexOf(socket);
        if (index < 0)
            continue; // not (or no longer) a client of this unit: dropped
        const QString address = m_clients.at(index).second;
        const QByteArray outerArrival = m_currentArrival;
        m_currentArrival = arrival;
        m_currentClient = address;
        Q_EMIT dataArrived(arrival, address);
        m_currentArrival = outerArrival;
    }
}

void TcpServerUnit::onPeerClosed(QTcpSocket *socket)
{
    // Bytes that came with the close are still delivered first.
    onReadyRead(socket);
    socket->disconnect(this);
    const qsizetype index = indexOf(socket);
    if (index >= 0) {
        const QString address = m_clients.takeAt(index).second;
        m_currentClient = address;
        Q_EMIT clientLeft(address);
    }
    socket->abort();
    socket->deleteLater();
}

QTcpSocket *TcpServerUnit::socketFor(const QString &clientAddress) const
{
    // From the newest entry: should an address still be listed for a client
    // whose leave is not yet handled, the live connection wins.
    for (auto it = m_clients.crbegin(); it != m_clients.crend(); ++it) {
        if (it->second == clientAddress)
            return it->first;
    }
    return nullptr;
}

qsizetype TcpServerUnit::indexOf(const QTcpSocket *socket) const
{
    for (qsizetype i = 0; i < m_clients.size(); ++i) {
        if (m_clients.at(i).first == socket)
            return i;
    }
    return -1;
}

} // namespace zelvo
