/*
 * Connects one TCP client to a host given as a literal or a name. A literal is tried directly; a
 * name goes through an asynchronous lookup whose addresses are tried one at a time from
 * m_candidates. A single timer bounds each attempt and is restarted for each next address.
 * m_pending holds the socket being connected; once one connects it is wrapped in a Connection held
 * in m_connection. Each failed attempt ends in fail(), which stops the attempt before emitting
 * connectFailed().
 */
#include "TcpClientUnit.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>
#include <QTimer>

#include "Connection.h"

namespace zelvo {

namespace {

TcpClientUnit::Failure failureOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return TcpClientUnit::Failure::Refused;
    case QAbstractSocket::HostNotFoundError:
        return TcpClientUnit::Failure::HostNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return TcpClientUnit::Failure::TimedOut;
    // What the system says about a connect as a network error is that no
    // route leads to the network or the host (its own time-out, minutes
    // long, never comes before ours).
    case QAbstractSocket::NetworkError:
        return TcpClientUnit::Failure::NetworkUnreachable;
    default:
        return TcpClientUnit::Failure::Other;
    }
}

} // namespace

TcpClientUnit::TcpClientUnit(QObject *parent)
    : QObject(parent)
    , m_timeout(new QTimer(this))
{
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, &TcpClientUnit::onTimedOut);
}

TcpClientUnit::~TcpClientUnit()
{
    // No signal leaves a unit that is going away.
    disconnectFromServer();
}

void TcpClientUnit::connectToServer(const QString &address, int port)
{
    disconnectFromServer();
    m_connecting = true;
    m_failure = Failure::None;
    m_failureText.clear();
    if (port < 1)
        port = 1;
    // An IPv6 literal may come in brackets, as in an address with a port.
    QString host = address;
    // The size check keeps "[]" as it is; "[::1]" becomes "::1".
    if (host.size() > 2 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // Set before validation, so serverText() names the server even for an attempt that fails at
    // once; e.g. host ::1 and port 80 give "[::1]:80".
    m_server = (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host)
               + QLatin1Char(':') + QString::number(port);
    // A port that does not fit in 16 bits would silently wrap to another one.
    if (port > 65535 || address.isEmpty()) {
        failLater(Failure::Other, address.isEmpty() ? QStringLiteral("no address") : QStringLiteral("no such port"));
        return;
    }
    m_port = quint16(port);
    m_timeout->start(m_connectTimeoutMs);

    QHostAddress literal;
    if (literal.setAddress(host)) {
        // A literal skips the lookup; one of the wrong family for the local address fails from the
        // event loop like any other outcome.
        if (reachable(literal))
            startSocket(literal);
        else
            failLater(Failure::NetworkUnreachable);
        return;
    }
    // The id is kept so that the result of an aborted or superseded lookup is recognised and
    // dropped.
    m_lookupId = QHostInfo::lookupHost(host, this, &TcpClientUnit::onLookedUp);
}

void TcpClientUnit::onLookedUp(const QHostInfo &info)
{
    if (info.lookupId() != m_lookupId)
        return;
    m_lookupId = -1;
    // On a lookup error m_candidates stays empty, as stopAttempt() left it.
    if (info.error() == QHostInfo::NoError)
        m_candidates = info.addresses();
    if (m_candidates.isEmpty()) {
        // A lookup that succeeds with no address counts as HostNotFound too; other errors keep the
        // resolver's text.
        if (info.error() == QHostInfo::NoError || info.error() == QHostInfo::HostNotFound) {
            m_failure = Failure::HostNotFound;
        } else {
            m_failure = Failure::Other;
            m_failureText = info.errorString();
        }
    }
    tryNextAddress();
}

// With a local address to connect from, only addresses of its family can
// be reached.
bool TcpClientUnit::reachable(const QHostAddress &target) const
{
    // A local address of AnyIPProtocol reaches both families.
    return m_localAddress.isNull() || m_localAddress.protocol() == QAbstractSocket::AnyIPProtocol
        || m_localAddress.protocol() == target.protocol();
}

// Each address of the name in the resolver's order, until one connects.
void TcpClientUnit::tryNextAddress()
{
    bool skipped = false;
    while (!m_candidates.isEmpty()) {
        const QHostAddress target = m_candidates.takeFirst();
        if (reachable(target)) {
            startSocket(target);
            return;
        }
        skipped = true;
    }
    // An earlier cause wins: with a refused IPv6 address followed by an IPv4 one skipped for an
    // IPv6 local address, the failure stays Refused.
    if (skipped && m_failure == Failure::None)
        m_failure = Failure::NetworkUnreachable;
    fail();
}

void TcpClientUnit::onTimedOut()
{
    // A time-out during the lookup also lands here: with no candidates yet, tryNextAddress()
    // fails, stopAttempt() aborts the lookup, and the cause is TimedOut.
    onAttemptFailed(Failure::TimedOut);
}

void TcpClientUnit::onAttemptFailed(Failure failure, const QString &text)
{
    // Reports that arrive after the attempt has ended are ignored.
    if (!m_connecting)
        return;
    m_failure = failure;
    m_failureText = text;
    dropPendingSocket();
    // The next address has a time-out of its own.
    m_timeout->start(m_connectTimeoutMs);
    tryNextAddress();
}

void TcpClientUnit::startSocket(const QHostAddress &target)
{
    auto *socket = new QTcpSocket(this);
    m_pending = socket;
    if (!m_localAddress.isNull())
        socket->bind(m_localAddress);
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        // Signals from a socket that is no longer the pending one are ignored.
        if (socket != m_pending)
            return;
        m_pending = nullptr;
        m_candidates.clear();
        m_timeout->stop();
        // The socket's attempt handlers are dropped before Connection takes it, so its later
        // errors no longer count as attempt failures.
        socket->disconnect(this);
        m_connecting = false;
        auto *connection = new Connection(socket, this);
        m_connection = connection;
        connect(connection, &Connection::arrived, this, &TcpClientUnit::dataArrived);
        connect(connection, &Connection::closed, this, [this, connection] {
            // A closed signal from a connection already replaced or dropped is ignored, so
            // connectionClosed() is raised only for the current one.
            if (connection != m_connection)
                return;
            m_connection = nullptr;
            connection->deleteLater();
            Q_EMIT connectionClosed();
        });
        Q_EMIT connected();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
        if (socket == m_pending)
            onAttemptFailed(failureOf(socket->error()), socket->errorString());
    }, Qt::QueuedConnection);
    socket->connectToHost(target, m_port);
}

