#include "LaneReceiver.h"

#include <QCoreApplication>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <memory>

#include "ContentHash.h"
#include "LaneFrameWriter.h"
#include "LaneLink.h"
#include "ReceivedAttributes.h"
#include "ReceivedName.h"
#include "SaveTarget.h"
#include "Sha256.h"
#include "StorageWorker.h"

namespace zelvo {

struct LaneReceiver::Private {
    LaneReceiver *q;
    StorageWorker &storage;
    LaneLink &laneLink;
    QString saveDirectory;
    // Nothing more is read or answered (the lane broke, closed or was cut).
    bool stopped = false;
    QByteArray peerKey;

    // The open file: from its header to its end frame (or its error frame).
    bool fileOpen = false;
    bool refused = false; // told to the peer and reported; its content is dropped
    quint32 id = 0;
    quint32 lastId = 0;
    QString name;
    qint64 size = 0;
    qint64 received = 0;
    // Fed with the content on storage's thread as it is written.
    std::shared_ptr<ContentHash> hash;
    std::unique_ptr<SaveTarget> target;
    bool resumed = false; // the open file goes on from content kept before
    QSet<quint64> pendingCommits;

    // A resume query that may find kept content: read back and hashed by
    // storage, then answered; the header that follows takes it over.
    struct Offer {
        quint64 serial = 0;
        lane::ResumeQuery query;
        std::unique_ptr<SaveTarget> target;
        std::shared_ptr<ContentHash> hash = std::make_shared<ContentHash>();
        qint64 held = 0;
        bool answered = false;
    };
    std::unique_ptr<Offer> offer;
    quint64 lastOffer = 0;

    Private(LaneReceiver *owner, StorageWorker &worker, LaneLink &l) : q(owner), storage(worker), laneLink(l) {}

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
        laneLink.send(LaneFrameWriter::error(notice));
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

    // The peer broke the lane's rules: the lane closes, and comes back to
    // lost() for this side's part.
    void broken(const QString &reason) { laneLink.breakLane(reason); }

    // The lane broke: the open file is discarded and the user told why.
    void lost(const QString &reason)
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
    }

    void showProgress()
    {
        Q_EMIT q->progressChanged(TransferProgress{TransferDirection::Receive, name, received, size,
                                                   TransferProgress::percentOf(received, size), resumed});
    }

    void fileHeaderRead(const lane::FileHeader &header)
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
        hash = std::make_shared<ContentHash>();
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
            target = SaveTarget::open(saveDirectory, parts, storage, &why, keptTag(parts, size, header.mtimeMs));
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

