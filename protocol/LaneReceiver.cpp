#include "LaneReceiver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <memory>

#include "CommitWorker.h"
#include "ContentHash.h"
#include "LaneFrameReader.h"
#include "LaneFrameWriter.h"
#include "LaneSender.h"
#include "ReceivedAttributes.h"
#include "ReceivedName.h"
#include "SaveTarget.h"
#include "Sha256.h"
#include "TransferLink.h"

namespace zelvo {

struct LaneReceiver::Private : LaneFrameReader::Sink {
    LaneReceiver *q;
    CommitWorker &commits;
    TransferLink &link;
    QString saveDirectory;
    LaneFrameReader reader;
    // The arrival being read (shared): content read from it is handed to
    // the disk writer without a copy.
    QByteArray arrival;
    bool stopped = false;
    QByteArray peerKey;
    LaneSender *sender = nullptr;

    // The open file: from its header to its end frame (or its error frame).
    bool fileOpen = false;
    bool refused = false; // told to the peer and reported; its content is dropped
    quint32 id = 0;
    quint32 lastId = 0;
    QString name;
    qint64 size = 0;
    qint64 received = 0;
    std::unique_ptr<ContentHash> hash;
    std::unique_ptr<SaveTarget> target;
    bool resumed = false; // the open file goes on from content kept before
    QSet<quint64> pendingCommits;

    // A resume query that found kept content: read back and hashed, then
    // answered; the header that follows takes it over.
    struct Offer {
        lane::ResumeQuery query;
        std::unique_ptr<SaveTarget> target;
        std::unique_ptr<ContentHash> hash = std::make_unique<ContentHash>();
        qint64 held = 0;
        qint64 hashed = 0;
        bool answered = false;
    };
    std::unique_ptr<Offer> offer;
    QByteArray readBuffer;

    Private(LaneReceiver *owner, CommitWorker &worker, TransferLink &l) : q(owner), commits(worker), link(l) {}

    void report(const QString &text) { Q_EMIT q->receiveFailed(text); }

    // The open file is not taken: its temporary file goes, the peer is told
    // (it stops sending it) and the user too.
    void refuse(const QString &text, lane::Code code)
    {
        target.reset();
        refused = true;
        report(text);
        lane::Notice notice;
        notice.id = id;
        notice.code = quint16(code);
        notice.reason = text;
        link.send(LaneFrameWriter::error(notice));
    }

    // The tag kept content of this file from this peer goes by: names of
    // files are compared after their check, so "a\\b" and "a/b" are one.
    QByteArray keptTag(const QStringList &parts, qint64 fileSize, qint64 mtimeMs) const
    {
        if (peerKey.isEmpty())
            return QByteArray();
        QByteArray key = peerKey;
        key += '\0' + parts.join(QLatin1Char('/')).toUtf8() + '\0' + QByteArray::number(fileSize) + '\0'
            + QByteArray::number(mtimeMs);
        return Sha256::hexOf(key);
    }

    // A resume offer not taken: what it held is kept again for later.
    void dropOffer()
    {
        if (offer && offer->target)
            offer->target->keep();
        offer.reset();
    }

    // The lane ends in the middle of the open file: with the peer known,
    // what came of it is kept for a resume.  Whether it was.
    bool cutOff()
    {
        const bool kept = fileOpen && !refused && target && received > 0 && target->keep();
        dropOffer();
        return kept;
    }

    void closeFile()
    {
        target.reset();
        resumed = false;
        hash.reset();
        fileOpen = false;
        Q_EMIT q->statusCleared();
        Q_EMIT q->progressReset();
        Q_EMIT q->unitsLocked(false);
    }

    // The peer broke the lane's rules: nothing more is read from it.
    void broken(const QString &reason)
    {
        if (stopped)
            return;
        stopped = true;
        if (fileOpen) {
            if (!refused)
                report(tr("连接中断，已丢弃未收完的文件：") + name);
            closeFile();
        }
        dropOffer();
        report(tr("对方发来的数据有误，已断开：") + reason);
        lane::Notice notice;
        notice.code = quint16(lane::Code::BadFrame);
        notice.reason = reason;
        link.send(LaneFrameWriter::close(notice));
        Q_EMIT q->laneBroken(reason);
    }

    void showProgress()
    {
        const double percent = size > 0 ? double(received) / double(size) * 100.0 : 100.0;
        Q_EMIT q->progressChanged(
            TransferProgress{TransferDirection::Receive, name, received, size, int(std::trunc(percent)), resumed});
    }

    void helloRead(const lane::Hello &hello) override
    {
        if (!stopped)
            Q_EMIT q->helloReceived(hello);
    }

