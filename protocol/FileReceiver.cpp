#include "FileReceiver.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

#include "CommitWorker.h"
#include "GbkCodec.h"
#include "PartFile.h"
#include "ReceivedName.h"
#include "SaveFolderPath.h"
#include "SystemErrorText.h"
#include "LegacyWireReader.h"

namespace zelvo {

namespace {

constexpr double MaxShownPercent = 32767.0; // what the progress bar keeps
// How much content is written before the disk is asked to start writing it
// out.
constexpr qint64 WriteOutEvery = 8 * 1024 * 1024;

QString joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Permissions an ordinary new file gets under the process's umask; the
// temporary file is created private and is given these before it is put in
// place.  The umask can only be read by setting it, so it is read once:
// setting it again for every file would, for an instant, let a file another
// thread makes meanwhile get no mask at all.
mode_t newFileMode()
{
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

// Removes the folders made for a file that is not put in place, deepest
// first, as long as they are empty.
void removeEmptyFolders(const QStringList &madeFolders)
{
    for (qsizetype i = madeFolders.size() - 1; i >= 0; --i) {
        if (::rmdir(QFile::encodeName(madeFolders.at(i)).constData()) != 0)
            break;
    }
}

} // namespace

struct FileReceiver::Private : LegacyWireReader::Sink {
    FileReceiver *q;
    CommitWorker &commits;
    QString saveDirectory;
    LegacyWireReader reader;

    // No file; a file named but its size not yet told; its size told.
    enum class State { Idle, Named, Sized };

    State state = State::Idle;
    QString receiveName;                  // name from the last name message, local form
    qint64 expectedSize = 0;              // size from the last size message
    // Content of the file being received; none when the file was refused or
    // a write failed (reported once, the rest of it is read and dropped).
    std::unique_ptr<PartFile> part;
    bool refused = false;                 // the file's problem is reported already
    QString finalPath;                    // where the end message puts it
    QStringList madeFolders;              // folders made for it
    qint64 received = 0;                  // content bytes since the name message
    qint64 startedWriteOut = 0;           // content handed to the disk's write-out so far
    QSet<quint64> pendingCommits;         // files of this receiver on their way into place

    Private(FileReceiver *owner, CommitWorker &worker) : q(owner), commits(worker) {}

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

    void discard()
    {
        part.reset();
        removeEmptyFolders(std::exchange(madeFolders, {}));
    }

