#include "FileReceiver.h"

#include <QCoreApplication>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "GbkCodec.h"
#include "LegacyWireReader.h"
#include "ReceivedName.h"
#include "SaveTarget.h"
#include "StorageWorker.h"

namespace zelvo {

struct FileReceiver::Private : LegacyWireReader::Sink {
    FileReceiver *q;
    StorageWorker &storage;
    QString saveDirectory;
    LegacyWireReader reader;
    // The arrival being read (shared): content read from it is handed to
    // the disk writer without a copy.
    QByteArray arrival;

    // No file; a file named but its size not yet told; its size told.
    enum class State { Idle, Named, Sized };

    State state = State::Idle;
    QString receiveName;                  // name from the last name message, local form
    qint64 expectedSize = 0;              // size from the last size message
    // Where the file being received goes; none when the file was refused
    // or a write failed (reported once, the rest of it is read and dropped).
    std::unique_ptr<SaveTarget> target;
    bool refused = false;                 // the file's problem is reported already
    qint64 received = 0;                  // content bytes since the name message
    QSet<quint64> pendingCommits;         // files of this receiver on their way into place

    Private(FileReceiver *owner, StorageWorker &worker) : q(owner), storage(worker) {}

    bool receiving() const { return state != State::Idle; }

    void report(const QString &text) { Q_EMIT q->receiveFailed(text); }

    // The file is not put in place: its temporary file and the folders made
    // for it go, and the reason is reported once.
    void fail(const QString &text)
    {
        discard();
        if (!refused && !text.isEmpty())
            report(text);
        refused = true;
    }

    void discard() { target.reset(); }

    void nameRead(const QByteArray &wireName, bool tooLong) override
    {
        discard(); // an unfinished file is dropped without being written
        refused = false;
        received = 0;
        expectedSize = 0;

        const std::optional<QString> name = GbkCodec::decode(wireName);
        receiveName = name ? *name : GbkCodec::decodeForDisplay(wireName);
        state = State::Named;
        Q_EMIT q->unitsLocked(true);
        Q_EMIT q->fileStarted(receiveName);

        if (tooLong) {
            fail(QCoreApplication::translate("zelvo::FileReceiver", "文件名太长，不接收：") + receiveName.left(200) + QStringLiteral("…"));
            return;
        }
        if (!name) {
            fail(QCoreApplication::translate("zelvo::FileReceiver", "收到的文件名不是有效的 GBK 文字，不接收：") + receiveName);
            return;
        }
        QString reason;
        const QStringList parts = ReceivedName::components(*name, &reason);
        if (parts.isEmpty()) {
            fail(QCoreApplication::translate("zelvo::FileReceiver", "%1，不接收").arg(reason));
            return;
        }
        prepare(parts);
    }

    // The place the file goes to, from storage.
    void prepare(const QStringList &parts)
    {
        QString why;
        target = SaveTarget::open(saveDirectory, parts, storage, &why);
        if (!target)
            fail(why);
    }

    void sizeRead(qint64 size) override
    {
        expectedSize = size;
        state = State::Sized;
        if (!target)
            return;
        const QString why = target->checkFreeSpace(size, receiveName);
        if (!why.isEmpty())
            fail(why);
    }

    void contentRead(QByteArrayView bytes) override
    {
        received += bytes.size();
        QString why;
        if (target && !target->write(bytes, arrival, &why))
            fail(why);
        else if (target)
            q->holdWhileBehind(*target);
        showProgress();
    }

    void showProgress()
    {
        Q_EMIT q->progressChanged(TransferProgress{TransferDirection::Receive, receiveName, received, expectedSize,
                                                   TransferProgress::percentOf(received, expectedSize)});
    }

    // Hands the finished content on to storage, which puts it in place under
    // the final name with one rename once its data is on disk, so an older
    // file of that name stays whole until then.
    void commit()
    {
        const quint64 id = target->putInPlace(q, [this](const SaveTarget::Outcome &done) {
            pendingCommits.remove(done.id);
            if (done.failure.isEmpty())
                Q_EMIT q->fileReceived(done.finalPath);
            else
                report(done.failure);
        });
        pendingCommits.insert(id);
        target.reset();
    }