    void fileHeaderRead(const lane::FileHeader &header) override
    {
        if (stopped)
            return;
        if (fileOpen && !refused)
            return broken(tr("上一个文件还没有结束，新文件就开始了"));
        if (header.id <= lastId)
            return broken(tr("文件编号没有递增"));
        // A header is where a resume offer is taken, or left.
        const bool takesOffer = offer && offer->answered && header.id == offer->query.id && header.offset != 0;
        if (header.offset != 0
            && (!takesOffer || header.offset != offer->held || header.path != offer->query.path
                || header.size != offer->query.size || header.mtimeMs != offer->query.mtimeMs))
            return broken(tr("文件从未约定的位置开始"));
        std::unique_ptr<Offer> taken;
        if (takesOffer)
            taken = std::move(offer);
        dropOffer();
        if (fileOpen)
            closeFile(); // the refused one: the peer moved on
        fileOpen = true;
        refused = false;
        id = lastId = header.id;
        name = header.path;
        size = header.size;
        received = header.offset;
        resumed = taken != nullptr;
        hash = std::make_unique<ContentHash>();
        Q_EMIT q->unitsLocked(true);
        Q_EMIT q->fileStarted(name);

        QString why;
        const QStringList parts = ReceivedName::components(name, &why);
        if (parts.isEmpty())
            return refuse(tr("%1，不接收").arg(why), lane::Code::Refused);
        if (taken) {
            target = std::move(taken->target);
            hash = std::move(taken->hash);
        } else {
            target = SaveTarget::open(saveDirectory, parts, commits, &why, keptTag(parts, size, header.mtimeMs));
            if (!target)
                return refuse(why, lane::Code::Refused);
        }
        target->setTimeAndMode(ReceivedAttributes::timeMs(header.mtimeMs),
                               ReceivedAttributes::mode(header.permissions));
        why = target->checkFreeSpace(size - received, name);
        if (!why.isEmpty())
            return refuse(why, lane::Code::NoSpace);
        showProgress();
    }

    void dataRead(quint32 dataId, QByteArrayView content) override
    {
        if (stopped)
            return;
        if (!fileOpen || dataId != id)
            return broken(tr("收到的数据不属于正在接收的文件"));
        if (content.size() > size - received)
            return broken(tr("收到的数据多于文件大小：") + name);
        received += content.size();
        if (refused)
            return;
        hash->add(content);
        QString why;
        if (!target->write(content, arrival, &why))
            return refuse(why, lane::Code::WriteFailed);
        q->holdWhileBehind(*target);
        showProgress();
    }

    void endRead(const lane::End &end) override
    {
        if (stopped)
            return;
        if (!fileOpen || end.id != id)
            return broken(tr("收到的结束帧没有对应的文件"));
        if (received != size)
            return broken(tr("文件不完整（收到 %1 字节，应为 %2 字节）：").arg(received).arg(size) + name);
        if (!refused) {
            if (hash->finish() != end.hash)
                refuse(tr("文件内容的校验值不符，已丢弃：") + name, lane::Code::HashMismatch);
            else
                commit();
        }
        closeFile();
    }

    // Hands the whole, checked content to the commit worker, which puts it
    // in place under its final name once its data is on disk.
    void commit()
    {
        const quint32 fileId = id;
        const quint64 commitId = target->putInPlace(commits, q, [this, fileId](quint64 done, const QString &path,
                                                                            const QString &failure) {
            pendingCommits.remove(done);
            // The peer counts the file as sent only on its receipt, and
            // gives it up on an error frame.  A lane that has stopped
            // (its link may be gone) answers nothing: the peer sends the
            // file again over its next connection.
            if (!stopped) {
                if (failure.isEmpty())
                    link.send(LaneFrameWriter::receipt(lane::Receipt{fileId}));
                else
                    link.send(LaneFrameWriter::error(lane::Notice{fileId, quint16(lane::Code::WriteFailed), failure}));
            }
            if (failure.isEmpty())
                Q_EMIT q->fileReceived(path);
            else
                report(failure);
        });
        pendingCommits.insert(commitId);
        target.reset();
    }

    void resumeQueryRead(const lane::ResumeQuery &query) override
    {
        if (stopped)
            return;
        if (fileOpen && !refused)
            return broken(tr("上一个文件还没有结束，就询问了续传"));
        if (query.id <= lastId)
            return broken(tr("文件编号没有递增"));
        if (fileOpen)
            closeFile(); // the refused one: the peer moved on
        dropOffer();
        auto found = std::make_unique<Offer>();
        found->query = query;
        QString why;
        const QStringList parts = ReceivedName::components(query.path, &why);
        const QByteArray tag = parts.isEmpty() ? QByteArray() : keptTag(parts, query.size, query.mtimeMs);
        if (!tag.isEmpty())
            found->target = SaveTarget::open(saveDirectory, parts, commits, &why, tag);
        if (found->target)
            found->held = found->target->takeKept(query.size);
        if (found->held == 0) {
            // Nothing held: the header that follows opens the file afresh.
            link.send(LaneFrameWriter::resumeAnswer(lane::ResumeAnswer{query.id, 0}));
            return;
        }
        offer = std::move(found);
        hashHeld(offer.get());
    }

