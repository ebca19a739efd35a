#include "TcpClientUnit.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>
#include <QTimer>

#include "Connection.h"

namespace zelvo {

TcpClientUnit::TcpClientUnit(QObject *parent)
    : QObject(parent)
    , m_timeout(new QTimer(this))
{
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, &TcpClientUnit::fail);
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
    if (port < 1)
        port = 1;
    // A port that does not fit in 16 bits would silently wrap to another one.
    if (port > 65535 || address.isEmpty()) {
        QMetaObject::invokeMethod(this, &TcpClientUnit::fail, Qt::QueuedConnection);
        return;
    }
    m_port = quint16(port);
    m_timeout->start(m_connectTimeoutMs);

    QHostAddress literal;
    if (literal.setAddress(address)) {
        if (literal.protocol() != QAbstractSocket::IPv4Protocol) {
            // A literal of another address family is refused without a lookup.
            QMetaObject::invokeMethod(this, &TcpClientUnit::fail, Qt::QueuedConnection);
            return;
        }
        startSocket(literal);
        return;
    }
    m_lookupId = QHostInfo::lookupHost(address, this, &TcpClientUnit::onLookedUp);
}

void TcpClientUnit::onLookedUp(const QHostInfo &info)
{
    if (info.lookupId() != m_lookupId)
        return;
    m_lookupId = -1;
    if (info.error() == QHostInfo::NoError) {
        for (const QHostAddress &candidate : info.addresses()) {
            if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                startSocket(candidate);
                return;
            }
        }
    }
    fail();
}

void TcpClientUnit::startSocket(const QHostAddress &target)
{
    auto *socket = new QTcpSocket(this);
    m_pending = socket;
    if (!m_localAddress.isNull())
        socket->bind(m_localAddress);
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        if (socket != m_pending)
            return;
        m_pending = nullptr;
        m_timeout->stop();
        socket->disconnect(this);
        m_connecting = false;
        auto *connection = new Connection(socket, this);
        m_connection = connection;
        connect(connection, &Connection::arrived, this, [this](const QByteArray &arrival) {
            const QByteArray outer = m_currentArrival;
            m_currentArrival = arrival;
            Q_EMIT dataArrived(arrival);
            m_currentArrival = outer;
        });
        connect(connection, &Connection::closed, this, [this, connection] {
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
            fail();
    }, Qt::QueuedConnection);
    socket->connectToHost(target, m_port);
}

void TcpClientUnit::fail()
{
    if (!m_connecting)
        return;
    stopAttempt();
    Q_EMIT connectFailed();
}

void TcpClientUnit::stopAttempt()
{
    m_connecting = false;
    m_timeout->stop();
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    if (m_pending) {
        QTcpSocket *const socket = m_pending;
        m_pending = nullptr;
        socket->disconnect(this);
        socket->abort();
        // This may run inside one of the socket's own signals.
        socket->deleteLater();
    }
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

QByteArray TcpClientUnit::retrieveData() const
{
    return m_currentArrival;
}

void TcpClientUnit::setLocalAddress(const QHostAddress &address)
{
    m_localAddress = address;
}

void TcpClientUnit::setConnectTimeoutMs(int ms)
{
    m_connectTimeoutMs = ms < 1 ? DefaultConnectTimeoutMs : ms;
}

int TcpClientUnit::connectTimeoutMs() const
{
    return m_connectTimeoutMs;
}

} // namespace zelvo
