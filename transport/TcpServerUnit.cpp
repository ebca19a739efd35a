#include "TcpServerUnit.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "Connection.h"
#include "DescriptorLimit.h"

namespace zelvo {

namespace {

constexpr int ListenBacklog = 256;
// After the system refused an accept for want of descriptors, accepting
// rests this long (or until a client leaves) instead of retrying at once:
// the waiting connection keeps the listening socket readable, and a retry
// in a loop would keep a core busy without taking anyone.
constexpr int AcceptRetryMs = 1000;

Q_LOGGING_CATEGORY(serverLog, "zelvo.server")

} // namespace

TcpServerUnit::TcpServerUnit(quint16 port, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_acceptRetry(new QTimer(this))
    , m_port(port)
{
    m_acceptRetry->setSingleShot(true);
    m_acceptRetry->setInterval(AcceptRetryMs);
    connect(m_acceptRetry, &QTimer::timeout, this, &TcpServerUnit::resumeAccepting);
}

TcpServerUnit::~TcpServerUnit()
{
    // No signal leaves a unit that is going away.
    m_acceptNotifier.reset();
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
    // A client sending a file holds several descriptors: the usual soft
    // limit of 1024 would run out long before the clients a LAN can bring.
    // The cap leaves every client room for a file in progress.
    const qint64 limit = DescriptorLimit::raiseToHard();
    if (m_clientCap == 0)
        m_clientCap = DescriptorLimit::clientsWithin(limit);
    // Qt's default queue of 50 pending connections loses clients when many
    // connect at once; the kernel caps this at net.core.somaxconn.
    m_server->setListenBacklogSize(ListenBacklog);
    // Any: IPv6 and IPv4 on one socket; IPv4 peers show up as IPv4-mapped
    // addresses, which the filter and the address texts read as IPv4.
    if (!m_server->listen(m_listenAddress.isNull() ? QHostAddress(QHostAddress::Any) : m_listenAddress, m_port))
        return false;
    // The unit accepts by itself: QTcpServer retries a failed accept at once
    // and without a word as long as the connection waits, so with no
    // descriptor left it would keep a core busy.
    m_server->pauseAccepting();
    m_acceptNotifier = std::make_unique<QSocketNotifier>(m_server->socketDescriptor(), QSocketNotifier::Read);
    connect(m_acceptNotifier.get(), &QSocketNotifier::activated, this, &TcpServerUnit::acceptWaiting);
    return true;
}

void TcpServerUnit::stopListening()
{
    m_acceptNotifier.reset();
    m_server->close();
}

bool TcpServerUnit::isListening() const
{
    return m_server->isListening();
}

quint16 TcpServerUnit::port() const
{
    return m_server->isListening() ? m_server->serverPort() : m_port;
}

quint16 TcpServerUnit::requestedPort() const
{
    return m_port;
}

QHostAddress TcpServerUnit::listenAddress() const
{
    return m_listenAddress;
}

QString TcpServerUnit::errorString() const
{
    return m_server->errorString();
}

// Takes every connection the listen queue holds.
void TcpServerUnit::acceptWaiting()
{
    const QPointer<TcpServerUnit> alive(this);
    while (alive && m_acceptNotifier && m_acceptNotifier->isEnabled()) {
        const int fd = ::accept4(int(m_server->socketDescriptor()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int cause = errno;
            if (cause == EAGAIN || cause == EWOULDBLOCK)
                return;
            // The client went before it was taken: the next one may wait.
            if (cause == EINTR || cause == ECONNABORTED || cause == EPROTO)
                continue;
            pauseAccepting(cause);
            return;
        }
        auto socket = std::make_unique<QTcpSocket>();
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            qCWarning(serverLog, "refused a client: %s", qPrintable(socket->errorString()));
            continue;
        }
        take(std::move(socket));
    }
}

void TcpServerUnit::take(std::unique_ptr<QTcpSocket> socket)
{
    const QHostAddress peer = socket->peerAddress();
    if (!m_allowed.allows(peer)) {
        refuse(*socket, QStringLiteral("not in an allowed network"));
        return;
    }
    if (m_clientCap > 0 && m_clients.size() >= m_clientCap) {
        refuse(*socket, QStringLiteral("already %1 clients").arg(m_clients.size()));
        return;
    }
    if (socket->peerPort() == 0) {
        refuse(*socket, QStringLiteral("it left before it was taken"));
        return;
    }
    // The connection takes the socket over as its child.
    auto *const connection = new Connection(socket.release(), this);
    connect(connection, &Connection::arrived, this,
            [this, connection](const QByteArray &arrival) { onArrived(connection, arrival); });
    connect(connection, &Connection::closed, this, [this, connection] { onClosed(connection); });
    m_clients.append(connection);
    Q_EMIT connectionEntered(connection);
}

void TcpServerUnit::refuse(QTcpSocket &socket, const QString &reason)
{
    const QString peer = Connection::plainAddress(socket.peerAddress()).toString();
    qCWarning(serverLog, "refused a client from %s: %s", qPrintable(peer), qPrintable(reason));
    socket.abort();
}

// The system refused an accept (no descriptor left, say).  The connection
// stays in the listen queue, so the listening socket stays readable:
// accepting rests until a client leaves or a while has passed, instead of
// failing again at once.
void TcpServerUnit::pauseAccepting(int cause)
{
    m_acceptNotifier->setEnabled(false);
    qCWarning(serverLog, "cannot take a client: %s; waiting %d ms or until a client leaves", std::strerror(cause),
              AcceptRetryMs);
    m_acceptPaused = true;
    m_acceptRetry->start();
}

void TcpServerUnit::resumeAccepting()
{
    if (!m_acceptPaused)
        return;
    m_acceptPaused = false;
    m_acceptRetry->stop();
    if (m_acceptNotifier)
        m_acceptNotifier->setEnabled(true);
}

void TcpServerUnit::onArrived(Connection *connection, const QByteArray &arrival)
{
    if (!m_clients.contains(connection))
        return; // no longer a client of this unit: dropped
    Q_EMIT connectionArrived(connection, arrival);
}

void TcpServerUnit::onClosed(Connection *connection)
{
    if (!m_clients.removeOne(connection))
        return;
    connection->disconnect(this);
    Q_EMIT connectionLeft(connection);
    // Its descriptor is free once the connection is gone: a client waiting
    // for one is taken then.
    if (m_acceptPaused)
        connect(connection, &QObject::destroyed, this, &TcpServerUnit::resumeAccepting);
    // This may run inside one of the connection's own signals.
    connection->deleteLater();
}

} // namespace zelvo
