#include "TcpClientUnit.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QTcpSocket>

#include "KernelQueue.h"

namespace zelvo {

namespace {

// The IPv4 address to connect to: a dotted IPv4 text as it stands, any
// other text looked up as a host name (first IPv4 answer).  A literal of
// another address family is refused without a lookup.
bool resolveIPv4(const QString &address, QHostAddress *out)
{
    QHostAddress literal;
    if (literal.setAddress(address)) {
        if (literal.protocol() != QAbstractSocket::IPv4Protocol)
            return false;
        *out = literal;
        return true;
    }
    const QHostInfo info = QHostInfo::fromName(address);
    if (info.error() != QHostInfo::NoError)
        return false;
    for (const QHostAddress &candidate : info.addresses()) {
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
            *out = candidate;
            return true;
        }
    }
    return false;
}

} // namespace

TcpClientUnit::TcpClientUnit(QObject *parent)
    : QObject(parent)
{
}

TcpClientUnit::~TcpClientUnit()
{
    // No signal leaves a unit that is going away; the socket is a child and
    // is deleted with it.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

bool TcpClientUnit::connectTo(const QString &address, int port)
{
    if (port < 1)
        port = 1;
    dropSocket();
    // A port that does not fit in 16 bits would silently wrap to another one.
    if (port > 65535 || address.isEmpty())
        return false;

    QHostAddress target;
    if (!resolveIPv4(address, &target))
        return false;

    auto *socket = new QTcpSocket(this);
    // Arrivals stay at most this large: with an unbounded buffer one read
    // could take everything the kernel holds (tens of MiB) in one go.
    socket->setReadBufferSize(ReadBufferBytes);
    socket->connectToHost(target, static_cast<quint16>(port));
    if (!socket->waitForConnected(m_connectTimeoutMs)) {
        socket->abort();
        delete socket; // nothing of it is on the call stack
        return false;
    }

    m_socket = socket;
    m_connected = true;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == m_socket)
            onReadyRead();
    });
    // The close is handled from the event loop, never from inside a send
    // whose write failed (Qt reports that synchronously), so a handler is
    // not entered while another one is half way through.
    const QPointer<QTcpSocket> guard(socket);
    const auto closed = [this, guard] {
        if (guard && guard == m_socket && guard->state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
    };
    connect(socket, &QTcpSocket::disconnected, this, closed, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::errorOccurred, this, closed, Qt::QueuedConnection);
    return true;
}

bool TcpClientUnit::isConnected() const
{
    return m_connected && m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool TcpClientUnit::send(const QByteArray &data)
{
    if (!isConnected())
        return false;
    if (data.isEmpty())
        return true;
    // write() queues every byte in the socket's buffer; flush() hands the
    // kernel what it takes now, and the rest goes out as the connection
    // drains, so a send never loses its tail and never blocks.
    if (m_socket->write(data) != data.size())
        return false;
    m_socket->flush();
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

qint64 TcpClientUnit::bytesPending() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
}

qint64 TcpClientUnit::kernelPending() const
{
    return m_socket ? KernelQueue::outgoing(m_socket->socketDescriptor()) : 0;
}

QByteArray TcpClientUnit::retrieveData() const
{
    return m_currentArrival;
}

void TcpClientUnit::setConnectTimeoutMs(int ms)
{
    m_connectTimeoutMs = ms < 1 ? DefaultConnectTimeoutMs : ms;
}

int TcpClientUnit::connectTimeoutMs() const
{
    return m_connectTimeoutMs;
}

void TcpClientUnit::onReadyRead()
{
    QTcpSocket *const socket = m_socket;
    // Qt does not raise readyRead again while a handler of it runs, so bytes
    // that came in meanwhile (a handler with a modal window) are handed over
    // right after it returns instead of waiting for the next packet.
    while (socket && socket == m_socket && socket->bytesAvailable() > 0) {
        const QByteArray arrival = socket->readAll();
        const QByteArray outer = m_currentArrival;
        m_currentArrival = arrival;
        Q_EMIT dataArrived(arrival);
        m_currentArrival = outer;
    }
}

void TcpClientUnit::onDisconnected()
{
    QTcpSocket *const socket = m_socket;
    if (!socket)
        return;
    // Bytes that came with the close are still delivered first.
    onReadyRead();
    if (socket != m_socket)
        return; // a handler connected anew; the old connection went silently
    dropSocket();
    Q_EMIT connectionClosed();
}

void TcpClientUnit::dropSocket()
{
    m_connected = false;
    if (!m_socket)
        return;
    QTcpSocket *const socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    // This may run inside one of the socket's own signals.
    socket->deleteLater();
}

} // namespace zelvo
