#include "FileSender.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <set>

#include "Clock.h"
#include "ClockAlarm.h"
#include "GbkCodec.h"
#include "ReadAhead.h"
#include "SendQueue.h"
#include "StorageWorker.h"
#include "TickTimer.h"
#include "TransferLink.h"
#include "TransferMessages.h"

namespace zelvo {

namespace {

constexpr int QueueTickMs = 100;
constexpr int ChunkTickMs = 200;
constexpr int AnnouncePauseMs = 100; // after the name and after the size message
constexpr int EndPauseMs = 500;      // before the end message and after it
constexpr int DrainPollMs = 5;       // how often a drain wait looks again
constexpr qint64 ChunkSize = TransferMessages::ChunkSize;
// Fast pace keeps at most about this much in the program's send buffer.
constexpr qint64 FastInFlight = 1024 * 1024;
constexpr int FastFullPollMs = 2;        // buffer full: look again this soon
constexpr int FastPausedPollMs = 50;     // no connection: look again this soon
constexpr int FastChunksPerTurn = 16;    // then let the event loop run
constexpr qint64 FastProgressEveryMs = 100;
// Read ahead of the chunks; how long a chunk waits for a disk that fell
// behind before its tick gives up.
constexpr qint64 ReadAheadBytes = 2 * 1024 * 1024;
constexpr int ReadWaitMs = 10000;

} // namespace

struct FileSender::Private {
    FileSender *q;
    StorageWorker &storage;
    TransferLink *link = nullptr;
    SendQueue &queue;
    TickTimer &queueTimer;
    TickTimer &chunkTimer;
    Clock &clock;

    // Where a queue run is: no run, the queue tick looking for the head,
    // the head file's name and size messages with their pauses, its chunks,
    // the steps up to its end message, or the pause after it.
    enum class Phase { Idle, Looking, Announcing, Streaming, Finishing, Resting };

    QFile file; // open from the queue tick that takes it until its end message
    std::unique_ptr<ReadAhead> reader; // its content from its first byte
    QByteArray wireName; // the head file's name in GBK, for its name message
    QString headName;    // the name the head file goes under
    qint64 flattenedDrop = -1; // the drop whose folders were last said to be left
    qint64 backslashDrop = -1; // the drop whose names with "\" were last said to be changed
    Phase phase = Phase::Idle;
    qint64 sendSize = 0;   // size announced in the size message
    qint64 sentChunks = 0; // chunk ticks made for the current file
    bool fastPace = false;
    bool fastFile = false; // the current file streams at fast pace
    bool held = false;     // no file begins while set
    qint64 lastProgressMs = 0;
    int lastShownPercent = -1;
    std::set<int> scheduled; // clock callbacks not yet run
    std::set<int> fileSteps; // those of them that announce or stream the head file
    // Drives the fast pump: one alarm set again for every turn (tens of
    // thousands per file) rather than a new clock call each time.
    std::unique_ptr<ClockAlarm> pumpAlarm;
    // The chunk last taken from the reader: a fresh array each, which the
    // link may keep (QIODevice::write(const QByteArray &) stores a shallow
    // copy of chunks of 4 KiB or more until the kernel has taken them, and
    // a test link records what it is given).
    QByteArray chunk;

    Private(FileSender *owner, StorageWorker &st, SendQueue &qu, TickTimer &qt, TickTimer &ct, Clock &c)
        : q(owner), storage(st), queue(qu), queueTimer(qt), chunkTimer(ct), clock(c),
          pumpAlarm(c.makeAlarm([this]() { pump(); }))
    {
    }

    // The one place the run's phase changes.
    void setPhase(Phase next) { phase = next; }

    bool connected() const { return link != nullptr; }

    void send(const QByteArray &bytes)
    {
        if (link)
            link->send(bytes);
    }
    qint64 bytesPending() const { return link ? link->bytesPending() : 0; }
    qint64 kernelPending() const { return link ? link->kernelPending() : 0; }

    // A pause: fn runs ms from now from the event loop; the sender's
    // destructor cancels whatever has not run yet.
    int after(int ms, std::function<void()> fn)
    {
        auto id = std::make_shared<int>(0);
        *id = clock.callAfter(ms, [this, id, fn = std::move(fn)]() {
            scheduled.erase(*id);
            fileSteps.erase(*id);
            fn();
        });
        scheduled.insert(*id);
        return *id;
    }

    // A pause in announcing or streaming the head file, which a restart of
    // that file cancels.
    void fileStep(int ms, std::function<void()> fn) { fileSteps.insert(after(ms, std::move(fn))); }

    void endRun()
    {
        setPhase(Phase::Idle);
        queueTimer.setInterval(0);
        Q_EMIT q->statusCleared();
        Q_EMIT q->unitsLocked(false);
        Q_EMIT q->queueRunFinished();
    }

    // The run ends without a report, leaving the queue as it is, for a
    // later run (or another sender) to take it.
    void standBack()
    {
        setPhase(Phase::Idle);
        queueTimer.setInterval(0);
    }

