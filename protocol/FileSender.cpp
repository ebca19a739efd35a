#include "FileSender.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "Clock.h"
#include "GbkCodec.h"
#include "SendQueue.h"
#include "TickTimer.h"
#include "TransferLink.h"
#include "TransferMessages.h"
#include "TransferState.h"
#include "TransferView.h"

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

const QString SendingCaption = QStringLiteral("正在发送文件：\r\n");

} // namespace

struct FileSender::Private {
    FileSender *q;
    TransferState &state;
    TransferView &view;
    TransferLink &link;
    SendQueue &queue;
    TickTimer &queueTimer;
    TickTimer &chunkTimer;
    Clock &clock;

    // Where the head file is: its name and size messages with their pauses,
    // its chunks, or the steps up to its end message.
    enum class Phase { None, Announcing, Streaming, Finishing };

    QFile file;
    QByteArray wireName; // the head file's name in GBK, for its name message
    Phase phase = Phase::None;
    bool fastPace = false;
    bool fastFile = false; // the current file streams at fast pace
    qint64 lastProgressMs = 0;
    int lastShownPercent = -1;
    std::set<int> scheduled; // clock callbacks not yet run
    std::set<int> fileSteps; // those of them that announce or stream the head file

    Private(FileSender *owner, TransferState &st, TransferView &v, TransferLink &l, SendQueue &qu,
            TickTimer &qt, TickTimer &ct, Clock &c)
        : q(owner), state(st), view(v), link(l), queue(qu), queueTimer(qt), chunkTimer(ct), clock(c)
    {
    }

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
        state.queueActive = false;
        queueTimer.setInterval(0);
        view.setTransferStatus(QString());
        view.setTransferButtonsEnabled(true);
        Q_EMIT q->queueRunFinished();
    }

    // Removes the head without sending anything for it.  The queue tick
    // keeps running and takes the next entry at its next tick.
    void skipHead(const QString &name, const QString &reason)
    {
        queue.removeHead();
        view.reportProblem(reason);
        Q_EMIT q->entrySkipped(name, reason);
    }

    // Opens the head entry read-only; an empty text when it worked,
    // otherwise why not.
    QString openHead(const QString &path)
    {
        const QFileInfo info(path);
        if (path.isEmpty() || !info.exists())
            return QStringLiteral("找不到文件，已跳过：") + path;
        if (!info.isFile())
            return QStringLiteral("不是普通文件，已跳过：") + path;
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("无法打开文件，已跳过：") + path + QStringLiteral("（") + file.errorString()
                   + QStringLiteral("）");
        return QString();
    }

    void queueTick()
    {
        if (queue.count() == 0) {
            endRun();
            return;
        }
        const QString name = queue.name(0);
        if (name.isEmpty()) {
            skipHead(name, QStringLiteral("队列中的文件名为空，已跳过：") + queue.path(0));
            return;
        }
        const std::optional<QByteArray> encoded = GbkCodec::encode(name);
        if (!encoded) {
            skipHead(name, QStringLiteral("文件名含有无法用 GBK 表示的字符，已跳过：") + name);
            return;
        }
        const QString reason = openHead(queue.path(0));
        if (!reason.isEmpty()) {
            skipHead(name, reason);
            return;
        }
        queueTimer.setInterval(0);
        wireName = *encoded;
        startHeadFile();
        view.setTransferStatus(SendingCaption + name);
        view.setTransferButtonsEnabled(false);
    }

    void startHeadFile()
    {
        phase = Phase::Announcing;
        state.sendSize = file.size();
        state.sentChunks = 0;
        link.send(TransferMessages::nameMessage(wireName));
        fileStep(AnnouncePauseMs, [this]() {
            link.send(TransferMessages::sizeMessage(state.sendSize));
            fileStep(AnnouncePauseMs, [this]() { startStreaming(); });
        });
    }

    void startStreaming()
    {
        phase = Phase::Streaming;
        state.sentChunks = 0;
        fastFile = fastPace;
        lastShownPercent = -1;
        lastProgressMs = clock.nowMs();
        if (fastFile)
            fileStep(0, [this]() { pump(); });
        else
            chunkTimer.setInterval(ChunkTickMs);
    }

    int percentDone() const
    {
        if (state.sendSize <= 0)
            return 100; // the file grew after it was announced as empty
        const double sent = double(state.sentChunks) * double(ChunkSize);
        const double done = std::min(sent, double(state.sendSize)) / double(state.sendSize) * 100.0;
        return int(std::trunc(done));
    }

    void showProgress()
    {
        lastShownPercent = percentDone();
        lastProgressMs = clock.nowMs();
        view.setProgress(lastShownPercent);
    }

    void chunkTick()
    {
        if (!state.connected)
            return;
        // More than a chunk still waiting in the program's buffer: the peer
        // reads slowly.  This tick neither reads nor counts.
        if (link.bytesPending() > ChunkSize)
            return;
        ++state.sentChunks;
        const QByteArray chunk = file.read(ChunkSize);
        if (chunk.isEmpty()) {
            chunkTimer.setInterval(0);
            finishFile();
            return;
        }
        link.send(chunk);
        showProgress();
    }

    // Fast pace: chunks back to back while the program's buffer has room.
    void pump()
    {
        if (!state.connected) {
            fileStep(FastPausedPollMs, [this]() { pump(); });
            return;
        }
        for (int n = 0; n < FastChunksPerTurn && link.bytesPending() < FastInFlight; ++n) {
            const QByteArray chunk = file.read(ChunkSize);
            if (chunk.isEmpty()) {
                if (lastShownPercent != percentDone())
                    showProgress();
                finishFile();
                return;
            }
            ++state.sentChunks;
            link.send(chunk);
        }
        if (clock.nowMs() - lastProgressMs >= FastProgressEveryMs)
            showProgress();
        fileStep(link.bytesPending() < FastInFlight ? 0 : FastFullPollMs, [this]() { pump(); });
    }

    bool drained() const
    {
        if (link.bytesPending() != 0)
            return false;
        // At fast pace the kernel may still hold much of the file; the end
        // message must not follow it so closely that the two arrive joined.
        return !fastFile || link.kernelPending() == 0;
    }

    // Runs fn once every byte of the file has left the program (and at fast
    // pace the kernel too).  A lost connection ends the wait: what is left
    // in its buffers will never leave.
    void whenDrained(std::function<void()> fn)
    {
        if (drained() || !state.connected) {
            fn();
            return;
        }
        after(DrainPollMs, [this, fn = std::move(fn)]() { whenDrained(fn); });
    }

    void finishFile()
    {
        phase = Phase::Finishing;
        file.close();
        whenDrained([this]() {
            after(EndPauseMs, [this]() {
                link.send(TransferMessages::endMessage());
                phase = Phase::None;
                view.resetProgress();
                const QString name = queue.name(0);
                queue.removeHead();
                Q_EMIT q->fileSent(name);
                after(EndPauseMs, [this]() { queueTimer.setInterval(QueueTickMs); });
            });
        });
    }

    // The head file goes out again from its first byte, exactly as a new
    // file: the receiver on a new connection has seen nothing of it.  Once
    // its end message is on the way it is left to finish.
    void restartHeadFile()
    {
        if (phase != Phase::Announcing && phase != Phase::Streaming)
            return;
        for (const int id : fileSteps) {
            clock.cancel(id);
            scheduled.erase(id);
        }
        fileSteps.clear();
        chunkTimer.setInterval(0);
        file.seek(0);
        view.resetProgress();
        startHeadFile();
    }
};

FileSender::FileSender(TransferState &state, TransferView &view, TransferLink &link, SendQueue &queue,
                       TickTimer &queueTimer, TickTimer &chunkTimer, Clock &clock, QObject *parent)
    : QObject(parent), d(new Private(this, state, view, link, queue, queueTimer, chunkTimer, clock))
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
    delete d;
}

void FileSender::startQueueRun()
{
    if (d->state.queueActive)
        return;
    d->state.queueActive = true;
    d->queueTimer.setInterval(QueueTickMs);
}

void FileSender::setFastPace(bool fast)
{
    d->fastPace = fast;
}

bool FileSender::fastPace() const
{
    return d->fastPace;
}

void FileSender::restartCurrentFile()
{
    d->restartHeadFile();
}

bool FileSender::isSendingFile() const
{
    return d->phase != Private::Phase::None;
}

} // namespace zelvo
