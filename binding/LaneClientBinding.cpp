#include "LaneClientBinding.h"

#include <QLoggingCategory>
#include <QTimer>

#include "Connection.h"
#include "LaneClientUnit.h"
#include "LaneFrameWriter.h"
#include "LaneHello.h"
#include "LaneLink.h"
#include "Peer.h"
#include "PeerTrustStore.h"
#include "SessionBinding.h"
#include "Sha256.h"
#include "TransferSession.h"

// Warnings only by default: the console's own lines say what happens.
Q_LOGGING_CATEGORY(laneClientLog, "zelvo.lane.client", QtWarningMsg)

namespace zelvo {

LaneClientBinding::LaneClientBinding(TransferSession &session, SessionBinding &legacy, LaneClientUnit &unit,
                                     QString trustFolder, QString cutOffText, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_unit(unit)
    , m_trustFolder(std::move(trustFolder))
    , m_cutOffText(std::move(cutOffText))
    , m_limit(new QTimer(this))
{
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this,
            [this] { down(tr("no hello on the lane within %1 ms").arg(HelloLimitMs)); });
    connect(&unit, &LaneClientUnit::established, this, &LaneClientBinding::onEstablished);
    connect(&unit, &LaneClientUnit::failed, this, [this](const QString &reason) {
        if (m_state == State::Trying)
            down(reason);
    });
    connect(&unit, &LaneClientUnit::identityChanged, this,
            [this](const QByteArray &recorded, const QByteArray &presented) {
                if (m_state != State::Trying)
                    return;
                m_limit->stop();
                m_state = State::IdentityChanged;
                qCWarning(laneClientLog, "the server's identity changed: recorded %s, presented %s",
                          recorded.constData(), presented.constData());
                Q_EMIT identityChanged(recorded, presented);
            });
    connect(&unit, &LaneClientUnit::recordDamaged, this, [this](const QString &error) {
        if (m_state == State::Trying)
            refuseDamaged(error);
    });
    connect(&legacy, &SessionBinding::entered, this, &LaneClientBinding::onLegacyEntered);
    connect(&legacy, &SessionBinding::left, this, &LaneClientBinding::onLegacyLeft);
}

LaneClientBinding::~LaneClientBinding() = default;

void LaneClientBinding::start(const QString &address, quint16 port, bool announcedLaneless)
{
    stop();
    m_state = State::Trying;
    m_serverKey = PeerTrustStore::serverKey(address, port);
    // A recorded certificate always holds (an announcement can be forged,
    // a lane port blocked); otherwise a server known to have no lane is not
    // waited for.
    PeerTrustStore store(m_trustFolder);
    const PeerTrustStore::Verdict verdict = store.check(m_serverKey, {});
    m_holding = verdict != PeerTrustStore::Verdict::Laneless
                && !(verdict == PeerTrustStore::Verdict::Unknown && announcedLaneless);
    if (m_holding)
        m_session.setSendsHeld(true);
    if (verdict == PeerTrustStore::Verdict::Damaged) {
        refuseDamaged(store.errorString());
        return;
    }
    m_unit.connectToServer(address, port);
}

void LaneClientBinding::stop()
{
    m_limit->stop();
    if (m_lane)
        m_lane->disconnect(this);
    if (m_state == State::Up && m_lane)
        m_session.removeLane(m_lane, m_cutOffText);
    m_unit.disconnectFromServer();
    m_lane = nullptr;
    m_legacy = nullptr;
    m_laneLink.reset();
    m_helloSent = false;
    m_lanelessToRecord = false;
    m_serverCertificate = QSslCertificate();
    m_state = State::Off;
    m_holding = false;
    m_session.setSendsHeld(false);
}

bool LaneClientBinding::finish()
{
    if (m_state != State::Up || !m_lane)
        return false;
    lane::Notice done;
    done.code = quint16(lane::Code::Done);
    m_lane->send(LaneFrameWriter::close(done));
    m_lane->close();
    return true;
}

Connection *LaneClientBinding::lane() const
{
    return m_state == State::Up ? m_lane.data() : nullptr;
}

void LaneClientBinding::onEstablished(Connection *lane, const QSslCertificate &serverCertificate)
{
    if (m_state != State::Trying)
        return;
    m_lane = lane;
    m_laneLink = std::make_unique<LaneLink>(*lane);
    m_serverCertificate = serverCertificate;
    m_limit->start(HelloLimitMs);
    connect(lane, &Connection::arrived, this, &LaneClientBinding::onLaneArrived);
    connect(lane, &Connection::closed, this, &LaneClientBinding::onLaneClosed);
    connect(lane, &Connection::bytesWritten, this, [this] {
        if (m_state == State::Up && m_lane)
            m_session.linkDrained(m_lane);
    });
    sendHello();
}

void LaneClientBinding::onLegacyEntered(Connection *legacy)
{
    m_legacy = legacy;
    if (m_lanelessToRecord)
        recordLaneless();
    sendHello();
}

// Both connections must be up: the hello names the legacy one.
void LaneClientBinding::sendHello()
{
    if (m_helloSent || m_state != State::Trying || !m_lane || !m_legacy)
        return;
    m_helloSent = true;
    m_lane->send(LaneHello::frame(m_legacy->localAddress(), m_legacy->localPort()));
}

void LaneClientBinding::onLaneArrived(const QByteArray &bytes)
{
    if (m_state == State::Up) {
        m_session.handleArrival(m_lane, bytes);
        return;
    }
    if (m_state != State::Trying)
        return;
    // The hello may come in one arrival with the first files behind it:
    // the lane keeps them until the session takes it.
    m_laneLink->handleArrival(bytes);
    if (m_laneLink->isStopped()) {
        down(m_laneLink->errorString());
        return;
    }
    if (!m_laneLink->hasHello())
        return;
    // The server answers only once it has tied the lane to the legacy
    // connection, which must still be there.
    if (!m_legacy || !m_helloSent) {
        down(tr("the lane answered before the legacy connection was up"));
        return;
    }
    m_limit->stop();
    m_state = State::Up;
    m_session.addLane(m_legacy, std::move(m_laneLink), Sha256::hexOf(m_serverCertificate.toDer()));
    Q_EMIT laneUp(m_lane, m_serverCertificate);
    if (Peer *peer = m_session.peerOf(m_lane))
        peer->lane()->readHeld();
    release();
}

void LaneClientBinding::onLaneClosed()
{
    if (m_state == State::Trying) {
        down(tr("the server closed the lane"));
        return;
    }
    if (m_state != State::Up)
        return;
    // Its peer closes, the legacy connection with it.
    m_state = State::Down;
    m_session.removeLane(m_lane, m_cutOffText);
}

void LaneClientBinding::onLegacyLeft(Connection *legacy)
{
    if (legacy != m_legacy)
        return;
    // The session gave the lane up with its legacy connection; the lane
    // closes too, or its attempt stops.
    const State state = m_state;
    stop();
    // A changed identity or a damaged record stays on show until the next
    // start.
    if (state == State::IdentityChanged || state == State::RecordDamaged)
        m_state = state;
}

void LaneClientBinding::closeAttempt()
{
    m_limit->stop();
    if (m_lane)
        m_lane->disconnect(this);
    m_unit.disconnectFromServer();
    m_lane = nullptr;
    m_laneLink.reset();
}

void LaneClientBinding::down(const QString &reason)
{
    closeAttempt();
    // A fingerprint recorded: the server had a lane.  A record that cannot
    // be read says nothing either way, so nothing goes.
    PeerTrustStore store(m_trustFolder);
    const PeerTrustStore::Verdict verdict = store.check(m_serverKey, {});
    if (verdict == PeerTrustStore::Verdict::Damaged) {
        refuseDamaged(store.errorString());
        return;
    }
    m_state = State::Down;
    const bool known = verdict == PeerTrustStore::Verdict::Changed;
    qCInfo(laneClientLog, "no lane: %s", qPrintable(reason));
    if (!known) {
        // Only once the legacy connection is up: a server that is not
        // there at all says nothing about its lane.
        m_lanelessToRecord = true;
        if (m_legacy)
            recordLaneless();
    }
    Q_EMIT laneDown(reason, known);
    release();
}

void LaneClientBinding::refuseDamaged(const QString &error)
{
    closeAttempt();
    m_state = State::RecordDamaged;
    m_holding = true;
    m_session.setSendsHeld(true);
    qCWarning(laneClientLog, "%s", qPrintable(error));
    Q_EMIT recordDamaged(error);
}

void LaneClientBinding::release()
{
    m_holding = false;
    m_session.setSendsHeld(false);
}

void LaneClientBinding::recordLaneless()
{
    m_lanelessToRecord = false;
    PeerTrustStore store(m_trustFolder);
    if (!store.rememberLaneless(m_serverKey))
        qCWarning(laneClientLog, "%s", qPrintable(store.errorString()));
}

} // namespace zelvo
