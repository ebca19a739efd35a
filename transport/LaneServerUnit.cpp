#include "LaneServerUnit.h"

#include <QLoggingCategory>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include "Connection.h"
#include "LaneTls.h"

Q_LOGGING_CATEGORY(laneServerLog, "zelvo.lane.server")

namespace zelvo {

namespace {

// A QTcpServer that hands the accepted descriptor over instead of making a
// plain socket of it, so that the lane can make a TLS socket of it.
class DescriptorServer : public QTcpServer {
public:
    explicit DescriptorServer(std::function<void(qintptr)> take, QObject *parent)
        : QTcpServer(parent), m_take(std::move(take))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { m_take(descriptor); }

private:
    std::function<void(qintptr)> m_take;
};

QString peerText(const QAbstractSocket &socket)
{
    return Connection::addressText(socket.peerAddress(), socket.peerPort());
}

} // namespace

LaneServerUnit::LaneServerUnit(const QSslCertificate &own, const QSslKey &key, quint16 port, QObject *parent)
    : QObject(parent), m_config(LaneTls::configuration(own, key)), m_port(port)
{
}

LaneServerUnit::~LaneServerUnit()
{
    for (QSslSocket *socket : m_handshaking.keys()) {
        socket->disconnect(this);
        socket->abort();
    }
    // Connection's destructor closes without a signal.
    qDeleteAll(m_lanes);
}

void LaneServerUnit::setListenAddress(const QHostAddress &address)
{
    m_listenAddress = address;
}

void LaneServerUnit::setAllowedPeers(const AddressFilter &filter)
{
    m_allowed = filter;
}

void LaneServerUnit::setClientCap(int cap)
{
    m_cap = qMax(0, cap);
}

void LaneServerUnit::setPort(quint16 port)
{
    m_port = port;
}

bool LaneServerUnit::listen()
{
    if (!m_server)
        m_server = new DescriptorServer([this](qintptr descriptor) { take(descriptor); }, this);
    return m_server->listen(m_listenAddress.isNull() ? QHostAddress::Any : m_listenAddress, m_port);
}

bool LaneServerUnit::isListening() const
{
    return m_server && m_server->isListening();
}

quint16 LaneServerUnit::port() const
{
    return isListening() ? m_server->serverPort() : m_port;
}

QString LaneServerUnit::errorString() const
{
    return m_server ? m_server->errorString() : QString();
}

bool LaneServerUnit::isHandshakingFrom(const QHostAddress &address) const
{
    for (auto it = m_handshaking.cbegin(); it != m_handshaking.cend(); ++it) {
        if (Connection::plainAddress(it.key()->peerAddress()) == Connection::plainAddress(address))
            return true;
    }
    return false;
}

void LaneServerUnit::take(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        qCWarning(laneServerLog, "refused a lane: %s", qPrintable(socket->errorString()));
        socket->deleteLater();
        return;
    }
    if (!m_allowed.allows(socket->peerAddress())) {
        refuse(socket, QStringLiteral("not in an allowed network"));
        return;
    }
    if (m_cap > 0 && m_handshaking.size() + m_lanes.size() >= m_cap) {
        refuse(socket, QStringLiteral("already %1 lanes").arg(m_handshaking.size() + m_lanes.size()));
        return;
    }
    m_handshaking.insert(socket, peerText(*socket));
    socket->setSslConfiguration(m_config);

    auto *limit = new QTimer(socket);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, this, [this, socket] {
        refuse(socket, QStringLiteral("no TLS handshake within %1 ms").arg(LaneTls::HandshakeTimeoutMs));
    });
    limit->start(LaneTls::HandshakeTimeoutMs);

    connect(socket, &QSslSocket::sslErrors, this, [socket](const QList<QSslError> &errors) {
        // Only a self-signed certificate is let through; without this call
        // the handshake ends with the errors.
        if (LaneTls::acceptable(errors, *socket, false))
            socket->ignoreSslErrors();
    });
    connect(socket, &QSslSocket::encrypted, this, [this, socket] { onEncrypted(socket); });
    // Queued: a socket is never deleted inside one of its own signals.
    connect(
        socket, &QAbstractSocket::errorOccurred, this,
        [this, socket] {
            if (m_handshaking.contains(socket))
                refuse(socket, socket->errorString());
        },
        Qt::QueuedConnection);
    socket->startServerEncryption();
    Q_EMIT handshakeStarted(Connection::plainAddress(socket->peerAddress()));
}

void LaneServerUnit::onEncrypted(QSslSocket *socket)
{
    const QString problem = LaneTls::checkEstablished(*socket);
    if (!problem.isEmpty()) {
        refuse(socket, problem);
        return;
    }
    m_handshaking.remove(socket);
    socket->disconnect(this);
    qDeleteAll(socket->findChildren<QTimer *>(Qt::FindDirectChildrenOnly));
    const QSslCertificate client = socket->peerCertificate();
    auto *lane = new Connection(socket, this);
    m_lanes.append(lane);
    connect(lane, &Connection::closed, this, [this, lane] {
        m_lanes.removeOne(lane);
        Q_EMIT laneLeft(lane);
        lane->deleteLater();
    });
    Q_EMIT laneEntered(lane, client);
}

void LaneServerUnit::refuse(QSslSocket *socket, const QString &reason)
{
    if (!m_handshaking.contains(socket))
        m_handshaking.insert(socket, peerText(*socket));
    // Known from the start: a socket closed by its peer no longer says.
    const QString peer = m_handshaking.take(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    qCWarning(laneServerLog, "refused a lane from %s: %s", qPrintable(peer), qPrintable(reason));
    Q_EMIT laneRefused(peer, reason);
}

} // namespace zelvo