// A connect that fails before any attempt still reports from the event
// loop, as every outcome does.
void TcpClientUnit::failLater(Failure failure, const QString &text)
{
    QMetaObject::invokeMethod(
        this,
        [this, failure, text] {
            // A disconnect before the event loop runs cancels the report.
            if (!m_connecting)
                return;
            m_failure = failure;
            m_failureText = text;
            fail();
        },
        Qt::QueuedConnection);
}

void TcpClientUnit::fail()
{
    if (!m_connecting)
        return;
    // Stopped before the signal, so a slot sees isConnecting() false and may start a new connect.
    stopAttempt();
    if (m_failure == Failure::None)
        m_failure = Failure::Other;
    Q_EMIT connectFailed();
}

void TcpClientUnit::stopAttempt()
{
    m_connecting = false;
    m_timeout->stop();
    m_candidates.clear();
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    dropPendingSocket();
}

void TcpClientUnit::dropPendingSocket()
{
    if (!m_pending)
        return;
    QTcpSocket *const socket = m_pending;
    m_pending = nullptr;
    // Disconnected before abort(), so the abort raises nothing in this unit.
    socket->disconnect(this);
    socket->abort();
    // This may run inside one of the socket's own signals.
    socket->deleteLater();
}

bool TcpClientUnit::isConnecting() const
{
    return m_connecting;
}

bool TcpClientUnit::isConnected() const
{
    return m_connection && m_connection->isOpen();
}

Connection *TcpClientUnit::connection() const
{
    return m_connection;
}

void TcpClientUnit::disconnectFromServer()
{
    stopAttempt();
    if (m_connection) {
        Connection *const connection = m_connection;
        m_connection = nullptr;
        // Disconnected first, so aborting raises no connectionClosed().
        connection->disconnect(this);
        connection->abort();
        connection->deleteLater();
    }
}

bool TcpClientUnit::send(const QByteArray &data)
{
    return m_connection && m_connection->send(data);
}

qint64 TcpClientUnit::bytesPending() const
{
    return m_connection ? m_connection->bytesPending() : 0;
}

qint64 TcpClientUnit::kernelPending() const
{
    return m_connection ? m_connection->kernelPending() : 0;
}

void TcpClientUnit::setLocalAddress(const QHostAddress &address)
{
    m_localAddress = address;
}

void TcpClientUnit::setConnectTimeoutMs(int ms)
{
    // E.g. 0 or -5 gives 5000; the value applies from the next timer start.
    m_connectTimeoutMs = ms < 1 ? DefaultConnectTimeoutMs : ms;
}

int TcpClientUnit::connectTimeoutMs() const
{
    return m_connectTimeoutMs;
}

TcpClientUnit::Failure TcpClientUnit::failure() const
{
    return m_failure;
}

QString TcpClientUnit::failureText() const
{
    return m_failureText;
}

QString TcpClientUnit::serverText() const
{
    return m_server;
}

} // namespace zelvo