    void dataRead(quint32 dataId, QByteArrayView content, const QByteArray &arrival)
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
        QString why;
        if (!target->write(content, arrival, &why, [hash = hash](QByteArrayView bytes) { hash->add(bytes); }))
            return refuse(why, lane::Code::WriteFailed);
        q->holdWhileBehind(*target);
        showProgress();
    }

    void endRead(const lane::End &end)
    {
        if (stopped)
            return;
        if (!fileOpen || end.id != id)
            return broken(tr("收到的结束帧没有对应的文件"));
        if (received != size)
            return broken(tr("文件不完整（收到 %1 字节，应为 %2 字节）：").arg(received).arg(size) + name);
        if (!refused)
            commit(end.hash);
        closeFile();
    }

    // Hands the whole content on to storage, which checks it against the
    // end frame's hash once it is written and puts it in place under its
    // final name once its data is on disk.
    void commit(const QByteArray &expected)
    {
        const quint32 fileId = id;
        const QString mismatch = tr("文件内容的校验值不符，已丢弃：") + name;
        const auto check = [hash = hash, expected] { return hash->finish() == expected; };
        const quint64 commitId = target->putInPlace(q, [this, fileId, mismatch](const SaveTarget::Outcome &done) {
            pendingCommits.remove(done.id);
            const QString failure = done.rejected ? mismatch : done.failure;
            const lane::Code code = done.rejected ? lane::Code::HashMismatch : lane::Code::WriteFailed;
            // The peer counts the file as sent only on its receipt, and
            // gives it up on an error frame.  A lane that has stopped
            // (its link may be gone) answers nothing: the peer sends the
            // file again over its next connection.
            if (!stopped) {
                if (failure.isEmpty())
                    laneLink.send(LaneFrameWriter::receipt(lane::Receipt{fileId}));
                else
                    laneLink.send(LaneFrameWriter::error(lane::Notice{fileId, quint16(code), failure}));
            }
            if (failure.isEmpty())
                Q_EMIT q->fileReceived(done.finalPath);
            else
                report(failure);
        }, check);
        pendingCommits.insert(commitId);
        target.reset();
    }

    void resumeQueryRead(const lane::ResumeQuery &query)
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
        found->serial = ++lastOffer;
        found->query = query;
        QString why;
        const QStringList parts = ReceivedName::components(query.path, &why);
        const QByteArray tag = parts.isEmpty() ? QByteArray() : keptTag(parts, query.size, query.mtimeMs);
        if (!tag.isEmpty())
            found->target = SaveTarget::open(saveDirectory, parts, storage, &why, tag);
        if (found->target
            && found->target->takeKept(query.size, [hash = found->hash](QByteArrayView bytes) { hash->add(bytes); }, q,
                                       [this, serial = found->serial](qint64 held) { heldRead(serial, held); })) {
            offer = std::move(found);
            return;
        }
        // Nothing held: the header that follows opens the file afresh.
        laneLink.send(LaneFrameWriter::resumeAnswer(lane::ResumeAnswer{query.id, 0}));
    }

    // Storage has taken the kept content over and hashed it (held bytes;
    // 0: there was none, or it could not be read): the query is answered.
    void heldRead(quint64 serial, qint64 held)
    {
        if (!offer || offer->serial != serial || stopped)
            return; // dropped meanwhile
        if (held == 0) {
            const quint32 queryId = offer->query.id;
            offer.reset();
            laneLink.send(LaneFrameWriter::resumeAnswer(lane::ResumeAnswer{queryId, 0}));
            return;
        }
        offer->held = held;
        offer->answered = true;
        laneLink.send(LaneFrameWriter::resumeAnswer(lane::ResumeAnswer{offer->query.id, held}));
    }

    // The sender gave up the file it was sending.
    void senderGaveUp(const lane::Notice &notice)
    {
        if (stopped)
            return;
        if (!fileOpen || notice.id != id)
            return;
        if (!refused)
            report(tr("发送方无法读取这个文件，未接收：") + name);
        closeFile();
    }

    void closeRead()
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
    }
};

LaneReceiver::LaneReceiver(StorageWorker &storage, LaneLink &lane, QObject *parent)
    : ReceiveActivity(parent), d(std::make_unique<Private>(this, storage, lane))
{
}

LaneReceiver::~LaneReceiver() = default; // an open file's temporary file goes with its target

void LaneReceiver::setPeerKey(const QByteArray &key)
{
    d->peerKey = key;
}

void LaneReceiver::setSaveDirectory(const QString &folder)
{
    d->saveDirectory = folder;
}

void LaneReceiver::handleArrival(const QByteArray &arrival)
{
    d->laneLink.handleArrival(arrival);
}

void LaneReceiver::takeHeader(const lane::FileHeader &header)
{
    d->fileHeaderRead(header);
}

void LaneReceiver::takeData(quint32 id, QByteArrayView content, const QByteArray &arrival)
{
    d->dataRead(id, content, arrival);
}

void LaneReceiver::takeEnd(const lane::End &end)
{
    d->endRead(end);
}

void LaneReceiver::takeResumeQuery(const lane::ResumeQuery &query)
{
    d->resumeQueryRead(query);
}

void LaneReceiver::takeSenderGaveUp(const lane::Notice &notice)
{
    d->senderGaveUp(notice);
}

void LaneReceiver::laneLost(const QString &reason)
{
    d->lost(reason);
}

void LaneReceiver::peerClosed()
{
    d->closeRead();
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

void LaneReceiver::abandon(const QString &cutOffText)
{
    d->stopped = true;
    // Its lane reads nothing more either.
    d->laneLink.stop();
    d->cutOff();
    if (!d->fileOpen)
        return;
    if (!d->refused)
        d->report(cutOffText + d->name);
    d->closeFile();
}

} // namespace zelvo