    // Removes the head without sending anything for it.  The queue tick
    // keeps running and takes the next entry at its next tick.
    void skipHead(const QString &name, const QString &reason)
    {
        queue.removeHead();
        Q_EMIT q->entrySkipped(name, reason);
    }

    // Opens the head entry read-only; an empty text when it worked,
    // otherwise why not.
    QString openHead(const QString &path)
    {
        const QFileInfo info(path);
        if (path.isEmpty() || !info.exists())
            return FileSender::tr("找不到文件，已跳过：") + path;
        if (!info.isFile())
            return FileSender::tr("不是普通文件，已跳过：") + path;
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly))
            return FileSender::tr("无法打开文件，已跳过：%1（%2）").arg(path, file.errorString());
        return QString();
    }

    void queueTick()
    {
        if (queue.count() == 0) {
            endRun();
            return;
        }
        if (held) {
            standBack();
            return;
        }
        const QueueEntry head = queue.entry(0);
        const QString name = head.flatName.isEmpty() ? head.name : head.flatName;
        if (name.isEmpty()) {
            skipHead(name, FileSender::tr("队列中的文件名为空，已跳过：") + head.path);
            return;
        }
        const std::optional<QByteArray> encoded = GbkCodec::encode(name);
        if (!encoded) {
            skipHead(name, FileSender::tr("文件名含有无法用 GBK 表示的字符，已跳过：") + name);
            return;
        }
        const QString reason = openHead(head.path);
        if (!reason.isEmpty()) {
            skipHead(name, reason);
            return;
        }
        queueTimer.setInterval(0);
        wireName = *encoded;
        headName = name;
        const int flattening = head.flatName.isEmpty() ? 0 : head.flattening;
        if ((flattening & QueueEntry::FromFolder) && head.drop != flattenedDrop) {
            flattenedDrop = head.drop;
            Q_EMIT q->foldersFlattened();
        }
        if ((flattening & QueueEntry::BackslashInName) && head.drop != backslashDrop) {
            backslashDrop = head.drop;
            Q_EMIT q->backslashesReplaced();
        }
        startHeadFile();
        Q_EMIT q->fileStarted(name);
        Q_EMIT q->unitsLocked(true);
    }

    void startHeadFile()
    {
        setPhase(Phase::Announcing);
        sendSize = file.size();
        sentChunks = 0;
        // Read from its start by storage, through a descriptor of its own.
        ReadAhead::Plan plan;
        plan.pieceBytes = ChunkSize;
        plan.aheadBytes = ReadAheadBytes;
        reader = storage.readAhead(::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0), plan, q, [this] {
            if (phase == Phase::Streaming && fastFile)
                pumpAlarm->start(0);
        });
        send(TransferMessages::nameMessage(wireName));
        fileStep(AnnouncePauseMs, [this]() {
            send(TransferMessages::sizeMessage(sendSize));
            fileStep(AnnouncePauseMs, [this]() { startStreaming(); });
        });
    }

    void startStreaming()
    {
        setPhase(Phase::Streaming);
        sentChunks = 0;
        fastFile = fastPace;
        lastShownPercent = -1;
        lastProgressMs = clock.nowMs();
        if (fastFile)
            pumpAlarm->start(0);
        else
            chunkTimer.setInterval(ChunkTickMs);
    }

    int percentDone() const { return TransferProgress::percentOf(bytesDone(), sendSize); }

    qint64 bytesDone() const { return std::min(sentChunks * ChunkSize, sendSize); }

    // The next chunk is read (or the file's end reached), waiting a little
    // for a disk that fell behind.
    bool chunkReady() const { return reader->ready() || reader->waitReady(ReadWaitMs); }

    // Takes the next chunk of the head file into `chunk`, once chunkReady();
    // false at its end (and on a read error, which ends the file the same
    // way).
    bool readChunk()
    {
        ReadAhead::Piece piece;
        if (!reader->take(&piece))
            return false;
        chunk = std::move(piece.bytes);
        return true;
    }

    void showProgress()
    {
        lastShownPercent = percentDone();
        lastProgressMs = clock.nowMs();
        Q_EMIT q->progressChanged(
            TransferProgress{TransferDirection::Send, headName, bytesDone(), sendSize, lastShownPercent});
    }

    void chunkTick()
    {
        if (!connected())
            return;
        // More than a chunk still waiting in the program's buffer: the peer
        // reads slowly; or the disk is that slow.  This tick neither reads
        // nor counts.
        if (bytesPending() > ChunkSize || !chunkReady())
            return;
        ++sentChunks;
        if (!readChunk()) {
            chunkTimer.setInterval(0);
            finishFile();
            return;
        }
        send(chunk);
        showProgress();
    }

    // Fast pace: chunks back to back while the program's buffer has room.
    void pump()
    {
        if (!connected()) {
            pumpAlarm->start(FastPausedPollMs);
            return;
        }
        for (int n = 0; n < FastChunksPerTurn && bytesPending() < FastInFlight; ++n) {
            // A disk behind: its next chunk starts the pump again.
            if (!chunkReady())
                return;
            if (!readChunk()) {
                if (lastShownPercent != percentDone())
                    showProgress();
                finishFile();
                return;
            }
            ++sentChunks;
            send(chunk);
        }
        if (clock.nowMs() - lastProgressMs >= FastProgressEveryMs)
            showProgress();
        pumpAlarm->start(bytesPending() < FastInFlight ? 0 : FastFullPollMs);
    }

    bool drained() const
    {
        if (bytesPending() != 0)
            return false;
        // At fast pace the kernel may still hold much of the file; the end
        // message must not follow it so closely that the two arrive joined.
        return !fastFile || kernelPending() == 0;
    }

    // Runs fn once every byte of the file has left the program (and at fast
    // pace the kernel too).  A lost connection ends the wait: what is left
    // in its buffers will never leave.
    void whenDrained(std::function<void()> fn)
    {
        if (drained() || !connected()) {
            fn();
            return;
        }
        fileStep(DrainPollMs, [this, fn = std::move(fn)]() { whenDrained(fn); });
    }

    // The end message follows the file's last byte after its pause.  Without
    // a connection it waits for one: sent into nothing it would count the
    // file as sent while no receiver has it.
    void endWhenDrained()
    {
        whenDrained([this]() {
            fileStep(EndPauseMs, [this]() {
                if (connected())
                    sendEnd();
                else
                    endWhenDrained();
            });
        });
    }

    void sendEnd()
    {
        reader.reset();
        file.close();
        send(TransferMessages::endMessage());
        setPhase(Phase::Resting);
        Q_EMIT q->progressReset();
        queue.removeHead();
        Q_EMIT q->fileSent(headName);
        after(EndPauseMs, [this]() {
            setPhase(Phase::Looking);
            queueTimer.setInterval(QueueTickMs);
        });
    }

    void finishFile()
    {
        setPhase(Phase::Finishing);
        // The receiver keeps a file only when exactly the announced size
        // came: one that changed while it was sent is told here too.
        const qint64 read = reader->taken();
        if (read != sendSize)
            Q_EMIT q->fileChanged(headName, FileSender::tr("文件在发送过程中大小改变（宣布 %1 字节，发送了 %2 字节）：")
                                                .arg(sendSize)
                                                .arg(read)
                                                + headName);
        // The file stays open until its end message is out: should its
        // connection go before that, it is sent again from its start.
        endWhenDrained();
    }

    // The head file goes out again from its first byte, exactly as a new
    // file: the receiver on a new connection has seen nothing of it.  So
    // until its end message is out, the message that tells a receiver to
    // keep the file.  While held it is put back instead and the run stands
    // back: the file begins anew with the next run.
    void restartHeadFile()
    {
        if (phase != Phase::Announcing && phase != Phase::Streaming && phase != Phase::Finishing)
            return;
        for (const int id : fileSteps) {
            clock.cancel(id);
            scheduled.erase(id);
        }
        fileSteps.clear();
        pumpAlarm->stop();
        chunkTimer.setInterval(0);
        Q_EMIT q->progressReset();
        if (held) {
            reader.reset();
            file.close();
            standBack();
            return;
        }
        startHeadFile();
    }
};

