#include "TransferSession.h"

#include <QCoreApplication>
#include <QSet>
#include <map>
#include <memory>

#include "Clock.h"
#include "DropExpander.h"
#include "FileReceiver.h"
#include "FileSender.h"
#include "LaneLink.h"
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
    QString saveDirectory;

    // The peers, the newest last.  Each keeps its connections' receive
    // states, its lane and its key.
    std::vector<std::unique_ptr<Peer>> peers;
    // Keys of peers whose lane was cut while a run went over it: the next
    // lane to such a peer asks before its first file.
    QSet<QByteArray> cutPeers;
    // The peer whose lane sends go over.
    Peer *laneSending = nullptr;
    // Receivers of connections that are gone, kept until their last files
    // are in place.
    std::map<ReceiveActivity *, std::unique_ptr<ReceiveActivity>> retiring;
    // Receives in progress, the newest last; the newest is on show.
    QList<ReceiveActivity *> active;
    ReceiveActivity *shown = nullptr; // on show, or the last one shown

    Peer *destination = nullptr;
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
        : clock(c), sender(storage, queue, queueTimer, chunkTimer, c)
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

    Peer *peerOf(const TransferLink *link) const
    {
        for (const auto &peer : peers) {
            if (link && (peer->isLegacy(link) || peer->isLane(link)))
                return peer.get();
        }
        return nullptr;
    }
    Peer *peerWithLegacy(const TransferLink *link) const
    {
        Peer *const peer = peerOf(link);
        return peer && peer->isLegacy(link) ? peer : nullptr;
    }
    Peer *peerWithLane(const TransferLink *link) const
    {
        Peer *const peer = peerOf(link);
        return peer && peer->isLane(link) ? peer : nullptr;
    }

    // The wire of the next file to the destination, as the peer chooses it.
    bool sendsOverLane() const
    {
        return destination && destination->wireFor(sender.isQueueActive()) == Peer::Wire::Lane;
    }

    // Sends go over the destination's lane when it has one, unless a run
    // on the legacy wire is going on: it finishes there.
    void routeSends()
    {
        // A legacy run that has not begun a file leaves the queue to the lane.
        if (destination && destination->wireFor(false) == Peer::Wire::Lane && sender.isQueueActive()
            && !sender.isSendingFile())
            sender.yieldRun();
        const bool overLane = sendsOverLane();
        Peer *const laneTarget = overLane ? destination : nullptr;
        if (laneTarget != laneSending) {
            if (laneSending)
                laneSending->laneSender()->setActive(false);
            laneSending = laneTarget;
            if (laneTarget) {
                LaneSender &out = *laneTarget->laneSender();
                out.setActive(true);
                const QByteArray key = laneTarget->key();
                if (!key.isEmpty() && cutPeers.remove(key))
                    out.askBeforeNextFile();
            }
        }
        // A file under way on the legacy wire finishes on the connection it
        // began on while that one is there: its receiver has the name and
        // the content and waits for the end message.  The destination gets
        // the next file.
        TransferLink *legacyTarget = overLane || !destination ? nullptr : &destination->legacy();
        if (sender.isSendingFile() && senderLink && peerWithLegacy(senderLink))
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
        if (sendsOverLane())
            destination->laneSender()->startQueueRun();
        else
            sender.startQueueRun();
    }

    bool laneQueueActive() const { return laneSending && laneSending->laneSender()->isQueueActive(); }
    bool queueActive() const { return sender.isQueueActive() || laneQueueActive(); }
};

