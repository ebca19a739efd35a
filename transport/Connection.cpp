#include "Connection.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "KernelQueue.h"

namespace zelvo {

namespace {

// A peer that vanished without closing (cable pulled, machine off) is
// noticed within about a minute: probes after 30 s of silence, every 10 s,
// given up after 3 unanswered.
void enableKeepAlive(QTcpSocket &socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return;
    const int idle = 30;
    const int interval = 10;
    const int count = 3;
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

} // namespace

QHostAddress Connection::plainAddress(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}

Connection::Connection(QTcpSocket *socket, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_peerAddress(plainAddress(socket->peerAddress()))
    , m_peerPort(socket->peerPort())
    , m_encrypted(qobject_cast<QSslSocket *>(socket) != nullptr)
{
    m_socket->setParent(this);
    // Arrivals stay at most this large: with an unbounded buffer one read
    // could take everything the kernel holds (tens of MiB) in one go.  An
    // encrypted socket is bounded only while held (see holdReading()):
    // reads take at most this much each anyway, and a bound while it
    // flows keeps it from decrypting what it has, up to losing it when
    // the peer closes.
    if (!m_encrypted)
        m_socket->setReadBufferSize(ReadBufferBytes);
    // The TLS socket takes whatever the kernel holds into buffers of its
    // own in one go, and with the kernel's own sizing (up to 32 MiB on
    // loopback) those grew to 100 MB and more while the event loop was
    // busy.  A fixed kernel buffer keeps them within a few MiB.  Only where
    // the system grants all of it: a smaller one (a system's limit cuts
    // the request) would also turn off the kernel's own sizing and could
    // slow a link with some latency, such as Wi-Fi.
    if (m_encrypted && KernelQueue::largestReceiveBuffer() >= EncryptedKernelBufferBytes)
        m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, EncryptedKernelBufferBytes);
    enableKeepAlive(*m_socket);
    // An encrypted socket raises readyRead for every few KiB it decrypts,
    // many times within one event loop turn; they are gathered into one
    // read after that turn, so a large transfer comes in arrivals of up to
    // ReadBufferBytes instead of hundreds of thousands of small ones.  A
    // plain socket's arrivals are handed over as they come.
    if (m_encrypted)
        connect(m_socket, &QTcpSocket::readyRead, this, &Connection::scheduleRead);
    else
        connect(m_socket, &QTcpSocket::readyRead, this, &Connection::readAvailable);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &Connection::bytesWritten);
    // An encrypted socket raises bytesWritten when it has encrypted bytes
    // (within send(), for all of them at once); that they went on to the
    // kernel, and its own buffer has room again, it says separately.
    if (auto *tls = qobject_cast<QSslSocket *>(m_socket))
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &Connection::bytesWritten);
    // The close is handled from the event loop, never from inside a send
    // whose write failed (Qt reports that synchronously), so a handler is
    // not entered while another one is half way through.
    connect(m_socket, &QTcpSocket::disconnected, this, &Connection::onSocketClosed, Qt::QueuedConnection);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &Connection::onSocketClosed, Qt::QueuedConnection);
    // Bytes that came before the signals were connected.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &Connection::readAvailable, Qt::QueuedConnection);
}

Connection::~Connection()
{
    // No signal leaves a connection that is going away.
    m_socket->disconnect(this);
    m_socket->abort();
}