    // Reads back and hashes the held content of the offer, a bounded
    // amount per turn of the event loop; answers once all of it is read.
    void hashHeld(Offer *of)
    {
        if (offer.get() != of || stopped)
            return; // dropped meanwhile
        constexpr qint64 PerTurn = 8 * 1024 * 1024;
        readBuffer.resize(lane::MaxChunk);
        const qint64 turnEnd = std::min(of->held, of->hashed + PerTurn);
        while (of->hashed < turnEnd) {
            const qint64 got = of->target->readKept(of->hashed, readBuffer.data(),
                                                    std::min<qint64>(readBuffer.size(), turnEnd - of->hashed));
            if (got <= 0) {
                // Unreadable: discarded, and the file comes whole.
                const quint32 queryId = of->query.id;
                offer.reset();
                link.send(LaneFrameWriter::resumeAnswer(lane::ResumeAnswer{queryId, 0}));
                return;
            }
            of->hash->add(QByteArrayView(readBuffer.constData(), got));
            of->hashed += got;
        }
        if (of->hashed < of->held) {
            QMetaObject::invokeMethod(q, [this, of] { hashHeld(of); }, Qt::QueuedConnection);
            return;
        }
        of->answered = true;
        link.send(LaneFrameWriter::resumeAnswer(lane::ResumeAnswer{of->query.id, of->held}));
    }

    void resumeAnswerRead(const lane::ResumeAnswer &answer) override
    {
        if (stopped)
            return;
        if (!sender || !sender->takeAnswer(&link, answer))
            broken(tr("收到的续传回答不对应任何询问"));
    }

    void receiptRead(const lane::Receipt &receipt) override
    {
        if (stopped)
            return;
        if (!sender || !sender->takeReceipt(&link, receipt.id))
            broken(tr("收到的回执不对应任何已发送的文件"));
    }

    void errorRead(const lane::Notice &notice) override
    {
        if (stopped)
            return;
        if (notice.code != quint16(lane::Code::ReadFailed)) {
            if (sender)
                sender->peerRefused(&link, notice.id, notice.code, notice.reason);
            return;
        }
        // The sender gave up the file it was sending.
        if (!fileOpen || notice.id != id)
            return;
        if (!refused)
            report(tr("发送方无法读取这个文件，未接收：") + name);
        closeFile();
    }

    void closeRead(const lane::Notice &notice) override
    {
        if (stopped)
            return;
        stopped = true;
        const bool kept = cutOff();
        if (fileOpen && !refused)
            report((kept ? tr("对方关闭了连接，未收完的部分已保留，可续传：") : tr("对方关闭了连接，已丢弃未收完的文件："))
                   + name);
        if (fileOpen)
            closeFile();
        Q_EMIT q->laneClosed(notice);
    }
};

LaneReceiver::LaneReceiver(CommitWorker &commits, TransferLink &link, QObject *parent)
    : ReceiveActivity(parent), d(std::make_unique<Private>(this, commits, link))
{
}

LaneReceiver::~LaneReceiver() = default; // an open file's temporary file goes with its target

void LaneReceiver::setPeerKey(const QByteArray &key)
{
    d->peerKey = key;
}

void LaneReceiver::setSender(LaneSender *sender)
{
    d->sender = sender;
}

void LaneReceiver::setSaveDirectory(const QString &folder)
{
    d->saveDirectory = folder;
}

void LaneReceiver::handleArrival(const QByteArray &arrival)
{
    if (d->stopped)
        return;
    d->arrival = arrival;
    const bool read = d->reader.read(arrival, *d);
    d->arrival.clear();
    if (!read)
        d->broken(d->reader.errorString());
}

bool LaneReceiver::isReceiving() const
{
    return d->fileOpen;
}

QString LaneReceiver::receiveName() const
{
    return d->name;
}

qint64 LaneReceiver::expectedSize() const
{
    return d->size;
}

int LaneReceiver::pendingCommits() const
{
    return int(d->pendingCommits.size());
}

bool LaneReceiver::isStopped() const
{
    return d->stopped;
}

void LaneReceiver::abandon(const QString &cutOffText)
{
    d->stopped = true;
    d->cutOff();
    if (!d->fileOpen)
        return;
    if (!d->refused)
        d->report(cutOffText + d->name);
    d->closeFile();
}

} // namespace zelvo