FileSender::FileSender(StorageWorker &storage, SendQueue &queue, TickTimer &queueTimer, TickTimer &chunkTimer,
                       Clock &clock, QObject *parent)
    : TransferActivity(parent), d(std::make_unique<Private>(this, storage, queue, queueTimer, chunkTimer, clock))
{
    queueTimer.setTickHandler([this]() { d->queueTick(); });
    chunkTimer.setTickHandler([this]() { d->chunkTick(); });
}

FileSender::~FileSender()
{
    for (const int id : d->scheduled)
        d->clock.cancel(id);
    d->queueTimer.setTickHandler({});
    d->chunkTimer.setTickHandler({});
}

void FileSender::setLink(TransferLink *link)
{
    d->link = link;
}

void FileSender::startQueueRun()
{
    if (d->phase != Private::Phase::Idle)
        return;
    d->setPhase(Private::Phase::Looking);
    d->queueTimer.setInterval(QueueTickMs);
}

bool FileSender::isQueueActive() const
{
    return d->phase != Private::Phase::Idle;
}

bool FileSender::yieldRun()
{
    if (d->phase != Private::Phase::Looking)
        return false;
    // With nothing left queued no other run would take over and end it:
    // it ends now, as at its next tick, and its units are released.
    if (d->queue.count() == 0)
        d->endRun();
    else
        d->standBack();
    return true;
}

void FileSender::setHeld(bool held)
{
    d->held = held;
    if (held)
        yieldRun(); // a run waiting for its tick stands back now
}

void FileSender::setFastPace(bool fast)
{
    d->fastPace = fast;
}

void FileSender::restartCurrentFile()
{
    d->restartHeadFile();
}

bool FileSender::isSendingFile() const
{
    using Phase = Private::Phase;
    return d->phase == Phase::Announcing || d->phase == Phase::Streaming || d->phase == Phase::Finishing;
}

} // namespace zelvo
