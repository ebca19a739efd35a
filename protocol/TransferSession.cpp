#include "TransferSession.h"

#include "DropExpander.h"
#include "FileReceiver.h"
#include "FileSender.h"
#include "SendQueueModel.h"
#include "TransferLink.h"

namespace zelvo {

struct TransferSession::Private {
    SendQueueModel queue;
    FileSender sender;
    FileReceiver receiver;
    TransferLink *link = nullptr;
    State state = State::WaitingForPeer;
    // The queue run holds the units: from the start of its first file until
    // it ends, whatever the other direction did to them meanwhile.
    bool runHoldsUnits = false;

    Private(Clock &clock, TickTimer &queueTimer, TickTimer &chunkTimer)
        : sender(queue, queueTimer, chunkTimer, clock)
    {
    }
};

TransferSession::TransferSession(Clock &clock, TickTimer &queueTimer, TickTimer &chunkTimer, QObject *parent)
    : QObject(parent), d(new Private(clock, queueTimer, chunkTimer))
{
    qRegisterMetaType<TransferProgress>();
    const auto wire = [this](TransferActivity *activity, TransferDirection direction) {
        connect(activity, &TransferActivity::fileStarted, this, [this, direction](const QString &name) {
            Q_EMIT transferStarted(direction, name);
            updateState();
        });
        connect(activity, &TransferActivity::progressChanged, this, &TransferSession::progressChanged);
        connect(activity, &TransferActivity::progressReset, this,
                [this, direction] { Q_EMIT progressReset(direction); });
        connect(activity, &TransferActivity::statusCleared, this, [this, direction] {
            Q_EMIT statusCleared(direction);
            updateState();
        });
        connect(activity, &TransferActivity::unitsLocked, this, &TransferSession::lockChanged);
    };
    connect(&d->sender, &TransferActivity::unitsLocked, this, [this](bool locked) { d->runHoldsUnits = locked; });
    wire(&d->sender, TransferDirection::Send);
    wire(&d->receiver, TransferDirection::Receive);

    connect(&d->sender, &FileSender::fileSent, this, &TransferSession::fileSent);
    connect(&d->sender, &FileSender::entrySkipped, this, [this](const QString &name, const QString &reason) {
        Q_EMIT problem(reason);
        Q_EMIT entrySkipped(name, reason);
    });
    connect(&d->sender, &FileSender::queueRunFinished, this, [this] {
        Q_EMIT queueRunFinished();
        updateState();
    });
    connect(&d->receiver, &FileReceiver::fileReceived, this, [this](const QString &path) {
        Q_EMIT fileReceived(path);
        updateState();
    });
    connect(&d->receiver, &FileReceiver::receiveFailed, this, [this](const QString &reason) {
        Q_EMIT problem(reason);
        updateState();
    });
}

// The sender and the receiver go before the queue they work on.
TransferSession::~TransferSession()
{
    delete d;
}

SendQueueModel &TransferSession::queue()
{
    return d->queue;
}

FileSender &TransferSession::sender()
{
    return d->sender;
}

FileReceiver &TransferSession::receiver()
{
    return d->receiver;
}

void TransferSession::setSaveDirectory(const QString &folder)
{
    d->receiver.setSaveDirectory(folder);
}

QString TransferSession::saveDirectory() const
{
    return d->receiver.saveDirectory();
}

void TransferSession::setFastPace(bool fast)
{
    d->sender.setFastPace(fast);
}

void TransferSession::attach(TransferLink *link, Resume resume)
{
    d->link = link;
    d->sender.setLink(link);
    // Arrivals may now come from another peer: it starts over with a name
    // message.
    d->receiver.connectionChanged();
    // A file cut off by a lost connection goes out again from its start:
    // the peer has seen nothing of it on this connection and would discard
    // the rest coming without its name.
    if (resume == Resume::RestartFile && d->sender.isSendingFile())
        d->sender.restartCurrentFile();
    if (d->runHoldsUnits)
        Q_EMIT lockChanged(true);
    // Entries queued while there was no connection go out now.
    if (!d->sender.isQueueActive() && d->queue.count() > 0)
        d->sender.startQueueRun();
    updateState();
}

void TransferSession::detach(OnLoss onLoss, const QString &reason)
{
    d->link = nullptr;
    d->sender.setLink(nullptr);
    d->receiver.connectionChanged();
    if (onLoss == OnLoss::AbandonReceive && d->receiver.isReceiving()) {
        d->receiver.abandon(reason);
        // The queue run still holds the units until it ends.
        if (d->runHoldsUnits)
            Q_EMIT lockChanged(true);
    }
    updateState();
}

void TransferSession::handleArrival(const QByteArray &arrival)
{
    d->receiver.handleArrival(arrival);
    updateState();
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
    return d->link != nullptr;
}

bool TransferSession::isReceiving() const
{
    return d->receiver.isReceiving();
}

bool TransferSession::isQueueActive() const
{
    return d->sender.isQueueActive();
}

bool TransferSession::isSendingFile() const
{
    return d->sender.isSendingFile();
}

void TransferSession::updateState()
{
    const bool sending = d->sender.isQueueActive();
    const bool receiving = d->receiver.isReceiving();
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
