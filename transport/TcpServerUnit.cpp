#include "TcpServerUnit.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "Connection.h"
#include "DescriptorLimit.h"

namespace zelvo {

namespace {

constexpr int ListenBacklog = 256;
// Descriptors kept free beyond the clients: files being received, folder
// walks, settings, the listening socket, and the one a refused client
// needs while it is accepted and closed.
constexpr qint64 DescriptorReserve = 128;
constexpr int MaxClientCap = 1024;
// After the system refused an accept, listening rests this long instead of
// retrying at once.
constexpr int AcceptRetryMs = 1000;

Q_LOGGING_CATEGORY(serverLog, "zelvo.server")

} // namespace

TcpServerUnit::TcpServerUnit(quint16 port, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_port(port)
{
    connect(m_server, &QTcpServer::newConnection, this, &TcpServerUnit::onNewConnection);
    connect(m_server, &QTcpServer::acceptError, this, &TcpServerUnit::onAcceptError);
}

TcpServerUnit::~TcpServerUnit()
{
    // No signal leaves a unit that is going away.
    m_server->disconnect(this);
    m_server->close();
    for (Connection *client : std::as_const(m_clients)) {
        client->disconnect(this);
        delete client;
    }
    m_clients.clear();
}

void TcpServerUnit::setListenAddress(const QHostAddress &address)
{
    m_listenAddress = address;
}

void TcpServerUnit::setAllowedPeers(const AddressFilter &filter)
{
    m_allowed = filter;
}

void TcpServerUnit::setClientCap(int cap)
{
    m_clientCap = qMax(1, cap);
}

int TcpServerUnit::clientCap() const
{
    return m_clientCap;
}

bool TcpServerUnit::listen()
{
    if (m_server->isListening())
        return true;
    // Every client holds a descriptor: the usual soft limit of 1024 would
    // run out long before the clients a LAN can bring.
    const qint64 limit = DescriptorLimit::raiseToHard();
    if (m_clientCap == 0)
        m_clientCap = int(std::clamp<qint64>(limit - DescriptorReserve, MinClientCap, MaxClientCap));
    // Qt's default queue of 50 pending connections loses clients when many
    // connect at once; the kernel caps this at net.core.somaxconn.
    m_server->setListenBacklogSize(ListenBacklog);
    return m_server->listen(m_listenAddress.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : m_listenAddress, m_port);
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

QList<Connection *> TcpServerUnit::connections() const
{
    return m_clients;
}

Connection *TcpServerUnit::connectionFor(const QString &clientAddress) const
{
    // From the newest entry: should an address still be listed for a client
    // whose leave is not yet handled, the live connection wins.
    for (auto it = m_clients.crbegin(); it != m_clients.crend(); ++it) {
        if ((*it)->addressText() == clientAddress)
            return *it;
    }
    return nullptr;
}

bool TcpServerUnit::send(const QString &clientAddress, const QByteArray &data)
{
    Connection *const connection = connectionFor(clientAddress);
    return connection && connection->send(data);
}

qint64 TcpServerUnit::bytesPending(const QString &clientAddress) const
{
    const Connection *const connection = connectionFor(clientAddress);
    return connection ? connection->bytesPending() : 0;
}

qint64 TcpServerUnit::kernelPending(const QString &clientAddress) const
{
    const Connection *const connection = connectionFor(clientAddress);
    return connection ? connection->kernelPending() : 0;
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
    for (const Connection *client : m_clients)
        addresses.append(client->addressText());
    return addresses;
}

void TcpServerUnit::onNewConnection()
{
    while (QTcpSocket *const socket = m_server->nextPendingConnection()) {
        const QHostAddress peer = socket->peerAddress();
        if (!m_allowed.allows(peer)) {
            qCWarning(serverLog, "refused a client from %s: not in an allowed network", qPrintable(peer.toString()));
            socket->abort();
            delete socket;
            continue;
        }
        if (m_clientCap > 0 && m_clients.size() >= m_clientCap) {
            qCWarning(serverLog, "refused a client from %s: already %d clients", qPrintable(peer.toString()),
                      int(m_clients.size()));
            socket->abort();
            delete socket;
            continue;
        }
        auto *const connection = new Connection(socket, this);
        if (connection->addressText().isEmpty()) {
            // Not a connection this unit can name: closed without an event.
            delete connection;
            continue;
        }
        connect(connection, &Connection::arrived, this,
                [this, connection](const QByteArray &arrival) { onArrived(connection, arrival); });
        connect(connection, &Connection::closed, this, [this, connection] { onClosed(connection); });
        m_clients.append(connection);
        m_currentClient = connection->addressText();
        Q_EMIT connectionEntered(connection);
        Q_EMIT clientEntered(connection->addressText());
    }
}

// The system refused an accept (no descriptor left, say): rest a while
// instead of trying again at once, which would keep a core busy.
void TcpServerUnit::onAcceptError()
{
    qCWarning(serverLog, "cannot take a client: %s", qPrintable(m_server->errorString()));
    m_server->pauseAccepting();
    QTimer::singleShot(AcceptRetryMs, this, [this] { m_server->resumeAccepting(); });
}

void TcpServerUnit::onArrived(Connection *connection, const QByteArray &arrival)
{
    if (!m_clients.contains(connection))
        return; // no longer a client of this unit: dropped
    const QString address = connection->addressText();
    const QByteArray outerArrival = m_currentArrival;
    m_currentArrival = arrival;
    m_currentClient = address;
    Q_EMIT connectionArrived(connection, arrival);
    Q_EMIT dataArrived(arrival, address);
    m_currentArrival = outerArrival;
}

void TcpServerUnit::onClosed(Connection *connection)
{
    if (!m_clients.removeOne(connection))
        return;
    connection->disconnect(this);
    const QString address = connection->addressText();
    m_currentClient = address;
    Q_EMIT connectionLeft(connection);
    Q_EMIT clientLeft(address);
    // This may run inside one of the connection's own signals.
    connection->deleteLater();
}

} // namespace zelvo
