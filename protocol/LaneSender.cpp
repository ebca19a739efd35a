#include "LaneSender.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QMetaObject>
#include <QQueue>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "ContentHash.h"
#include "LaneFrameWriter.h"
#include "LaneLink.h"
#include "ReadAhead.h"
#include "SendQueue.h"
#include "StorageWorker.h"
#include "SystemErrorText.h"
#include "TransferLink.h"

namespace zelvo {

namespace {

// Ids of files left in flight when sends left this lane, kept for the
// newest ones only so memory does not grow with every change of
// destination.
constexpr int RememberedLeftBehind = 4096;
// Content read ahead of the frames sent.
constexpr qint64 ReadAheadBytes = 4 * 1024 * 1024;

// The queue name as the lane carries it: '/' between folders.
QString lanePath(const QString &queueName)
{
    QString path = queueName;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

} // namespace

struct LaneSender::Private {
    LaneSender *q;
    StorageWorker &storage;
    SendQueue &queue;
    LaneLink &lane;
    bool active = false;
    bool runActive = false;
    bool pumping = false;
    bool turnScheduled = false;
    bool resumable = false;
    bool askNext = false;
    quint32 nextId = 1;

    // The file being sent.
    struct Current {
        quint32 id = 0;
        QueueEntry entry; // as queued: what goes back to the queue to be sent again
        int fd = -1;      // open until its reader takes it
        std::unique_ptr<ReadAhead> reader; // from its header on: its frames, hashed on the way
        qint64 size = 0;
        qint64 done = 0;
        std::shared_ptr<ContentHash> hash = std::make_shared<ContentHash>();
        lane::FileHeader header;
        bool awaitingAnswer = false; // asked about, its header not yet sent
        qint64 heldByPeer = 0;       // read for the hash only, not sent

        ~Current()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };
    std::unique_ptr<Current> current;
    // The run so far: entries that have left the queue, and the bytes of
    // those that were sent (or begun).
    int runFilesDone = 0;
    qint64 runBytesEnded = 0;

    // Files whose end frame went out over the link and whose receipt (or
    // error frame) has not come: they are the queue's first entries, in
    // this order, and stay there until it comes.  Their queue entries only.
    struct InFlight {
        quint32 id = 0;
        QueueEntry entry;
        qint64 size = 0; // as sent, counted in runBytesEnded
    };
    QList<InFlight> inFlight;
    qint64 inFlightBytes = 0;
    // Files that were in flight when sends left this lane: their receipt
    // or error may still come and is let pass, but the files go again.
    QSet<quint32> leftBehind;
    QQueue<quint32> leftOrder;
    // The last progress reported in this run, told again as receipts come
    // while no file is being sent.
    TransferProgress lastProgress;

    Private(LaneSender *owner, StorageWorker &st, SendQueue &q_, LaneLink &l) : q(owner), storage(st), queue(q_), lane(l) {}

    // The queue index of the next file to begin (or the current one).
    int nextIndex() const { return int(inFlight.size()); }

    int inFlightIndex(quint32 id) const
    {
        for (qsizetype i = 0; i < inFlight.size(); ++i) {
            if (inFlight.at(i).id == id)
                return int(i);
        }
        return -1;
    }

    InFlight takeInFlight(int index)
    {
        InFlight file = inFlight.takeAt(index);
        inFlightBytes -= file.size;
        takeEntry(index);
        return file;
    }

    // Sends leave the lane: what is in flight on it goes again, from the
    // queue's head, wherever sends go next.
    void leaveInFlight()
    {
        for (const InFlight &file : std::as_const(inFlight)) {
            leftBehind.insert(file.id);
            leftOrder.enqueue(file.id);
        }
        while (leftOrder.size() > RememberedLeftBehind)
            leftBehind.remove(leftOrder.dequeue());
        runBytesEnded -= inFlightBytes;
        inFlightBytes = 0;
        inFlight.clear();
    }

    void finishRun()
    {
        runActive = false;
        lastProgress = TransferProgress();
        Q_EMIT q->statusCleared();
        Q_EMIT q->progressReset();
        Q_EMIT q->unitsLocked(false);
        Q_EMIT q->queueRunFinished();
    }

