#include "TransferSession.h"

#include <QCoreApplication>
#include <QSet>
#include <map>
#include <memory>

#include "Clock.h"
#include "DropExpander.h"
#include "FileReceiver.h"
#include "FileSender.h"
#include "LaneReceiver.h"
#include "LaneSender.h"
#include "SaveTarget.h"
#include "SendQueueModel.h"
#include "StorageWorker.h"
#include "TransferLink.h"

namespace zelvo {

namespace {

constexpr int IdleCheckMs = 1000;
// How often kept content of cut files is looked over while the program runs.
constexpr int KeptSweepEveryMs = 60 * 60 * 1000;
const char *const IdleGiveUp = QT_TRANSLATE_NOOP("zelvo::TransferSession", "60 秒没有收到数据，已放弃接收：");
const char *const FoldersNotKept = QT_TRANSLATE_NOOP(
    "zelvo::TransferSession", "文件夹未保留：文件夹中的文件以各自的文件名发送，重名的加了编号");
const char *const BackslashesReplaced = QT_TRANSLATE_NOOP(
    "zelvo::TransferSession", "对方会把文件名中的“\\”当作文件夹：这些文件名中的“\\”已改为“_”发送，重名的加了编号");

} // namespace

struct TransferSession::Private {
    Clock &clock;
    // Every disk call of the files sent and received.  Goes after the
    // senders and receivers that use it: declared before them.
    StorageWorker storage;
    SendQueueModel queue;
    FileSender sender;
    // Sends to a destination that has a lane go through this one.
    LaneSender laneSender;
    QString saveDirectory;

    // One receive state per connection, made when its first bytes come: a
    // connection that never sends (an idle client) costs no receiver.
    struct Incoming {
        std::unique_ptr<ReceiveActivity> receiver; // null until then (a lane's: made with it)
        qint64 lastArrivalMs = 0;
    };
    std::map<TransferLink *, Incoming> incoming;
    QList<TransferLink *> order; // the connections, the newest last
    // The lane of a legacy connection that has one.
    std::map<TransferLink *, TransferLink *> lanes;
    // The peer key of each lane (empty: unknown), the keys of peers whose
    // lane was cut while a run went over it, and the lane sends go over.
    std::map<TransferLink *, QByteArray> laneKeys;
    QSet<QByteArray> cutPeers;
    TransferLink *laneSending = nullptr;
    // Receivers of connections that are gone, kept until their last files
    // are in place.
    std::map<ReceiveActivity *, std::unique_ptr<ReceiveActivity>> retiring;
    // Receives in progress, the newest last; the newest is on show.
    QList<ReceiveActivity *> active;
    ReceiveActivity *shown = nullptr; // on show, or the last one shown

    TransferLink *destination = nullptr;
    // The connection the legacy sender sends to.  A file under way stays
    // with it until its end message is out, also when a newer connection
    // has become the destination meanwhile.
    TransferLink *senderLink = nullptr;
    State state = State::WaitingForPeer;
    qint64 drops = 0; // drops queued so far; each entry carries its drop's number
    // The queue run holds the units: from the start of its first file until
    // it ends, whatever the other direction did to them meanwhile.
    bool runHoldsUnits = false;
    // No queue run starts while set.
    bool sendsHeld = false;
    int idleCheck = 0; // pending clock call, 0: none
    int keptSweep = 0;  // pending clock call of the next sweep, 0: none yet
    // Problems reported while one arrival is read, in order; a run of the
    // same text is kept once with its count.
    bool collecting = false;
    QList<std::pair<QString, qint64>> collected;

    Private(Clock &c, TickTimer &queueTimer, TickTimer &chunkTimer)
        : clock(c), sender(storage, queue, queueTimer, chunkTimer, c), laneSender(storage, queue)
    {
    }

    bool anyReceiving() const { return !active.isEmpty(); }

    // Content kept of files cut off on a lane is of no use once it is older
    // than SaveTarget::KeptForMs, and unless the same file comes again
    // nothing else removes it: it goes from the save directory when one is
    // first set (the program's start), every KeptSweepEveryMs after that,
    // and when a lane from a known peer comes up.  One scan of the save
    // directory's own entries.
    void removeExpiredKept()
    {
        if (!saveDirectory.isEmpty())
            SaveTarget::removeOldKept(saveDirectory);
    }

    // The first call sweeps at once and starts the sweeps that follow.
    void sweepKeptFromNowOn()
    {
        if (!keptSweep)
            sweepKept();
    }

    void sweepKept()
    {
        removeExpiredKept();
        keptSweep = clock.callAfter(KeptSweepEveryMs, [this] { sweepKept(); });
    }

