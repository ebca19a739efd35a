/*
 * Keeps three lists: the legacy connections in the session, the lanes waiting to be tied, and the
 * holds on the session's sends. A lane waits with its own LaneLink and a TieLimitMs timer. Once
 * its hello is whole, tieWaiting matches it through legacyFor, and tie moves the link into the
 * session. A legacy connection entering or leaving runs the matching again. Every tie, drop, lost
 * lane and hold timeout ends in reviewHolds.
 */
#include "LaneServerBinding.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <utility>

#include "Connection.h"
#include "LaneHello.h"
#include "LaneLink.h"
#include "LaneServerUnit.h"
#include "Peer.h"
#include "SessionBinding.h"
#include "Sha256.h"
#include "TransferSession.h"

// Warnings only by default: the console's own lines say what happens.
Q_LOGGING_CATEGORY(laneTieLog, "zelvo.lane.tie", QtWarningMsg)

namespace zelvo {

LaneServerBinding::LaneServerBinding(TransferSession &session, SessionBinding &legacy, LaneServerUnit &unit,
                                     QString cutOffText, QObject *parent)
    : QObject(parent), m_session(session), m_unit(unit), m_cutOffText(std::move(cutOffText))
{
    // Held before the session takes the connection, so that no run starts
    // towards it first.
    m_clock.start();
    // entering comes before the session takes the connection, so a hold set here is in place
    // before any send towards it; the time kept here serves the grace check below.
    connect(&legacy, &SessionBinding::entering, this, [this](Connection *connection) {
        m_enteredMs.insert(connection, m_clock.elapsed());
        if (lanePendingFrom(connection->peerAddress()))
            hold(connection);
    });
    // The lane may also come up just after its legacy connection.
    connect(&unit, &LaneServerUnit::handshakeStarted, this, [this](const QHostAddress &peer) {
        // Only within HoldGraceMs of entering: entered at 1000 ms with a handshake at 1250 ms
        // gives 250, held; at 1400 ms it gives 400, not held.
        for (Connection *connection : std::as_const(m_legacy)) {
            if (connection->peerAddress() == peer && !hasLane(connection)
                && m_clock.elapsed() - m_enteredMs.value(connection) <= HoldGraceMs)
                hold(connection);
        }
    });
    // A refused lane may have been the only reason a hold still stands.
    connect(&unit, &LaneServerUnit::laneRefused, this, &LaneServerBinding::reviewHolds);
    connect(&unit, &LaneServerUnit::laneEntered, this, &LaneServerBinding::onLaneEntered);
    connect(&unit, &LaneServerUnit::laneLeft, this, &LaneServerBinding::onLaneLeft);
    connect(&legacy, &SessionBinding::entered, this, &LaneServerBinding::onLegacyEntered);
    connect(&legacy, &SessionBinding::left, this, &LaneServerBinding::onLegacyLeft);
}

LaneServerBinding::~LaneServerBinding()
{
    // The timers are children of this object; only the links the session has not taken are deleted
    // here.
    for (const Waiting &waiting : std::as_const(m_waiting))
        delete waiting.link;
}

bool LaneServerBinding::hasLane(Connection *legacy) const
{
    const Peer *const peer = m_session.peerOf(legacy);
    return peer && peer->lane();
}

void LaneServerBinding::onLaneEntered(Connection *lane, const QSslCertificate &certificate)
{
    Waiting waiting;
    waiting.lane = lane;
    waiting.certificate = certificate;
    waiting.limit = new QTimer(this);
    waiting.limit->setSingleShot(true);
    // If the lane is already tied or dropped when this fires, drop finds no index and does
    // nothing.
    connect(waiting.limit, &QTimer::timeout, this, [this, lane] {
        drop(lane, tr("no legacy connection to tie it to within %1 ms").arg(TieLimitMs));
    });
    waiting.limit->start(TieLimitMs);
    waiting.link = new LaneLink(*lane);
    m_waiting.append(waiting);
    connect(lane, &Connection::arrived, this, [this, lane](const QByteArray &bytes) { onLaneArrived(lane, bytes); });
    connect(lane, &Connection::bytesWritten, this, [this, lane] { m_session.linkDrained(lane); });
}

void LaneServerBinding::onLaneArrived(Connection *lane, const QByteArray &bytes)
{
    if (m_session.peerOf(lane)) {
        m_session.handleArrival(lane, bytes);
        return;
    }
    const qsizetype index = waitingIndex(lane);
    if (index < 0)
        return; // dropped, its close under way
    Waiting &waiting = m_waiting[index];
    // Counted before the link sees them: with 60000 bytes so far, 8000 more make 68000, over
    // 65536, and the lane is dropped.
    if (waiting.bytes + bytes.size() > LaneHello::MaxEarlyBytes) {
        drop(lane, tr("more than %1 bytes before it was tied").arg(LaneHello::MaxEarlyBytes));
        return;
    }
    waiting.bytes += bytes.size();
    // Only the arrival that completes the hello settles the lane and runs the matching; later ones
    // before the tie only add to what the link holds.
    const bool hadHello = waiting.link->hasHello();
    waiting.link->handleArrival(bytes);
    if (waiting.link->isStopped()) {
        drop(lane, waiting.link->errorString());
    } else if (!hadHello && waiting.link->hasHello()) {
        m_unit.settle(lane);
        tieWaiting();
    }
}

void LaneServerBinding::onLaneLeft(Connection *lane)
{
    const qsizetype waiting = waitingIndex(lane);
    // A waiting lane that closed may have been the last one pending from its address, so the holds
    // are looked at again.
    if (waiting >= 0) {
        forgetWaiting(waiting);
        reviewHolds();
        return;
    }
    // A tied one: its peer closes, the legacy connection with it.
    m_session.removeLane(lane, m_cutOffText);
}

void LaneServerBinding::onLegacyEntered(Connection *legacy)
{
    m_legacy.append(legacy);
    if (m_laneOnly) {
        // The connection may be gone or given up within LaneOnlyLimitMs: the QPointer and the list
        // check keep the late timer from touching it.
        QTimer::singleShot(LaneOnlyLimitMs, this, [this, guard = QPointer<Connection>(legacy)] {
            Connection *const connection = guard.data();
            if (!connection || !m_legacy.contains(connection) || hasLane(connection))
                return;
            qCInfo(laneTieLog, "closed %s: no lane within %d ms", qPrintable(connection->addressText()),
                   LaneOnlyLimitMs);
            Q_EMIT legacyClosed(connection);
            connection->abort();
        });
    }
    tieWaiting();
}

void LaneServerBinding::onLegacyLeft(Connection *legacy)
{
    m_legacy.removeOne(legacy);
    m_enteredMs.remove(legacy);
    for (Hold &held : m_holds) {
        if (held.legacy == legacy)
            held.legacy = nullptr;
    }
    // A lane from the same address may now be the only one left waiting.
    tieWaiting();
    reviewHolds();
}

void LaneServerBinding::tieWaiting()
{
    // Tying one lane may settle another one's choice: look again until
    // nothing changes.
    bool tiedOne = true;
    // Each tie restarts the scan, since it shifts the list and takes a candidate away. Take legacy
    // A and B from one address, with lane 2 listed first and naming a rewritten port, and lane 1
    // naming B. Lane 2 sees two free and waits, lane 1 ties to B, and the next pass ties lane 2 to
    // A.
    while (tiedOne) {
        tiedOne = false;
        for (qsizetype i = 0; i < m_waiting.size(); ++i) {
            if (!m_waiting.at(i).link->hasHello())
                continue;
            if (Connection *legacy = legacyFor(m_waiting.at(i))) {
                tie(i, legacy);
                tiedOne = true;
                break;
            }
        }
    }
}

Connection *LaneServerBinding::legacyFor(const Waiting &waiting) const
{
    const QHostAddress laneAddress = waiting.lane->peerAddress();
    const lane::Hello &hello = waiting.link->hello();
    const QHostAddress named = LaneHello::address(hello);
    // free gathers the connections from the lane's address that have no lane yet; none or several
    // of them leave the lane waiting.
    QList<Connection *> free;
    for (Connection *legacy : m_legacy) {
        if (legacy->peerAddress() != laneAddress || hasLane(legacy))
            continue;
        // An exact match of address and port wins even when others are free.
        if (legacy->peerAddress() == named && legacy->peerPort() == hello.clientPort)
            return legacy;
        free.append(legacy);
    }
    // Something between rewrote the client's end (a NAT, a forwarding
    // proxy): the one legacy connection from there still without a lane.
    return free.size() == 1 ? free.constFirst() : nullptr;
}

void LaneServerBinding::tie(qsizetype waitingIndex, Connection *legacy)
{
    // Taken out first, so waitingIndex no longer finds it; its timer goes before it can drop the
    // lane.
    Waiting waiting = m_waiting.takeAt(waitingIndex);
    delete waiting.limit;
    std::unique_ptr<LaneLink> link(std::exchange(waiting.link, nullptr));
    Connection *const lane = waiting.lane;
    qCInfo(laneTieLog, "lane from %s tied to %s", qPrintable(lane->addressText()), qPrintable(legacy->addressText()));
    // The server's hello goes before anything the session sends on it.
    lane->send(LaneHello::frame(legacy->peerAddress(), legacy->peerPort()));
    // The client's certificate is who it is (for resuming its files).
    m_session.addLane(legacy, std::move(link), Sha256::hexOf(waiting.certificate.toDer()));
    Q_EMIT laneTied(legacy, lane, waiting.certificate);
    // What came after the hello is read now.  The session may have ended
    // the lane meanwhile (it is then closing).
    if (Peer *peer = m_session.peerOf(lane))
        peer->lane()->readHeld();
    // This legacy connection now has its lane, so its hold ends.
    reviewHolds();
}

void LaneServerBinding::drop(Connection *lane, const QString &reason)
{
    const qsizetype index = waitingIndex(lane);
    // Only a waiting lane is dropped; a second call, from its timer after a size drop, does
    // nothing.
    if (index < 0)
        return;
    forgetWaiting(index);
    const QString peer = lane->addressText();
    qCWarning(laneTieLog, "closed the lane from %s: %s", qPrintable(peer), qPrintable(reason));
    lane->abort();
    Q_EMIT laneDropped(peer, reason);
    reviewHolds();
}

void LaneServerBinding::forgetWaiting(qsizetype index)
{
    const Waiting waiting = m_waiting.takeAt(index);
    delete waiting.limit;
    delete waiting.link;
}

void LaneServerBinding::hold(Connection *legacy)
{
    // One hold per legacy connection: a repeated call keeps the first timer running.
    for (const Hold &held : std::as_const(m_holds)) {
        if (held.legacy == legacy)
            return;
    }
    Hold held;
    held.legacy = legacy;
    held.limit = new QTimer(this);
    held.limit->setSingleShot(true);
    connect(held.limit, &QTimer::timeout, this, &LaneServerBinding::reviewHolds);
    // The handshake timeout plus TieLimitMs: room for a lane to finish its handshake and then wait
    // its full time.
    held.limit->start(HoldLimitMs);
    m_holds.append(held);
    m_session.setSendsHeld(true);
}

void LaneServerBinding::reviewHolds()
{
    // A hold ends when its connection is gone or has its lane, its timer has run out, or no lane
    // is pending from its address; i-- rechecks the slot the next entry moves into.
    for (qsizetype i = 0; i < m_holds.size(); ++i) {
        const Hold &held = m_holds.at(i);
        Connection *const legacy = held.legacy.data();
        if (!legacy || hasLane(legacy) || !held.limit->isActive()
            || !lanePendingFrom(legacy->peerAddress())) {
            delete held.limit;
            m_holds.removeAt(i--);
        }
    }
    m_session.setSendsHeld(!m_holds.isEmpty());
}

bool LaneServerBinding::lanePendingFrom(const QHostAddress &address) const
{
    // A lane in its handshake counts as pending as much as one waiting for its tie.
    if (m_unit.isHandshakingFrom(address))
        return true;
    for (const Waiting &waiting : m_waiting) {
        if (waiting.lane->peerAddress() == address)
            return true;
    }
    return false;
}

qsizetype LaneServerBinding::waitingIndex(Connection *lane) const
{
    for (qsizetype i = 0; i < m_waiting.size(); ++i) {
        if (m_waiting.at(i).lane == lane)
            return i;
    }
    return -1;
}

} // namespace zelvo