bool Connection::send(const QByteArray &bytes)
{
    if (!isOpen())
        return false;
    if (bytes.isEmpty())
        return true;
    // write() queues every byte in the socket's buffer; flush() hands the
    // kernel what it takes now, and the rest goes out as the connection
    // drains, so a send never loses its tail and never blocks.
    if (m_socket->write(bytes) != bytes.size())
        return false;
    m_socket->flush();
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

qint64 Connection::bytesPending() const
{
    if (m_closed)
        return 0;
    // An encrypted socket keeps what it has encrypted in a buffer of its own.
    if (const auto *tls = qobject_cast<const QSslSocket *>(m_socket))
        return tls->bytesToWrite() + tls->encryptedBytesToWrite();
    return m_socket->bytesToWrite();
}

qint64 Connection::kernelPending() const
{
    return m_closed ? 0 : KernelQueue::outgoing(m_socket->socketDescriptor());
}

bool Connection::isOpen() const
{
    return !m_closed && m_socket->state() == QAbstractSocket::ConnectedState;
}

QHostAddress Connection::peerAddress() const
{
    return m_peerAddress;
}

quint16 Connection::peerPort() const
{
    return m_peerPort;
}

QHostAddress Connection::localAddress() const
{
    return plainAddress(m_socket->localAddress());
}

quint16 Connection::localPort() const
{
    return m_socket->localPort();
}

QString Connection::addressText() const
{
    return addressText(m_peerAddress, m_peerPort);
}

QString Connection::addressText(const QHostAddress &address, quint16 port)
{
    if (port == 0)
        return {};
    const QHostAddress plain = plainAddress(address);
    switch (plain.protocol()) {
    case QAbstractSocket::IPv4Protocol:
        return plain.toString() + QLatin1Char(':') + QString::number(port);
    case QAbstractSocket::IPv6Protocol:
        // Brackets keep the address's own colons apart from the port's.
        return QLatin1Char('[') + plain.toString() + QStringLiteral("]:") + QString::number(port);
    default:
        return {};
    }
}

void Connection::abort()
{
    if (m_closed)
        return;
    m_socket->abort();
    QMetaObject::invokeMethod(this, &Connection::onSocketClosed, Qt::QueuedConnection);
}

void Connection::close()
{
    if (m_closed)
        return;
    m_socket->disconnectFromHost();
}

void Connection::holdReading(bool held)
{
    if (m_held == held)
        return;
    m_held = held;
    if (m_encrypted)
        m_socket->setReadBufferSize(held ? ReadBufferBytes : 0);
    // What waited in the socket's buffer raises no new readyRead.
    if (!held)
        QMetaObject::invokeMethod(this, &Connection::readAvailable, Qt::QueuedConnection);
}

void Connection::scheduleRead()
{
    if (m_readScheduled)
        return;
    m_readScheduled = true;
    QMetaObject::invokeMethod(this, [this] {
        m_readScheduled = false;
        readAvailable();
    }, Qt::QueuedConnection);
}

void Connection::readAvailable()
{
    // A handler of an arrival may delete this connection.
    const QPointer<Connection> alive(this);
    deliver();
    if (!alive)
        return;
    if (m_closeWaiting && !m_held) {
        m_closeWaiting = false;
        onSocketClosed();
    }
}

void Connection::deliver()
{
    // Qt does not raise readyRead again while a handler of it runs, so bytes
    // that came in meanwhile (a handler with a modal window) are handed over
    // right after it returns instead of waiting for the next packet.
    if (m_encrypted) {
        deliverDecrypted();
        return;
    }
    // read() of everything buffered hands the socket's own buffer block
    // over; readAll() would copy it once more.
    const QPointer<Connection> alive(this);
    while (alive && !m_closed && !m_held && m_socket->bytesAvailable() > 0)
        Q_EMIT arrived(m_socket->read(m_socket->bytesAvailable()));
}

void Connection::deliverDecrypted()
{
    // Each read asks for a whole read buffer's worth, and the last one for
    // more than the socket holds: only a read that goes past its decrypted
    // bytes makes it go on decrypting what its full buffers kept back
    // (after a hold, or a turn of the event loop that filled them).
    // Without that it would wait for news from the kernel, which has none
    // to give while those buffers are full, and the lane would stall.
    const QPointer<Connection> alive(this);
    bool more = m_socket->bytesAvailable() > 0;
    while (more && alive && !m_closed && !m_held) {
        const QByteArray arrival = m_socket->read(ReadBufferBytes);
        if (arrival.isEmpty())
            return;
        // A read that took exactly a buffer's worth may have emptied the
        // socket without going past its end: one more read does.
        more = m_socket->bytesAvailable() > 0 || (arrival.size() == ReadBufferBytes && m_socket->isReadable());
        Q_EMIT arrived(arrival);
    }
}

void Connection::onSocketClosed()
{
    if (m_closed || m_socket->state() != QAbstractSocket::UnconnectedState)
        return;
    // Bytes that came with the close are still delivered first.
    const QPointer<Connection> alive(this);
    deliver();
    if (!alive || m_closed)
        return;
    if (m_held && m_socket->bytesAvailable() > 0) {
        m_closeWaiting = true;
        return;
    }
    m_closed = true;
    Q_EMIT closed();
}

} // namespace zelvo
