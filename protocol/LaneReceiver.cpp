#include "LaneReceiver.h"

#include <QCoreApplication>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <memory>

#include "CommitWorker.h"
#include "LaneFrameReader.h"
#include "LaneFrameWriter.h"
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
    bool stopped = false;

    // The open file: from its header to its end frame (or its error frame).
    bool fileOpen = false;
    bool refused = false; // told to the peer and reported; its content is dropped
    quint32 id = 0;
    quint32 lastId = 0;
    QString name;
    qint64 size = 0;
    qint64 received = 0;
    std::unique_ptr<Sha256> hash;
    std::unique_ptr<SaveTarget> target;
    QSet<quint64> pendingCommits;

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

    void closeFile()
    {
        target.reset();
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
            TransferProgress{TransferDirection::Receive, name, received, size, int(std::trunc(percent))});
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
        if (header.offset != 0)
            return broken(tr("文件从未约定的位置开始"));
        if (fileOpen)
            closeFile(); // the refused one: the peer moved on
        fileOpen = true;
        refused = false;
        id = lastId = header.id;
        name = header.path;
        size = header.size;
        received = 0;
        hash = std::make_unique<Sha256>();
        Q_EMIT q->unitsLocked(true);
        Q_EMIT q->fileStarted(name);

        QString why;
        const QStringList parts = ReceivedName::components(name, &why);
        if (parts.isEmpty())
            return refuse(tr("%1，不接收").arg(why), lane::Code::Refused);
        target = SaveTarget::open(saveDirectory, parts, commits, &why);
        if (!target)
            return refuse(why, lane::Code::Refused);
        why = target->checkFreeSpace(size, name);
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
        if (!target->write(content, &why))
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
            if (hash->finish() != end.sha256)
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
        const quint64 commitId = target->putInPlace(commits, q, [this](quint64 done, const QString &path, const QString &failure) {
            pendingCommits.remove(done);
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
        // Nothing is kept from cut-off files yet: every file comes whole.
        link.send(LaneFrameWriter::resumeAnswer(lane::ResumeAnswer{query.id, 0}));
    }

    void resumeAnswerRead(const lane::ResumeAnswer &) override
    {
        // This side never asks.
        broken(tr("收到未询问过的续传回答"));
    }

    void errorRead(const lane::Notice &notice) override
    {
        if (stopped)
            return;
        if (notice.code != quint16(lane::Code::ReadFailed)) {
            Q_EMIT q->peerRefused(notice.id, notice.reason);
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
        if (fileOpen) {
            if (!refused)
                report(tr("对方关闭了连接，已丢弃未收完的文件：") + name);
            closeFile();
        }
        Q_EMIT q->laneClosed(notice);
    }
};

LaneReceiver::LaneReceiver(CommitWorker &commits, TransferLink &link, QObject *parent)
    : ReceiveActivity(parent), d(std::make_unique<Private>(this, commits, link))
{
}

LaneReceiver::~LaneReceiver() = default; // an open file's temporary file goes with its target

void LaneReceiver::setSaveDirectory(const QString &folder)
{
    d->saveDirectory = folder;
}

void LaneReceiver::handleArrival(const QByteArray &arrival)
{
    if (d->stopped)
        return;
    if (!d->reader.read(arrival, *d))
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
    if (!d->fileOpen)
        return;
    if (!d->refused)
        d->report(cutOffText + d->name);
    d->closeFile();
}

} // namespace zelvo
