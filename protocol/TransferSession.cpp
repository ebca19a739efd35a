#include "TransferSession.h"

#include <QCoreApplication>
#include <map>
#include <memory>

#include "Clock.h"
#include "CommitWorker.h"
#include "DropExpander.h"
#include "FileReceiver.h"
#include "FileSender.h"
#include "SendQueueModel.h"
#include "TransferLink.h"

namespace zelvo {

namespace {

constexpr int IdleCheckMs = 1000;
const char *const IdleGiveUp = QT_TRANSLATE_NOOP("zelvo::TransferSession", "60 秒没有收到数据，已放弃接收：");

} // namespace

struct TransferSession::Private {
    Clock &clock;
    SendQueueModel queue;
    FileSender sender;
    // Goes after the receivers that use it: declared before them.
    CommitWorker commits;
    QString saveDirectory;

    // One receive state per connection, made when its first bytes come: a
    // connection that never sends (an idle client) costs no receiver.
    struct Incoming {
        std::unique_ptr<FileReceiver> receiver; // null until then
        qint64 lastArrivalMs = 0;
    };
    std::map<TransferLink *, Incoming> incoming;
    QList<TransferLink *> order; // the connections, the newest last
    // Receivers of connections that are gone, kept until their last files
    // are in place.
    std::map<FileReceiver *, std::unique_ptr<FileReceiver>> retiring;
    // Receives in progress, the newest last; the newest is on show.
    QList<FileReceiver *> active;
    FileReceiver *shown = nullptr; // on show, or the last one shown

    TransferLink *destination = nullptr;
    State state = State::WaitingForPeer;
    // The queue run holds the units: from the start of its first file until
    // it ends, whatever the other direction did to them meanwhile.
    bool runHoldsUnits = false;
    int idleCheck = 0; // pending clock call, 0: none
    // Problems reported while one arrival is read, in order; a run of the
    // same text is kept once with its count.
    bool collecting = false;
    QList<std::pair<QString, qint64>> collected;

    Private(Clock &c, TickTimer &queueTimer, TickTimer &chunkTimer)
        : clock(c), sender(queue, queueTimer, chunkTimer, c)
    {
    }

    bool anyReceiving() const { return !active.isEmpty(); }
};

TransferSession::TransferSession(Clock &clock, TickTimer &queueTimer, TickTimer &chunkTimer, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(clock, queueTimer, chunkTimer))
{
    qRegisterMetaType<TransferProgress>();
    FileSender *sender = &d->sender;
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
    connect(sender, &FileSender::fileSent, this, &TransferSession::fileSent);
    connect(sender, &FileSender::entrySkipped, this, [this](const QString &name, const QString &reason) {
        Q_EMIT problem(reason);
        Q_EMIT entrySkipped(name, reason);
    });
    connect(sender, &FileSender::fileChanged, this,
            [this](const QString &, const QString &reason) { Q_EMIT problem(reason); });
    connect(sender, &FileSender::queueRunFinished, this, [this] {
        Q_EMIT queueRunFinished();
        updateState();
    });
}

TransferSession::~TransferSession()
{
    if (d->idleCheck)
        d->clock.cancel(d->idleCheck);
    // Receivers first (their temporary files go), then the commit worker
    // finishes what it was handed, then the sender and the queue.
    d->incoming.clear();
    d->retiring.clear();
}

// A receiver's reports reach the front end when it is the one on show;
// files received and problems always do.
void TransferSession::wireReceiver(FileReceiver *receiver)
{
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
    connect(receiver, &FileReceiver::fileReceived, this, [this, settle](const QString &path) {
        Q_EMIT fileReceived(path);
        settle();
    });
    connect(receiver, &FileReceiver::receiveFailed, this, [this, settle](const QString &reason) {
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
    d->order.removeAll(link);
    if (link == d->destination)
        setDestination(d->order.isEmpty() ? nullptr : d->order.last(), Resume::RestartFile);
    auto it = d->incoming.find(link);
    if (it == d->incoming.end())
        return;
    std::unique_ptr<FileReceiver> receiver = std::move(it->second.receiver);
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
        FileReceiver *const raw = receiver.get();
        d->retiring[raw] = std::move(receiver);
    }
    updateState();
}

void TransferSession::setDestination(TransferLink *link, Resume resume)
{
    if (link == d->destination)
        return;
    d->destination = link;
    d->sender.setLink(link);
    Q_EMIT destinationChanged(link);
    if (!link) {
        updateState();
        return;
    }
    if (resume == Resume::RestartFile && d->sender.isSendingFile())
        d->sender.restartCurrentFile();
    if (d->runHoldsUnits)
        Q_EMIT lockChanged(true);
    // Entries queued while there was no connection go out now.
    if (!d->sender.isQueueActive() && d->queue.count() > 0)
        d->sender.startQueueRun();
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
        entry.receiver = std::make_unique<FileReceiver>(d->commits);
        entry.receiver->setSaveDirectory(d->saveDirectory);
        wireReceiver(entry.receiver.get());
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
            FileReceiver *receiver = entry.second.receiver.get();
            if (receiver && receiver->isReceiving() && now - entry.second.lastArrivalMs >= ReceiveIdleLimitMs) {
                receiver->abandon(QCoreApplication::translate("zelvo::TransferSession", IdleGiveUp));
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
    const QList<QueueEntry> entries = DropExpander::expand(paths, problems);
    for (const QueueEntry &entry : entries)
        d->queue.append(entry.name, entry.path);
    // A run sends its messages at once: it starts only over a connection.
    if (!entries.isEmpty() && isConnected())
        d->sender.startQueueRun();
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
    return d->sender.isQueueActive();
}

bool TransferSession::isCommitting() const
{
    return d->commits.pending() > 0;
}

bool TransferSession::waitForCommits(int timeoutMs)
{
    return d->commits.waitForAll(timeoutMs);
}

bool TransferSession::isSendingFile() const
{
    return d->sender.isSendingFile();
}

void TransferSession::updateState()
{
    const bool sending = d->sender.isQueueActive();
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