TransferSession::TransferSession(Clock &clock, TickTimer &queueTimer, TickTimer &chunkTimer, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(clock, queueTimer, chunkTimer))
{
    qRegisterMetaType<TransferProgress>();
    wireSender(&d->sender);
    connect(&d->sender, &FileSender::fileChanged, this,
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
    d->peers.clear();
    d->retiring.clear();
}

// A receiver's reports reach the front end when it is the one on show;
// files received and problems always do.
void TransferSession::wireReceiver(TransferLink *link, ReceiveActivity *receiver)
{
    // Only while the receiver still belongs to its link: one kept for its
    // last commits has no link any more.
    connect(receiver, &ReceiveActivity::readingHeld, this, [this, link, receiver](bool held) {
        Peer *const peer = d->peerOf(link);
        const Peer::Incoming *const incoming = peer ? peer->incoming(link) : nullptr;
        if (incoming && incoming->receiver.get() == receiver)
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
    for (const auto &peer : d->peers) {
        for (const Peer::Incoming *incoming : {&peer->legacyIncoming(), &peer->laneIncoming()}) {
            if (incoming->receiver)
                incoming->receiver->setSaveDirectory(folder);
        }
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

void TransferSession::addConnection(TransferLink *link, Resume resume, const QHostAddress &address, quint16 port)
{
    if (!link || d->peerOf(link))
        return;
    d->peers.push_back(std::make_unique<Peer>(*link, address, port));
    Peer *const peer = d->peers.back().get();
    peer->incoming(link)->lastArrivalMs = d->clock.nowMs();
    setDestination(peer, resume);
    updateState();
}

void TransferSession::removeConnection(TransferLink *link, const QString &cutOffText)
{
    Peer *const peer = d->peerWithLegacy(link);
    if (!peer)
        return;
    // Its lane goes with it.
    if (LaneLink *lane = peer->lane())
        removeLane(&lane->link(), cutOffText);
    // Taken out of the list before anything is reported, but alive until
    // this is over: what it received is given up below.
    std::unique_ptr<Peer> gone;
    for (auto it = d->peers.begin(); it != d->peers.end(); ++it) {
        if (it->get() == peer) {
            gone = std::move(*it);
            d->peers.erase(it);
            break;
        }
    }
    if (peer == d->destination)
        setDestination(d->peers.empty() ? nullptr : d->peers.back().get(), Resume::RestartFile);
    else if (link == d->senderLink)
        d->followDestination(Resume::RestartFile); // the file under way was an older connection's
    gone->close();
    dropIncoming(std::exchange(*gone->incoming(link), {}), cutOffText);
    // It may be the one whose report led here.
    gone.release()->deleteLater();
}

void TransferSession::addLane(TransferLink *legacyLink, std::unique_ptr<LaneLink> lane, const QByteArray &peerKey)
{
    Peer *const peer = d->peerWithLegacy(legacyLink);
    if (!lane || !peer || peer->lane() || d->peerOf(&lane->link()))
        return;
    // Before the peer's queries look for kept content.
    if (!peerKey.isEmpty())
        d->removeExpiredKept();
    TransferLink *const laneLink = &lane->link();
    auto inbound = std::make_unique<LaneReceiver>(d->storage, *lane);
    inbound->setSaveDirectory(d->saveDirectory);
    inbound->setPeerKey(peerKey);
    wireReceiver(laneLink, inbound.get());
    auto outbound = std::make_unique<LaneSender>(d->storage, d->queue, *lane);
    outbound->setResumable(!peerKey.isEmpty());
    wireSender(outbound.get());
    connect(outbound.get(), &LaneSender::fileFailed, this,
            [this](const QString &, const QString &reason) { Q_EMIT problem(reason); });
    lane->attach(*inbound, *outbound);
    // A lane that broke its rules or was closed by its peer is of no more
    // use: the peer closes.
    connect(lane.get(), &LaneLink::broken, peer, &Peer::close);
    connect(lane.get(), &LaneLink::closed, peer, &Peer::close);
    peer->attachLane(std::move(lane), peerKey, std::move(inbound), std::move(outbound));
    peer->incoming(laneLink)->lastArrivalMs = d->clock.nowMs();
    d->routeSends();
    if (d->destination == peer && !d->queueActive() && d->queue.count() > 0)
        d->startQueueRun();
    updateState();
}

void TransferSession::removeLane(TransferLink *laneLink, const QString &cutOffText)
{
    Peer *const peer = d->peerWithLane(laneLink);
    if (!peer)
        return;
    // A run cut off on its way over this lane: the next lane to the peer
    // asks before its first file.
    if (!peer->key().isEmpty() && d->laneSending == peer && d->laneQueueActive())
        d->cutPeers.insert(peer->key());
    // The legacy connection goes with its lane.
    peer->close();
    // Sends leave it: what it had in flight stays queued.
    if (d->laneSending == peer) {
        peer->laneSender()->setActive(false);
        d->laneSending = nullptr;
    }
    Peer::Lane gone = peer->detachLane();
    d->routeSends();
    // Given up while its lane can still be told to read no more.
    dropIncoming(std::move(gone.incoming), cutOffText);
    // Either may be the one whose report led here.
    gone.outbound.release()->deleteLater();
    gone.link.release()->deleteLater();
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

Peer *TransferSession::peerOf(const TransferLink *link) const
{
    return d->peerOf(link);
}

void TransferSession::linkDrained(TransferLink *link)
{
    if (Peer *peer = d->peerWithLane(link))
        peer->laneSender()->pump();
}

// The stream of a connection ends: a file still coming on it is given up.
void TransferSession::dropIncoming(Peer::Incoming incoming, const QString &cutOffText)
{
    std::unique_ptr<ReceiveActivity> receiver = std::move(incoming.receiver);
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

void TransferSession::setDestination(Peer *peer, Resume resume)
{
    if (peer == d->destination)
        return;
    d->destination = peer;
    d->followDestination(resume);
    Q_EMIT destinationChanged(peer);
    if (!peer) {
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

Peer *TransferSession::destination() const
{
    return d->destination;
}

void TransferSession::handleArrival(TransferLink *from, const QByteArray &arrival)
{
    Peer *const peer = d->peerOf(from);
    if (!peer)
        return; // not (or no longer) a connection of this session
    Peer::Incoming &entry = *peer->incoming(from);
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
    if (peer->isLane(from))
        peer->lane()->handleArrival(arrival);
    else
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
        for (const auto &peer : d->peers) {
            for (const bool lane : {false, true}) {
                const Peer::Incoming &entry = lane ? peer->laneIncoming() : peer->legacyIncoming();
                ReceiveActivity *receiver = entry.receiver.get();
                if (!receiver || !receiver->isReceiving() || now - entry.lastArrivalMs < ReceiveIdleLimitMs)
                    continue;
                receiver->abandon(QCoreApplication::translate("zelvo::TransferSession", IdleGiveUp));
                // A lane's reader stops with it: the lane is of no more use.
                if (lane)
                    peer->close();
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
    return d->sender.isSendingFile() || (d->laneSending && d->laneSending->laneSender()->isSendingFile());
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