    // Opens the head entry and announces it; false when the entry was
    // skipped (it is removed and reported).
    bool begin()
    {
        const int at = nextIndex();
        const QueueEntry entry = queue.entry(at);
        const QString &name = entry.name;
        auto file = std::make_unique<Current>();
        if (!name.isEmpty())
            file->fd = ::open(QFile::encodeName(entry.path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const QString reason = QCoreApplication::translate("zelvo::LaneSender", "无法读取文件，已跳过：") + name;
            takeEntry(at);
            Q_EMIT q->entrySkipped(name, reason);
            return false;
        }
        file->id = nextId++;
        file->entry = entry;
        file->size = st.st_size;
        lane::FileHeader &header = file->header;
        header.id = file->id;
        header.path = lanePath(name);
        header.size = file->size;
        header.mtimeMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        header.permissions = quint32(st.st_mode & 07777);
        // A file going again after a wrong hash goes whole: what the peer
        // held was discarded, and asking again would only let a peer that
        // holds bad content offer it once more.
        const bool ask = resumable && entry.hashFailures == 0
            && (std::exchange(askNext, false) || file->size >= AskFromBytes);
        const QByteArray frame = ask ? LaneFrameWriter::resumeQuery({header.id, header.path, header.size, header.mtimeMs})
                                     : LaneFrameWriter::fileHeader(header);
        if (frame.isEmpty()) {
            const QString reason = QCoreApplication::translate("zelvo::LaneSender", "文件名无法通过连接发送，已跳过：") + name;
            takeEntry(at);
            Q_EMIT q->entrySkipped(name, reason);
            return false;
        }
        file->awaitingAnswer = ask;
        current = std::move(file);
        // Reading starts first: handing the frame on may drain the link
        // and pump the sender into this file at once.
        if (!ask)
            startReading();
        lane.send(frame);
        Q_EMIT q->fileStarted(name);
        showProgress();
        return true;
    }

    bool takeReceipt(quint32 id)
    {
        if (const int index = active ? inFlightIndex(id) : -1; index >= 0) {
            const InFlight file = takeInFlight(index);
            Q_EMIT q->fileSent(file.entry.name);
            reportRun();
            pump();
            return true;
        }
        // Else only a file that was in flight when sends left this lane:
        // not one never sent, not yet ended or already receipted.
        return leftBehind.remove(id);
    }

    bool takeAnswer(const lane::ResumeAnswer &answer)
    {
        if (!current || !current->awaitingAnswer || !active || answer.id != current->id
            || answer.held < 0 || answer.held > current->size)
            return false;
        current->awaitingAnswer = false;
        current->heldByPeer = answer.held;
        current->header.offset = answer.held;
        startReading(); // before the header, as in beginning a file
        lane.send(LaneFrameWriter::fileHeader(current->header));
        pump();
        return true;
    }

    // The current file's header is out: storage reads its content into
    // data frames, the bytes the peer holds for the hash only.
    void startReading()
    {
        Current &file = *current;
        ReadAhead::Plan plan;
        plan.pieceBytes = lane::MaxChunk;
        plan.aheadBytes = ReadAheadBytes;
        plan.endAt = file.size;
        plan.tapOnly = file.heldByPeer;
        plan.tap = [hash = file.hash](QByteArrayView bytes) { hash->add(bytes); };
        plan.shape = [id = file.id](qint64 want, const ReadAhead::Fill &fill) {
            return LaneFrameWriter::data(id, want, fill);
        };
        file.reader = storage.readAhead(std::exchange(file.fd, -1), plan, q, [this] { pump(); });
    }

    // The current file cannot be read to its announced size: the peer is
    // told to discard it.
    qint64 giveUpUnreadable()
    {
        Current &file = *current;
        lane::Notice notice;
        notice.id = file.id;
        notice.code = quint16(lane::Code::ReadFailed);
        const int error = file.reader ? file.reader->error() : 0;
        notice.reason = error != 0 ? SystemErrorText::describe(error) : QStringLiteral("end of file");
        const QByteArray frame = LaneFrameWriter::error(notice);
        lane.send(frame);
        const QString name = file.entry.name;
        dropCurrent();
        Q_EMIT q->fileFailed(name, QCoreApplication::translate("zelvo::LaneSender", "文件在发送时变短或无法读取，已放弃：") + name);
        return frame.size();
    }

    // An entry leaves the queue: one more file of the run is done.
    void takeEntry(int index)
    {
        queue.removeAt(index);
        ++runFilesDone;
    }

    // The current file's end frame is out: it stays in the queue, in
    // flight, until its receipt comes.
    void finishCurrent()
    {
        inFlight.append(InFlight{current->id, current->entry, current->done});
        inFlightBytes += current->done;
        runBytesEnded += current->done;
        current.reset();
    }

    // The current file is given up (unreadable, refused): it leaves the
    // queue.
    void dropCurrent()
    {
        runBytesEnded += current->done;
        current.reset();
        takeEntry(nextIndex());
    }

    void fillRun(TransferProgress &progress) const
    {
        progress.runFilesDone = runFilesDone;
        progress.runFilesQueued = runFilesDone + queue.count();
        progress.runBytesDone = runBytesEnded + (current ? current->done : 0);
        // The queue holds the files in flight and the current one at the
        // sizes their drops found.
        progress.runBytesTotal
            = std::max(progress.runBytesDone, runBytesEnded - inFlightBytes + queue.queuedBytes());
    }

    // The run moved on without the current file moving (a receipt came):
    // the last report is told again with the run as it is now.
    void reportRun()
    {
        if (current) {
            showProgress();
        } else if (runActive && lastProgress.hasRun()) {
            fillRun(lastProgress);
            Q_EMIT q->progressChanged(lastProgress);
        }
    }

    void showProgress()
    {
        TransferProgress progress{TransferDirection::Send, current->entry.name, current->done, current->size,
                                  TransferProgress::percentOf(current->done, current->size)};
        fillRun(progress);
        progress.resumed = current->heldByPeer > 0;
        lastProgress = progress;
        Q_EMIT q->progressChanged(progress);
    }

    // Sends the next piece of the current file: a data frame, or its end
    // frame once all its content is out.  Returns the bytes handed on; -1
    // while storage has not read the next piece yet (it calls pump() when
    // it has).
    qint64 sendPiece()
    {
        Current &file = *current;
        ReadAhead::Piece piece;
        if (file.done < file.size && !file.reader->take(&piece)) {
            if (!file.reader->ended())
                return -1;
            if (file.reader->taken() < file.size)
                return giveUpUnreadable(); // shorter than announced, or unreadable
        }
        file.done = file.reader->taken();
        if (piece.bytes.isEmpty()) {
            // All of it is read, and hashed.
            lane::End end;
            end.id = file.id;
            end.hash = file.hash->finish();
            const QByteArray frame = LaneFrameWriter::end(end);
            lane.send(frame);
            finishCurrent();
            return frame.size();
        }
        lane.send(piece.bytes);
        showProgress();
        return piece.bytes.size();
    }

    void pump()
    {
        if (!active || !runActive || pumping)
            return;
        pumping = true;
        qint64 thisTurn = 0;
        while (active && runActive && lane.link().bytesPending() < PendingBound) {
            if (thisTurn >= PendingBound) {
                // The rest in a later turn, so the event loop keeps going.
                if (!turnScheduled) {
                    turnScheduled = true;
                    QMetaObject::invokeMethod(q, [this] {
                        turnScheduled = false;
                        pump();
                    }, Qt::QueuedConnection);
                }
                break;
            }
            if (current && current->awaitingAnswer)
                break; // nothing goes until the answer
            if (!current) {
                if (queue.count() <= nextIndex()) {
                    // Nothing more to send; the run is over once every
                    // file in flight has its receipt.
                    if (inFlight.isEmpty())
                        finishRun();
                    break;
                }
                if (!begin() || current->awaitingAnswer)
                    continue;
            }
            const qint64 sent = sendPiece();
            if (sent < 0)
                break;
            thisTurn += sent;
        }
        pumping = false;
    }
};

LaneSender::LaneSender(StorageWorker &storage, SendQueue &queue, LaneLink &lane, QObject *parent)
    : TransferActivity(parent), d(std::make_unique<Private>(this, storage, queue, lane))
{
}

LaneSender::~LaneSender() = default;

void LaneSender::setActive(bool active)
{
    if (active == d->active)
        return;
    d->active = active;
    if (active)
        return;
    if (d->current) {
        // Sends leave this lane mid-file: the peer is told to give the file
        // up (as one this side could not read to its end), and it goes
        // again from its start wherever sends go next.
        lane::Notice notice;
        notice.id = d->current->id;
        notice.code = quint16(lane::Code::ReadFailed);
        notice.reason = QStringLiteral("sending moved elsewhere");
        d->lane.send(LaneFrameWriter::error(notice));
        d->current.reset();
    }
    d->leaveInFlight();
    if (d->runActive) {
        // The run ends here; what is left in the queue waits for a sender.
        d->runActive = false;
        Q_EMIT statusCleared();
        Q_EMIT progressReset();
        Q_EMIT unitsLocked(false);
    }
}

void LaneSender::startQueueRun()
{
    if (d->runActive || !d->active)
        return;
    d->runActive = true;
    d->runFilesDone = 0;
    d->runBytesEnded = 0;
    Q_EMIT unitsLocked(true);
    d->pump();
}

bool LaneSender::isQueueActive() const
{
    return d->runActive;
}

bool LaneSender::isSendingFile() const
{
    return d->current != nullptr;
}

void LaneSender::pump()
{
    d->pump();
}

void LaneSender::setResumable(bool resumable)
{
    d->resumable = resumable;
    if (!resumable)
        d->askNext = false;
}

void LaneSender::askBeforeNextFile()
{
    d->askNext = d->resumable;
}

bool LaneSender::takeReceipt(quint32 id)
{
    return d->takeReceipt(id);
}

bool LaneSender::takeAnswer(const lane::ResumeAnswer &answer)
{
    return d->takeAnswer(answer);
}

void LaneSender::peerRefused(quint32 id, quint16 code, const QString &reason)
{
    const QString shown = QCoreApplication::translate("zelvo::LaneSender", "对方未接收%1：%2");
    Private::InFlight file;
    const bool ours = d->active;
    if (ours && d->current && d->current->id == id) {
        file = Private::InFlight{id, d->current->entry, d->current->size};
        d->dropCurrent();
    } else if (const int index = ours ? d->inFlightIndex(id) : -1; index >= 0) {
        file = d->takeInFlight(index);
    } else {
        // A file left in flight when sends left this lane goes again
        // anyway; any other id is not one of this sender's files.
        d->leftBehind.remove(id);
        return;
    }
    if (code == quint16(lane::Code::HashMismatch)) {
        if (file.entry.hashFailures == 0) {
            // What arrived differs from what was read here (content the
            // peer held from an earlier try was not this file's start, or
            // a read or write went wrong on the way): the peer has
            // discarded all of it, and the file goes once more, whole,
            // behind what is queued now.  It is not done yet.
            QueueEntry again = file.entry;
            again.hashFailures = 1;
            d->queue.append(again);
            if (d->runActive) {
                --d->runFilesDone;
                d->pump();
            } else {
                startQueueRun();
            }
            return;
        }
        // A second wrong hash: sending it once more would only repeat the
        // round (a large file read whole each time), so it is given up and
        // the run goes on with the next file.
        Q_EMIT fileFailed(file.entry.name,
                          QCoreApplication::translate("zelvo::LaneSender", "文件两次发送后内容校验值仍不符，已放弃：")
                              + file.entry.name);
        d->reportRun();
        d->pump();
        return;
    }
    Q_EMIT fileFailed(file.entry.name, shown.arg(file.entry.name, reason));
    d->reportRun();
    d->pump();
}

} // namespace zelvo