    void nameRead(const QByteArray &wireName, bool tooLong) override
    {
        discard(); // an unfinished file is dropped without being written
        finalPath.clear();
        refused = false;
        received = 0;
        startedWriteOut = 0;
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

    // Finds or creates the sub-folders the name asks for, checked whole
    // before any is made, and the temporary file in the last of them.
    // Every folder used lies inside the save directory.
    void prepare(const QStringList &parts)
    {
        const QString dirText = saveDirectory;
        const QString shownName = parts.join(QLatin1Char('/'));
        if (dirText.isEmpty()) {
            fail(QCoreApplication::translate("zelvo::FileReceiver", "没有设置保存目录，无法接收：") + shownName);
            return;
        }
        SaveFolderPath::Result root = SaveFolderPath::openRoot(dirText);
        if (!root.ok()) {
            fail(root.error);
            return;
        }
        // The file must be reachable by its path: refused before any folder
        // is made.
        if (QFile::encodeName(joinPath(root.folder, shownName)).size() >= PATH_MAX) {
            fail(QCoreApplication::translate("zelvo::FileReceiver", "文件名太长，不接收：") + shownName);
            return;
        }
        // A file still on its way into place where one of the folders
        // belongs: once there it leaves no room for them, so the name is
        // refused now rather than its folder taking that file's place.
        QString below = root.folder;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            below = joinPath(below, parts.at(i));
            if (commits.isOnItsWay(below)) {
                fail(QCoreApplication::translate("zelvo::SaveFolderPath", "文件夹不在保存目录之内或不是文件夹，不接收：") + shownName);
                return;
            }
        }
        SaveFolderPath::Result folder =
            SaveFolderPath::resolve(std::move(root), parts.mid(0, parts.size() - 1), shownName);
        if (!folder.ok()) {
            fail(folder.error);
            return;
        }
        madeFolders = folder.madeFolders;
        finalPath = joinPath(folder.folder, parts.last());
        // A folder (not a link) of the file's name is in the way.
        struct stat target {};
        if (::fstatat(folder.dirFd, QFile::encodeName(parts.last()).constData(), &target, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR(target.st_mode)) {
            fail(QCoreApplication::translate("zelvo::FileReceiver", "保存目录中已有同名的文件夹，不接收：") + shownName);
            return;
        }
        part = std::make_unique<PartFile>();
        if (!part->open(folder.takeDirFd(), folder.folder)) {
            const QString why = SystemErrorText::lastError();
            fail(QCoreApplication::translate("zelvo::FileReceiver", "无法写入保存目录（%1）：%2").arg(why, finalPath));
        }
    }

    // A file larger than the free space of the save folder's file system
    // would only fill the disk: it is refused before a byte is written.
    void sizeRead(qint64 size) override
    {
        expectedSize = size;
        state = State::Sized;
        if (!part)
            return;
        struct statvfs disk {};
        if (::fstatvfs(part->handle(), &disk) != 0)
            return;
        const qint64 available = qint64(disk.f_bavail) * qint64(disk.f_frsize);
        if (size > available) {
            const QLocale c = QLocale::c();
            fail(QCoreApplication::translate("zelvo::FileReceiver", "磁盘空间不足：需要 %1，可用 %2，未接收：%3")
                     .arg(c.formattedDataSize(size), c.formattedDataSize(available), receiveName));
        }
    }

    void contentRead(QByteArrayView bytes) override
    {
        received += bytes.size();
        if (part && !part->write(bytes)) {
            const QString why = SystemErrorText::lastError();
            fail(QCoreApplication::translate("zelvo::FileReceiver", "写入文件失败（%1）：%2").arg(why, finalPath));
        } else if (part && received - startedWriteOut >= WriteOutEvery) {
            // The disk starts writing what came so far while the rest comes,
            // so the sync before the file takes its name has little left.
            ::sync_file_range(part->handle(), startedWriteOut, received - startedWriteOut, SYNC_FILE_RANGE_WRITE);
            startedWriteOut = received;
        }
        showProgress();
    }

    void showProgress()
    {
        const double percent = double(received) / double(expectedSize) * 100.0;
        const int shown = std::isfinite(percent) ? int(std::trunc(std::clamp(percent, 0.0, MaxShownPercent))) : 0;
        Q_EMIT q->progressChanged(
            TransferProgress{TransferDirection::Receive, receiveName, received, expectedSize, shown});
    }

    // Hands the finished content to the commit worker, which puts it in
    // place under the final name with one rename once its data is on disk,
    // so an older file of that name stays whole until then.
    void commit()
    {
        QString partPath;
        const int fd = part->release(&partPath);
        if (fd < 0) {
            const QString why = SystemErrorText::lastError();
            fail(QCoreApplication::translate("zelvo::FileReceiver", "无法写入保存目录（%1）：%2").arg(why, finalPath));
            return;
        }
        pendingCommits.insert(commits.commit(fd, partPath, finalPath, newFileMode()));
        part.reset();
        madeFolders.clear();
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
        if (end.kind == FileEnd::Kind::Complete && part)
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
        finalPath.clear();
        received = 0;
        state = State::Idle;
        Q_EMIT q->statusCleared();
        Q_EMIT q->progressReset();
        Q_EMIT q->unitsLocked(false);
    }
};

FileReceiver::FileReceiver(CommitWorker &commits, QObject *parent)
    : TransferActivity(parent), d(new Private(this, commits))
{
    connect(&commits, &CommitWorker::committed, this, [this](quint64 id, const QString &path) {
        if (d->pendingCommits.remove(id))
            Q_EMIT fileReceived(path);
    });
    connect(&commits, &CommitWorker::commitFailed, this,
            [this](quint64 id, const QString &path, const QString &why) {
                if (d->pendingCommits.remove(id))
                    d->report(QCoreApplication::translate("zelvo::FileReceiver", "无法保存文件（%1）：%2").arg(why, path));
            });
}

FileReceiver::~FileReceiver()
{
    delete d; // the temporary file removes itself
}

void FileReceiver::handleArrival(const QByteArray &arrival)
{
    d->reader.read(arrival, *d);
}

void FileReceiver::setSaveDirectory(const QString &folder)
{
    d->saveDirectory = folder;
}

QString FileReceiver::saveDirectory() const
{
    return d->saveDirectory;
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

qint64 FileReceiver::receivedBytes() const
{
    return d->received;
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
