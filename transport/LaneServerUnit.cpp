/*
 * Accepts descriptors from a QTcpServer subclass, checks each client against the allow filter, the
 * total cap and the per-address cap, and runs a server-side TLS handshake on a QSslSocket made
 * from the descriptor. A socket in its handshake sits in m_handshaking with its peer text.
 * onEncrypted() wraps it in a Connection kept in m_lanes, and also in m_unsettled with the timer
 * started at accept, so one deadline runs from the accept to settle(). Refusals of adopted sockets
 * go through refuse(), which drops the socket and logs through the rate-limited RefusalLog.
 */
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
    // The descriptor goes straight to take(), so no plain QTcpSocket is made and no pending
    // connection queues up in the server.
    void incomingConnection(qintptr descriptor) override { m_take(descriptor); }

private:
    std::function<void(qintptr)> m_take;
};

// The socket's timer from its accept to its first frame.
const QString FirstBytesLimitName = QStringLiteral("firstBytesLimit");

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
    // Handshaking sockets are disconnected from this before abort(), so none of their handlers
    // runs against a unit being destroyed.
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
    // The server object is made once and reused, so listen() may be called again after setPort()
    // or a failed bind.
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
    // A descriptor that cannot be adopted is only warned about directly: it skips refuse(),
    // laneRefused and the rate limit.
    if (!socket->setSocketDescriptor(descriptor)) {
        qCWarning(laneServerLog, "refused a lane: %s", qPrintable(socket->errorString()));
        socket->deleteLater();
        return;
    }
    if (!m_allowed.allows(socket->peerAddress())) {
        refuse(socket, tr("不在允许的网络内"));
        return;
    }
    // Example: a cap of 3 with two handshakes and one lane gives 3 >= 3, so this client is
    // refused.
    if (m_cap > 0 && m_handshaking.size() + m_lanes.size() >= m_cap) {
        refuse(socket, tr("已有 %1 条加密通道").arg(m_handshaking.size() + m_lanes.size()));
        return;
    }
    // With PerAddressCap 8, the ninth socket at once from one address is refused; the count covers
    // handshakes and lanes.
    if (const int from = countFrom(socket->peerAddress()); from >= PerAddressCap) {
        refuse(socket, tr("来自此地址的加密通道已有 %1 条").arg(from));
        return;
    }
    m_handshaking.insert(socket, peerText(*socket));
    socket->setSslConfiguration(m_config);

    // Runs on past the handshake, until the first frame is read.
    auto *limit = new QTimer(socket);
    limit->setObjectName(FirstBytesLimitName);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, this,
            [this, socket] { refuse(socket, tr("%1 毫秒内未完成 TLS 握手").arg(FirstBytesLimitMs)); });
    limit->start(FirstBytesLimitMs);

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
            // The check makes a queued error for a socket already refused or turned into a lane do
            // nothing.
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
    // Removes the sslErrors, encrypted and error handlers; from here on the Connection reports on
    // the socket.
    socket->disconnect(this);
    QTimer *const limit = socket->findChild<QTimer *>(FirstBytesLimitName, Qt::FindDirectChildrenOnly);
    // The limit keeps running and is not restarted: its refusal handler is replaced by one that
    // aborts the lane, so the deadline still counts from the accept.
    limit->disconnect(this);
    const QSslCertificate client = socket->peerCertificate();
    auto *lane = new Connection(socket, this);
    m_lanes.append(lane);
    m_unsettled.insert(lane, limit);
    connect(limit, &QTimer::timeout, this, [this, lane] {
        // The remove fails once the lane has closed, which makes a late expiry do nothing.
        if (!m_unsettled.remove(lane))
            return;
        logRefusal(lane->addressText(), tr("连接后 %1 毫秒内未收到问候").arg(FirstBytesLimitMs));
        lane->abort();
    });
    connect(lane, &Connection::closed, this, [this, lane] {
        m_lanes.removeOne(lane);
        m_unsettled.remove(lane);
        Q_EMIT laneLeft(lane);
        lane->deleteLater();
    });
    Q_EMIT laneEntered(lane, client);
}

void LaneServerUnit::refuse(QSslSocket *socket, const QString &reason)
{
    // A socket not registered yet gets its peer text now, so take() always yields one.
    if (!m_handshaking.contains(socket))
        m_handshaking.insert(socket, peerText(*socket));
    // Known from the start: a socket closed by its peer no longer says.
    const QString peer = m_handshaking.take(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    logRefusal(peer, reason);
    Q_EMIT laneRefused(peer, reason);
}

void LaneServerUnit::settle(Connection *lane)
{
    // Deleting the timer stops it; take() gives null for a lane already settled or closed, and
    // deleting null does nothing, so settling twice is harmless.
    delete m_unsettled.take(lane);
}

int LaneServerUnit::countFrom(const QHostAddress &address) const
{
    const QHostAddress plain = Connection::plainAddress(address);
    int count = 0;
    for (auto it = m_handshaking.cbegin(); it != m_handshaking.cend(); ++it)
        count += Connection::plainAddress(it.key()->peerAddress()) == plain ? 1 : 0;
    for (const Connection *lane : m_lanes)
        count += lane->peerAddress() == plain ? 1 : 0;
    return count;
}

void LaneServerUnit::logRefusal(const QString &peer, const QString &reason)
{
    int held = 0;
    // A held-back line is only counted by admit(); the next line out reports the count, e.g. after
    // 3 held lines it notes 3 refusals not logged.
    if (!m_log.admit(&held))
        return;
    QString line = tr("拒绝了来自 %1 的加密通道：%2").arg(peer, reason);
    if (held > 0)
        line += tr("（另有 %n 次拒绝未记录）", nullptr, held);
    qCWarning(laneServerLog, "%s", qPrintable(line));
}

} // namespace zelvo