    TransferLink *laneOf(TransferLink *legacy) const
    {
        const auto it = lanes.find(legacy);
        return it == lanes.end() ? nullptr : it->second;
    }
    TransferLink *legacyOf(TransferLink *lane) const
    {
        for (const auto &[legacy, own] : lanes) {
            if (own == lane)
                return legacy;
        }
        return nullptr;
    }

    // Sends go over the destination's lane when it has one, unless a run
    // on the legacy wire is going on: it finishes there.
    void routeSends()
    {
        TransferLink *lane = laneOf(destination);
        // A legacy run that has not begun a file leaves the queue to the lane.
        if (lane && sender.isQueueActive() && !sender.isSendingFile())
            sender.yieldRun();
        const bool overLane = lane && !sender.isQueueActive();
        TransferLink *const laneTarget = overLane ? lane : nullptr;
        laneSender.setLink(laneTarget);
        if (laneTarget != laneSending) {
            laneSending = laneTarget;
            const QByteArray key = laneTarget ? laneKeys[laneTarget] : QByteArray();
            laneSender.setResumable(!key.isEmpty());
            if (!key.isEmpty() && cutPeers.remove(key))
                laneSender.askBeforeNextFile();
        }
        // A file under way on the legacy wire finishes on the connection it
        // began on while that one is there: its receiver has the name and
        // the content and waits for the end message.  The destination gets
        // the next file.
        TransferLink *legacyTarget = overLane ? nullptr : destination;
        if (sender.isSendingFile() && senderLink && order.contains(senderLink))
            legacyTarget = senderLink;
        senderLink = legacyTarget;
        sender.setLink(legacyTarget);
    }

    // Sends follow the destination.  A file under way whose connection is
    // gone goes to the connection that now takes it; resume says whether
    // from its start (the new peer has seen nothing of it) or where it was.
    void followDestination(Resume resume)
    {
        TransferLink *const before = senderLink;
        routeSends();
        if (resume == Resume::RestartFile && senderLink && senderLink != before && sender.isSendingFile())
            sender.restartCurrentFile();
    }

    void startQueueRun()
    {
        if (sendsHeld)
            return;
        routeSends();
        if (laneOf(destination) && !sender.isQueueActive())
            laneSender.startQueueRun();
        else
            sender.startQueueRun();
    }

