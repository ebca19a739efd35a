#pragma once

#include <memory>

#include "TransferActivity.h"

namespace zelvo {

class Clock;
class SendQueue;
class StorageWorker;
class TickTimer;
class TransferLink;

// Works off the send queue: for each head entry it sends the name message,
// pauses 100 ms, sends the size message, pauses 100 ms, then one data chunk
// of 102400 bytes per 200 ms chunk tick, and after the last chunk pauses
// 500 ms, sends the end message, removes the head and pauses 500 ms before
// the queue tick takes the next entry.  Pauses never block the event loop.
//
// A file from a dropped folder goes under its flat name (the queue's
// flatName): this wire keeps no folders.  So does a file whose name holds
// "\", which this wire's receivers take for a folder.
//
// Files are opened read-only and read by storage, a little ahead of the
// chunks: a chunk waits for the disk, as a read of its own would, only when
// storage has fallen behind (a chunk tick that found nothing after 10 s
// sends nothing).  An entry that cannot be sent (empty name, a
// name GBK cannot hold, a missing or unreadable path, a folder) is removed
// from the queue with a report and nothing goes on the wire for it.  A chunk
// tick sends nothing while more than one chunk still waits in the link, and
// the end message waits until the link has handed every byte on.  Without a
// link (no connection) chunk ticks send nothing and the file waits, its end
// message too.
// Storage, the timers and the clock must outlive the sender.
class FileSender : public TransferActivity {
    Q_OBJECT
public:
    // queueTimer is the 100 ms queue tick, chunkTimer the 200 ms chunk tick.
    FileSender(StorageWorker &storage, SendQueue &queue, TickTimer &queueTimer, TickTimer &chunkTimer, Clock &clock,
               QObject *parent = nullptr);
    ~FileSender() override;

    // The connection sends go to; nullptr while there is none.  The link
    // must outlive its use here (set another one or nullptr first).
    void setLink(TransferLink *link);

    // Called after entries were appended: starts a queue run unless one is
    // going on.
    void startQueueRun();
    // A queue run is going on (from its start until the queue tick finds
    // the queue empty).
    bool isQueueActive() const;
    // Ends a queue run that waits for its next queue tick (no file under
    // way, no pause after one), without a report, for another sender to
    // take the queue; with the queue empty it ends as at that tick (units
    // released, queueRunFinished).  False when the run is in another phase
    // or none.
    bool yieldRun();

    // While held, no file begins: a run waiting for its queue tick stands
    // back at once, one in the pause after a file at its next tick (as
    // yieldRun(); the queue keeps its entries), and a file that would go
    // again from its start (restartCurrentFile()) is put back at the head
    // of the queue.  A file under way goes on.  Off by default.
    void setHeld(bool held);

    // A file whose connection was lost before its end message went out is
    // sent again from its start on the new connection: what was scheduled
    // for it is cancelled, and it goes out as a new file (name message,
    // 100 ms, size message with the file's size taken again, 100 ms,
    // chunks).  Nothing happens when no file is under way (idle, waiting
    // for the queue tick, or in the pause after an end message).
    void restartCurrentFile();
    // A file has been announced and its end message is not yet sent.
    bool isSendingFile() const;

    // Fast pace: chunks back to back with a bounded amount in flight
    // instead of one per chunk tick.  Off by default.
    void setFastPace(bool fast);

Q_SIGNALS:
    // The first file of a drop to go under its flat name has started: that
    // drop's folders are not kept.  Once per drop.
    void foldersFlattened();
    // The first file of a drop whose own name held "\" has started under
    // its flat name.  Once per drop.
    void backslashesReplaced();
    // The end message of a file has been sent (name is the name it went
    // under).
    void fileSent(const QString &name);
    // An entry was skipped without sending anything; text says why.
    void entrySkipped(const QString &name, const QString &reason);
    // A file's size changed while it was sent, so the receiver will not
    // keep it; text says so.
    void fileChanged(const QString &name, const QString &reason);
    // The queue tick found the queue empty and ended the run.
    void queueRunFinished();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zelvo