    // Why a file that ended this way is not put in place.
    QString reasonFor(const FileEnd &end) const
    {
        switch (end.kind) {
        case FileEnd::Kind::Complete:
        case FileEnd::Kind::NoFile:
        case FileEnd::Kind::CutOff:
            break;
        case FileEnd::Kind::NoSize:
            return QCoreApplication::translate("zelvo::FileReceiver", "没有收到文件大小，已丢弃：") + receiveName;
        case FileEnd::Kind::SenderFailed:
            return QCoreApplication::translate("zelvo::FileReceiver", "发送方无法读取这个文件，未接收：") + receiveName;
        case FileEnd::Kind::BadSize:
            return QCoreApplication::translate("zelvo::FileReceiver", "收到的文件大小无法识别，已丢弃：") + receiveName;
        case FileEnd::Kind::Short:
            return QCoreApplication::translate("zelvo::FileReceiver", "文件不完整（收到 %1 字节，应为 %2 字节），已丢弃：").arg(end.content).arg(end.announced)
                + receiveName;
        case FileEnd::Kind::Long:
            return QCoreApplication::translate("zelvo::FileReceiver", "收到的数据多于文件大小（应为 %1 字节），已丢弃：").arg(end.announced) + receiveName;
        case FileEnd::Kind::Uncertain:
            return QCoreApplication::translate("zelvo::FileReceiver", "消息连在一起到达，无法确定文件内容从哪里开始，已丢弃：") + receiveName;
        case FileEnd::Kind::NoEnd:
            return QCoreApplication::translate("zelvo::FileReceiver", "没有收到文件的结束消息，已丢弃：") + receiveName;
        }
        return QString();
    }

    // Endings where bytes that belonged to no file, or to the next files,
    // went into this file's content.
    static bool swallowsContent(const FileEnd &end)
    {
        using K = FileEnd::Kind;
        return end.kind == K::Short || end.kind == K::Long || end.kind == K::Uncertain || end.kind == K::BadSize
            || end.kind == K::NoEnd;
    }

    void fileEnded(const FileEnd &end) override
    {
        if (end.kind == FileEnd::Kind::NoFile) {
            report(end.unplaced > 0 ? QCoreApplication::translate("zelvo::FileReceiver", "收到 %1 字节没有文件名的数据，已丢弃").arg(end.unplaced)
                                    : QCoreApplication::translate("zelvo::FileReceiver", "收到结束消息，但之前没有文件名，未写入文件"));
            return;
        }
        if (end.kind == FileEnd::Kind::Complete && target)
            commit();
        else if (refused && swallowsContent(end))
            report(reasonFor(end)); // what else its stream held is lost with it
        else
            fail(reasonFor(end));
        state = State::Idle;
        Q_EMIT q->statusCleared();
        Q_EMIT q->unitsLocked(false);
        Q_EMIT q->progressReset();
    }

    // The connection ends for good, or the file is given up: no end
    // message can come for the file any more.  Bytes that already went past
    // the announced size say more than the caller's reason; bytes that
    // belonged to no file, or a name that never became whole, are reported
    // too, so nothing a peer sent goes without a word.
    void abandon(const QString &cutOffText)
    {
        const FileEnd end = reader.cutOff();
        if (!receiving()) {
            if (end.kind == FileEnd::Kind::NoFile)
                report(QCoreApplication::translate("zelvo::FileReceiver", "收到 %1 字节没有文件名的数据，已丢弃").arg(end.unplaced));
            else if (end.kind == FileEnd::Kind::NoSize)
                report(cutOffText + GbkCodec::decodeForDisplay(end.name));
            return;
        }
        const QString why = reasonFor(end);
        discard();
        report(why.isEmpty() ? cutOffText + receiveName : why);
        refused = true;
        received = 0;
        state = State::Idle;
        Q_EMIT q->statusCleared();
        Q_EMIT q->progressReset();
        Q_EMIT q->unitsLocked(false);
    }
};

FileReceiver::FileReceiver(StorageWorker &storage, QObject *parent)
    : ReceiveActivity(parent), d(std::make_unique<Private>(this, storage))
{
}

FileReceiver::~FileReceiver() = default; // the temporary file goes with its target

void FileReceiver::handleArrival(const QByteArray &arrival)
{
    d->arrival = arrival;
    d->reader.read(arrival, *d);
    d->arrival.clear();
}

void FileReceiver::setSaveDirectory(const QString &folder)
{
    d->saveDirectory = folder;
}

bool FileReceiver::isReceiving() const
{
    return d->receiving();
}

QString FileReceiver::receiveName() const
{
    return d->receiveName;
}

qint64 FileReceiver::expectedSize() const
{
    return d->expectedSize;
}

int FileReceiver::pendingCommits() const
{
    return int(d->pendingCommits.size());
}

void FileReceiver::abandon(const QString &cutOffText)
{
    d->abandon(cutOffText);
}

} // namespace zelvo