    bool queueActive() const { return sender.isQueueActive() || laneSender.isQueueActive(); }
};

TransferSession::TransferSession(Clock &clock, TickTimer &queueTimer, TickTimer &chunkTimer, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(clock, queueTimer, chunkTimer))
{
    qRegisterMetaType<TransferProgress>();
    wireSender(&d->sender);
    wireSender(&d->laneSender);
    connect(&d->sender, &FileSender::fileChanged, this,
            [this](const QString &, const QString &reason) { Q_EMIT problem(reason); });
    connect(&d->laneSender, &LaneSender::fileFailed, this,
            [this](const QString &, const QString &reason) { Q_EMIT problem(reason); });
    connect(&d->sender, &FileSender::foldersFlattened, this, [this] {
        Q_EMIT notice(QCoreApplication::translate("zelvo::TransferSession", FoldersNotKept));
    });
    connect(&d->sender, &FileSender::backslashesReplaced, this, [this] {
        Q_EMIT notice(QCoreApplication::translate("zelvo::TransferSession", BackslashesReplaced));
    });
    // A run on the legacy wire is over: the next one may go over a lane.
    connect(&d->sender, &FileSender::queueRunFinished, this, [this] { d->routeSends(); });
    // A file's end message is out: the next file goes to the destination.
    connect(&d->sender, &FileSender::fileSent, this, [this] { d->routeSends(); });
}

// What a sender reports reaches the front end the same way, whichever wire
// it sends over.
template <typename Sender>
void TransferSession::wireSender(Sender *sender)
{
    connect(sender, &TransferActivity::fileStarted, this, [this](const QString &name) {
        Q_EMIT transferStarted(TransferDirection::Send, name);
        updateState();
    });
    connect(sender, &TransferActivity::progressChanged, this, &TransferSession::progressChanged);
    connect(sender, &TransferActivity::progressReset, this, [this] { Q_EMIT progressReset(TransferDirection::Send); });
    connect(sender, &TransferActivity::statusCleared, this, [this] {
        Q_EMIT statusCleared(TransferDirection::Send);
        updateState();
    });
    connect(sender, &TransferActivity::unitsLocked, this, [this](bool locked) {
        d->runHoldsUnits = locked;
        Q_EMIT lockChanged(locked);
    });
    connect(sender, &Sender::fileSent, this, &TransferSession::fileSent);
    connect(sender, &Sender::entrySkipped, this, [this](const QString &name, const QString &reason) {
        Q_EMIT problem(reason);
        Q_EMIT entrySkipped(name, reason);
    });
    connect(sender, &Sender::queueRunFinished, this, [this] {
        Q_EMIT queueRunFinished();
        updateState();
    });
}

TransferSession::~TransferSession()
{
    if (d->idleCheck)
        d->clock.cancel(d->idleCheck);
    if (d->keptSweep)
        d->clock.cancel(d->keptSweep);
    // Receivers first (their temporary files go), then the senders and the
    // queue, then storage finishes what it was handed.
    d->incoming.clear();
    d->retiring.clear();
}

// A receiver's reports reach the front end when it is the one on show;
// files received and problems always do.
void TransferSession::wireReceiver(TransferLink *link, ReceiveActivity *receiver)
{
    // Only while the receiver still belongs to its link: one kept for its
    // last commits has no link any more.
    connect(receiver, &ReceiveActivity::readingHeld, this, [this, link, receiver](bool held) {
        const auto it = d->incoming.find(link);
        if (it != d->incoming.end() && it->second.receiver.get() == receiver)
            link->holdReading(held);
    });
    connect(receiver, &TransferActivity::fileStarted, this, [this, receiver](const QString &name) {
        d->active.removeAll(receiver);
        d->active.append(receiver);
        d->shown = receiver;
        Q_EMIT transferStarted(TransferDirection::Receive, name);
        watchIdleReceives();
        updateState();
    });
    connect(receiver, &TransferActivity::progressChanged, this, [this, receiver](const TransferProgress &progress) {
        if (receiver == d->shown)
            Q_EMIT progressChanged(progress);
    });
    connect(receiver, &TransferActivity::progressReset, this, [this, receiver] {
        if (receiver == d->shown)
            Q_EMIT progressReset(TransferDirection::Receive);
    });
    connect(receiver, &TransferActivity::statusCleared, this, [this, receiver] {
        d->active.removeAll(receiver);
        if (receiver != d->shown)
            return;
        Q_EMIT statusCleared(TransferDirection::Receive);
        // Another receive still going comes on show.
        if (!d->active.isEmpty()) {
            d->shown = d->active.last();
            Q_EMIT transferStarted(TransferDirection::Receive, d->shown->receiveName());
        }
    });
    connect(receiver, &TransferActivity::unitsLocked, this, [this](bool locked) {
        // Freed only when no other receive holds them.
        if (locked || !d->anyReceiving())
            Q_EMIT lockChanged(locked);
    });
    const auto settle = [this, receiver] {
        // A receiver whose connection is gone goes once its files are in place.
        auto it = d->retiring.find(receiver);
        if (it != d->retiring.end() && receiver->pendingCommits() == 0) {
            it->second.release()->deleteLater();
            d->retiring.erase(it);
        }
        updateState();
    };
    connect(receiver, &ReceiveActivity::fileReceived, this, [this, settle](const QString &path) {
        Q_EMIT fileReceived(path);
        settle();
    });
    connect(receiver, &ReceiveActivity::receiveFailed, this, [this, settle](const QString &reason) {
        if (!d->collecting)
            Q_EMIT problem(reason);
        else if (!d->collected.isEmpty() && d->collected.last().first == reason)
            ++d->collected.last().second;
        else
            d->collected.append({reason, 1});
        settle();
    });
}

SendQueueModel &TransferSession::queue()
{
    return d->queue;
}

FileSender &TransferSession::sender()
{
    return d->sender;
}

void TransferSession::setSaveDirectory(const QString &folder)
{
    d->saveDirectory = folder;
    for (auto &entry : d->incoming) {
        if (entry.second.receiver)
            entry.second.receiver->setSaveDirectory(folder);
    }
    // A folder changed later (a window's box, key by key) is swept by the
    // next round.
    if (!folder.isEmpty())
        d->sweepKeptFromNowOn();
}

QString TransferSession::saveDirectory() const
{
    return d->saveDirectory;
}

void TransferSession::setFastPace(bool fast)
{
    d->sender.setFastPace(fast);
}

void TransferSession::addConnection(TransferLink *link, Resume resume)
{
    if (!link || d->incoming.count(link))
        return;
    d->order.append(link);
    d->incoming[link].lastArrivalMs = d->clock.nowMs();
    setDestination(link, resume);
    updateState();
}

void TransferSession::removeConnection(TransferLink *link, const QString &cutOffText)
{
    // Its lane goes with it.
    if (TransferLink *lane = d->laneOf(link))
        removeLane(lane, cutOffText);
    d->order.removeAll(link);
    if (link == d->destination)
        setDestination(d->order.isEmpty() ? nullptr : d->order.last(), Resume::RestartFile);
    else if (link == d->senderLink)
        d->followDestination(Resume::RestartFile); // the file under way was an older connection's
    dropIncoming(link, cutOffText);
}

void TransferSession::addLane(TransferLink *legacyLink, TransferLink *laneLink, const QByteArray &peerKey)
{
    if (!laneLink || !d->incoming.count(legacyLink) || d->laneOf(legacyLink) || d->incoming.count(laneLink))
        return;
    d->lanes[legacyLink] = laneLink;
    d->laneKeys[laneLink] = peerKey;
    // Before the peer's queries look for kept content.
    if (!peerKey.isEmpty())
        d->removeExpiredKept();
    auto receiver = std::make_unique<LaneReceiver>(d->storage, *laneLink);
    receiver->setSaveDirectory(d->saveDirectory);
    receiver->setPeerKey(peerKey);
    receiver->setSender(&d->laneSender);
    wireReceiver(laneLink, receiver.get());
    connect(receiver.get(), &LaneReceiver::laneBroken, this, [this, laneLink] { Q_EMIT laneEnded(laneLink); });
    connect(receiver.get(), &LaneReceiver::laneClosed, this, [this, laneLink] { Q_EMIT laneEnded(laneLink); });
    Private::Incoming &entry = d->incoming[laneLink];
    entry.receiver = std::move(receiver);
    entry.lastArrivalMs = d->clock.nowMs();
    d->routeSends();
    if (d->destination == legacyLink && !d->queueActive() && d->queue.count() > 0)
        d->startQueueRun();
    updateState();
}

void TransferSession::removeLane(TransferLink *laneLink, const QString &cutOffText)
{
    TransferLink *legacy = d->legacyOf(laneLink);
    if (!legacy)
        return;
    // A run cut off on its way over this lane: the next lane to the peer
    // asks before its first file.
    const QByteArray key = d->laneKeys[laneLink];
    if (!key.isEmpty() && d->laneSending == laneLink && d->laneSender.isQueueActive())
        d->cutPeers.insert(key);
    d->laneKeys.erase(laneLink);
    d->lanes.erase(legacy);
    d->routeSends();
    dropIncoming(laneLink, cutOffText);
    // What the lane had not sent waits for the legacy wire.
    if (d->destination && !d->queueActive() && d->queue.count() > 0)
        d->startQueueRun();
    updateState();
}

void TransferSession::setSendsHeld(bool held)
{
    if (held == d->sendsHeld)
        return;
    d->sendsHeld = held;
    // The legacy sender begins no file meanwhile, whatever it is doing: a
    // run waiting for its queue tick stands back now, one in the pause
    // after a file at its next tick; a file under way finishes.
    d->sender.setHeld(held);
    if (!held && d->destination && !d->queueActive() && d->queue.count() > 0)
        d->startQueueRun();
    updateState();
}

bool TransferSession::hasLane(TransferLink *legacyLink) const
{
    return d->laneOf(legacyLink) != nullptr;
}

void TransferSession::linkDrained(TransferLink *link)
{
    if (d->legacyOf(link))
        d->laneSender.pump();
}

// The stream of a connection ends: a file still coming on it is given up.
void TransferSession::dropIncoming(TransferLink *link, const QString &cutOffText)
{
    auto it = d->incoming.find(link);
    if (it == d->incoming.end())
        return;
    std::unique_ptr<ReceiveActivity> receiver = std::move(it->second.receiver);
    d->incoming.erase(it);
    if (!receiver) { // it never sent a byte
        updateState();
        return;
    }
    // Its end message can no longer come.
    const bool wasReceiving = receiver->isReceiving();
    receiver->abandon(cutOffText);
    // The queue run still holds the units until it ends.
    if (wasReceiving && d->runHoldsUnits)
        Q_EMIT lockChanged(true);
    d->active.removeAll(receiver.get());
    if (d->shown == receiver.get())
        d->shown = d->active.isEmpty() ? nullptr : d->active.last();
    if (receiver->pendingCommits() > 0) {
        ReceiveActivity *const raw = receiver.get();
        d->retiring[raw] = std::move(receiver);
    } else {
        // It may be the one whose report led here.
        receiver.release()->deleteLater();
    }
    updateState();
}

void TransferSession::setDestination(TransferLink *link, Resume resume)
{
    if (link == d->destination)
        return;
    d->destination = link;
    d->followDestination(resume);
    Q_EMIT destinationChanged(link);
    if (!link) {
        updateState();
        return;
    }
    if (d->runHoldsUnits)
        Q_EMIT lockChanged(true);
    // Entries queued while there was no connection go out now.
    if (!d->queueActive() && d->queue.count() > 0)
        d->startQueueRun();
    updateState();
}

TransferLink *TransferSession::destination() const
{
    return d->destination;
}

void TransferSession::handleArrival(TransferLink *from, const QByteArray &arrival)
{
    auto it = d->incoming.find(from);
    if (it == d->incoming.end())
        return; // not (or no longer) a connection of this session
    Private::Incoming &entry = it->second;
    entry.lastArrivalMs = d->clock.nowMs();
    if (!entry.receiver) {
        auto receiver = std::make_unique<FileReceiver>(d->storage);
        receiver->setSaveDirectory(d->saveDirectory);
        wireReceiver(from, receiver.get());
        entry.receiver = std::move(receiver);
    }
    // One arrival can hold thousands of broken messages: the same problem
    // is reported once, with how often it came.
    d->collecting = true;
    entry.receiver->handleArrival(arrival);
    d->collecting = false;
    const QList<std::pair<QString, qint64>> collected = std::exchange(d->collected, {});
    for (const auto &[text, count] : collected)
        Q_EMIT problem(count > 1 ? QStringLiteral("%1 (×%2)").arg(text).arg(count) : text);
    updateState();
}

// While a file comes in, a receive that has had no byte for the idle limit
// is given up: its peer stopped in the middle of it.  The connection stays.
void TransferSession::watchIdleReceives()
{
    if (d->idleCheck)
        return;
    d->idleCheck = d->clock.callAfter(IdleCheckMs, [this] {
        d->idleCheck = 0;
        const qint64 now = d->clock.nowMs();
        for (auto &entry : d->incoming) {
            ReceiveActivity *receiver = entry.second.receiver.get();
            if (receiver && receiver->isReceiving() && now - entry.second.lastArrivalMs >= ReceiveIdleLimitMs) {
                receiver->abandon(QCoreApplication::translate("zelvo::TransferSession", IdleGiveUp));
                // A lane's reader stops with it: the lane is of no more use.
                if (d->legacyOf(entry.first))
                    Q_EMIT laneEnded(entry.first);
                if (d->runHoldsUnits)
                    Q_EMIT lockChanged(true);
            }
        }
        if (d->anyReceiving())
            watchIdleReceives();
        updateState();
    });
}

TransferSession::Offer TransferSession::offer(const QStringList &paths, QStringList *problems)
{
    if (!isConnected())
        return Offer::NotConnected;
    if (isReceiving())
        return Offer::Receiving;
    enqueue(paths, problems);
    return Offer::Queued;
}

void TransferSession::enqueue(const QStringList &paths, QStringList *problems)
{
    QList<QueueEntry> entries = DropExpander::expand(paths, problems);
    const qint64 drop = ++d->drops;
    for (QueueEntry &entry : entries) {
        entry.drop = drop;
        d->queue.append(entry);
    }
    // A run sends its messages at once: it starts only over a connection.
    if (!entries.isEmpty() && isConnected())
        d->startQueueRun();
    updateState();
}

TransferSession::State TransferSession::state() const
{
    return d->state;
}

bool TransferSession::isConnected() const
{
    return d->destination != nullptr;
}

bool TransferSession::isReceiving() const
{
    return d->anyReceiving();
}

QString TransferSession::receiveName() const
{
    return d->shown ? d->shown->receiveName() : QString();
}

qint64 TransferSession::expectedSize() const
{
    return d->shown ? d->shown->expectedSize() : 0;
}

bool TransferSession::isQueueActive() const
{
    return d->queueActive();
}

bool TransferSession::isCommitting() const
{
    return d->storage.pendingCommits() > 0;
}

bool TransferSession::waitForCommits(int timeoutMs)
{
    return d->storage.waitForAll(timeoutMs);
}

bool TransferSession::isSendingFile() const
{
    return d->sender.isSendingFile() || d->laneSender.isSendingFile();
}

void TransferSession::updateState()
{
    const bool sending = d->queueActive();
    const bool receiving = d->anyReceiving();
    State next = State::Idle;
    if (sending && receiving)
        next = State::SendingAndReceiving;
    else if (sending)
        next = State::Sending;
    else if (receiving)
        next = State::Receiving;
    else if (!isConnected())
        next = State::WaitingForPeer;
    if (next == d->state)
        return;
    d->state = next;
    Q_EMIT stateChanged(next);
}

} // namespace zelvo
