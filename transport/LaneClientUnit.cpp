/*
 * Drives one TLS client attempt: connectToServer() opens a QSslSocket, and a single-shot timer
 * bounds first the TCP connect and then the handshake. The server certificate's SHA-256
 * fingerprint is checked against the PeerTrustStore record for that address and port. On success
 * the socket is handed to a new Connection, which deletes itself once closed, and established() is
 * raised. Each failure path goes through stopAttempt(), which aborts the socket and deletes it
 * later. m_failure keeps the last reason.
 */
#include "LaneClientUnit.h"

#include <QSslSocket>
#include <QTimer>

#include "Connection.h"
#include "LaneTls.h"
#include "Sha256.h"

namespace zelvo {

LaneClientUnit::LaneClientUnit(const QSslCertificate &own, const QSslKey &key, const QString &trustFolder,
                               QObject *parent)
    : QObject(parent), m_config(LaneTls::configuration(own, key)), m_trust(trustFolder), m_limit(new QTimer(this))
{
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this, [this] {
        // One timer serves both phases, because the connected handler restarts it. A socket still
        // connected at timeout therefore means the handshake stalled.
        if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
            fail(QStringLiteral("no TLS handshake within %1 ms").arg(LaneTls::HandshakeTimeoutMs));
        else
            fail(QStringLiteral("no answer to the connection within %1 ms").arg(LaneTls::ConnectTimeoutMs));
    });
}

LaneClientUnit::~LaneClientUnit()
{
    disconnectFromServer();
}

void LaneClientUnit::connectToServer(const QString &address, quint16 port)
{
    // An earlier attempt and lane are dropped before the new socket is made.
    disconnectFromServer();
    m_failure.clear();
    m_serverCertificate = QSslCertificate();
    // The trust record is keyed by the address text and port as given, brackets included.
    m_serverKey = PeerTrustStore::serverKey(address, port);

    m_socket = new QSslSocket(this);
    m_socket->setSslConfiguration(m_config);
    connect(m_socket, &QSslSocket::sslErrors, this, &LaneClientUnit::onSslErrors);
    connect(m_socket, &QSslSocket::encrypted, this, &LaneClientUnit::onEncrypted);
    // Queued: the socket is never deleted inside one of its own signals.
    connect(
        m_socket, &QAbstractSocket::errorOccurred, this,
        [this](QAbstractSocket::SocketError error) {
            // A queued error can arrive after the attempt was stopped and m_socket cleared.
            if (!m_socket)
                return;
            if (error == QAbstractSocket::RemoteHostClosedError)
                fail(QStringLiteral("the server closed the connection during the TLS handshake"));
            else
                fail(m_socket->errorString());
        },
        Qt::QueuedConnection);
    connect(m_socket, &QAbstractSocket::connected, this, [this] { m_limit->start(LaneTls::HandshakeTimeoutMs); });
    m_limit->start(LaneTls::ConnectTimeoutMs);
    QString host = address;
    // Brackets around an IPv6 address such as "[fd00::1]" are stripped before connecting.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    m_socket->connectToHostEncrypted(host, port);
}

void LaneClientUnit::disconnectFromServer()
{
    stopAttempt();
    delete m_lane; // closes without a signal
}

Connection *LaneClientUnit::lane() const
{
    return m_lane;
}

void LaneClientUnit::onSslErrors(const QList<QSslError> &errors)
{
    // The recorded identity is checked first, so that a changed server is
    // reported as such whatever else is wrong, and the handshake stops here.
    m_serverCertificate = m_socket->peerCertificate();
    // On a changed or damaged record, trusted() has already stopped the attempt and signalled. A
    // null certificate skips this check and is left to acceptable().
    if (!m_serverCertificate.isNull() && !trusted())
        return;
    // Only errors that acceptable() passes are ignored. Otherwise the handshake fails and
    // errorOccurred reports it.
    if (LaneTls::acceptable(errors, *m_socket, true))
        m_socket->ignoreSslErrors();
}

void LaneClientUnit::onEncrypted()
{
    // Checked again here: a handshake may also come through without any
    // error to judge (a certificate an authority vouches for would).
    m_serverCertificate = m_socket->peerCertificate();
    const QString problem = LaneTls::checkEstablished(*m_socket);
    if (!problem.isEmpty()) {
        fail(problem);
        return;
    }
    if (!trusted())
        return;
    const QByteArray fingerprint = Sha256::hexOf(m_serverCertificate.toDer());
    // First seen, or first lane of a server recorded without one.
    if (m_trust.check(m_serverKey, fingerprint) != PeerTrustStore::Verdict::Same
        && !m_trust.remember(m_serverKey, fingerprint)) {
        fail(m_trust.errorString());
        return;
    }
    // Taking the socket out of m_socket keeps stopAttempt() from aborting it later. Cutting this
    // unit's connections keeps its handshake handlers from running for the lane.
    QSslSocket *socket = std::exchange(m_socket, nullptr);
    m_limit->stop();
    socket->disconnect(this);
    m_lane = new Connection(socket, this);
    // The lane deletes itself from the event loop once closed.
    connect(m_lane, &Connection::closed, m_lane, &QObject::deleteLater);
    Q_EMIT established(m_lane, m_serverCertificate);
}

bool LaneClientUnit::trusted()
{
    const QByteArray presented = Sha256::hexOf(m_serverCertificate.toDer());
    QByteArray recorded;
    const PeerTrustStore::Verdict verdict = m_trust.check(m_serverKey, presented, &recorded);
    // Damaged means the record cannot be used. The attempt stops, and recordDamaged() is raised
    // instead of failed().
    if (verdict == PeerTrustStore::Verdict::Damaged) {
        stopAttempt();
        m_failure = m_trust.errorString();
        Q_EMIT recordDamaged(m_failure);
        return false;
    }
    // Any verdict other than Changed counts as trusted here, including a server not seen before.
    if (verdict != PeerTrustStore::Verdict::Changed)
        return true;
    stopAttempt();
    m_failure = QStringLiteral("the server's identity changed");
    Q_EMIT identityChanged(recorded, presented);
    return false;
}

void LaneClientUnit::fail(const QString &reason)
{
    stopAttempt();
    m_failure = reason;
    Q_EMIT failed(reason);
}

void LaneClientUnit::stopAttempt()
{
    m_limit->stop();
    if (!m_socket)
        return;
    QSslSocket *socket = std::exchange(m_socket, nullptr);
    // Connections are cut before abort(), so the signals abort() raises reach no handler of this
    // unit. deleteLater is used because this can run inside one of the socket's own signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

} // namespace zelvo
