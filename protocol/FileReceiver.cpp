#include "FileReceiver.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "CommitWorker.h"
#include "GbkCodec.h"
#include "PartFile.h"
#include "ReceivedName.h"
#include "SaveFolderPath.h"
#include "SystemErrorText.h"
#include "TransferMessages.h"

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

} // namespace

struct FileReceiver::Private {
    FileReceiver *q;
    CommitWorker &commits;
    QString saveDirectory;

    // No file; a file named but its size not yet told; its size told.
    enum class State { Idle, Named, Sized };

    State state = State::Idle;
    QString receiveName;                  // name from the last name message, local form
    qint64 expectedSize = 0;              // size from the last size message
    // Content of the file being received; none when the file was refused or
    // a write failed (reported once, the rest of it is read and dropped).
    std::unique_ptr<PartFile> part;
    QString finalPath;                    // where the end message puts it
    qint64 received = 0;                  // content bytes since the name message
    qint64 startedWriteOut = 0;           // content handed to the disk's write-out so far
    qint64 idleBytes = 0;                 // content that came without a name message
    QSet<quint64> pendingCommits;         // files of this receiver on their way into place

    Private(FileReceiver *owner, CommitWorker &worker) : q(owner), commits(worker) {}

    // The one place the receive state changes.
    void setState(State next) { state = next; }
    bool receiving() const { return state != State::Idle; }

    void report(const QString &text) { Q_EMIT q->receiveFailed(text); }

    void fail(const QString &text)
    {
        part.reset();
        report(text);
    }

    void onName(const QByteArray &wireName)
    {
        part.reset(); // an unfinished file is dropped without being written
        finalPath.clear();
        received = 0;
        startedWriteOut = 0;
        idleBytes = 0;

        const std::optional<QString> name = GbkCodec::decode(wireName);
        receiveName = name ? *name : GbkCodec::decodeForDisplay(wireName);
        setState(State::Named);
        Q_EMIT q->unitsLocked(true);
        Q_EMIT q->fileStarted(receiveName);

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
        SaveFolderPath::Result folder =
            SaveFolderPath::resolve(std::move(root), parts.mid(0, parts.size() - 1), shownName);
        if (!folder.ok()) {
            fail(folder.error);
            return;
        }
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

    void onData(const QByteArray &bytes)
    {
        if (!receiving()) {
            // No name message since the last end: there is no file this
            // content belongs to.
            idleBytes += bytes.size();
            return;
        }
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
    }

    void onEnd()
    {
        const bool wasReceiving = receiving();
        const bool shortFile = state == State::Sized && received < expectedSize;
        Q_EMIT q->statusCleared();
        setState(State::Idle);
        Q_EMIT q->unitsLocked(false);
        if (!wasReceiving) {
            report(idleBytes > 0
                       ? QCoreApplication::translate("zelvo::FileReceiver", "收到 %1 字节没有文件名的数据，已丢弃").arg(idleBytes)
                       : QCoreApplication::translate("zelvo::FileReceiver", "收到结束消息，但之前没有文件名，未写入文件"));
            idleBytes = 0;
        } else if (part && shortFile) {
            // The transfer broke off: whatever was there keeps its place.
            fail(QCoreApplication::translate("zelvo::FileReceiver", "文件不完整（收到 %1 字节，应为 %2 字节），已丢弃：").arg(received).arg(expectedSize)
                 + receiveName);
        } else if (part) {
            commit();
        }
        part.reset();
        Q_EMIT q->progressReset();
    }

    // A sender that keeps to the protocol sends no message in the middle of
    // a file's announced content, so while a file's announced size is not
    // yet reached, an arrival that merely starts with a marker (TCP cuts
    // chunks anywhere) is content, not a message.
    bool insideAnnouncedContent() const { return state == State::Sized && received < expectedSize; }

    // Length of the run of ASCII digits at from.
    static qsizetype digitRun(const QByteArray &bytes, qsizetype from)
    {
        qsizetype i = from;
        while (i < bytes.size() && bytes.at(i) >= '0' && bytes.at(i) <= '9')
            ++i;
        return i - from;
    }

    void handle(const QByteArray &arrival)
    {
        const QByteArray end = TransferMessages::endMessage();
        if (insideAnnouncedContent()) {
            const qint64 remaining = expectedSize - received;
            // The one exception: the end message on its own, byte for byte.
            // A file that shrank while it was sent ends before its announced
            // size, and that end must still be honoured.
            if (arrival == end) {
                onEnd();
            } else if (arrival.size() > remaining && arrival.mid(remaining).startsWith(end)) {
                // The last content and the end message (and perhaps what
                // follows it) in one arrival: the end marker stands exactly
                // where the announced content ends.
                onData(arrival.left(remaining));
                onEnd();
                if (arrival.size() > remaining + end.size())
                    handle(arrival.mid(remaining + end.size()));
            } else {
                onData(arrival);
            }
            return;
        }
        // An end message joined to the next message.
        if (arrival.size() > end.size() && arrival.startsWith(end)) {
            const QByteArray rest = arrival.mid(end.size());
            if (rest.startsWith(TransferMessages::nameMarker()) || rest.startsWith(TransferMessages::sizeMarker())
                || rest.startsWith(end)) {
                onEnd();
                handle(rest);
                return;
            }
        }
        const ClassifiedArrival message = TransferMessages::classify(arrival);
        switch (message.kind) {
        case MessageKind::Name:
            handleName(arrival);
            return;
        case MessageKind::Size:
            handleSize(arrival, message.size);
            return;
        case MessageKind::End:
            onEnd();
            return;
        case MessageKind::Data:
            break;
        }
        onData(arrival);
    }

    // A name message, perhaps with the size message (and more) joined to
    // it: a size marker followed by a digit ends the name.
    void handleName(const QByteArray &arrival)
    {
        const QByteArray sizeMarker = TransferMessages::sizeMarker();
        const qsizetype nameStart = TransferMessages::nameMarker().size();
        const qsizetype zero = arrival.indexOf('\0', nameStart);
        const qsizetype textEnd = zero < 0 ? arrival.size() : zero;
        const qsizetype joined = arrival.indexOf(sizeMarker, nameStart);
        if (joined >= 0 && joined < textEnd && digitRun(arrival, joined + sizeMarker.size()) > 0) {
            onName(TransferMessages::textForm(arrival.mid(nameStart, joined - nameStart)));
            handle(arrival.mid(joined));
            return;
        }
        onName(TransferMessages::textForm(arrival).mid(nameStart));
    }

    // A size message, perhaps with content joined to it.  The size is the
    // run of digits after the marker and the content what follows; should
    // the content itself start with digits, the size read is too large, the
    // file comes out short and is discarded at its end, never put in place
    // with wrong content.  When the whole file and its end message are in
    // the arrival, the one split that fits them is taken.
    void handleSize(const QByteArray &arrival, qint64 size)
    {
        const qsizetype digitsAt = TransferMessages::sizeMarker().size();
        const qsizetype run = digitRun(arrival, digitsAt);
        const qsizetype restAt = digitsAt + run;
        if (run == 0 || restAt >= arrival.size() || !receiving()) {
            expectedSize = size;
            if (receiving())
                setState(State::Sized);
            return;
        }
        const QByteArray end = TransferMessages::endMessage();
        qsizetype chosen = run;
        int fits = 0;
        for (qsizetype k = 1; k <= run && k <= 18; ++k) {
            const qint64 candidate = arrival.mid(digitsAt, k).toLongLong();
            const qsizetype contentAt = digitsAt + k;
            if (arrival.size() - contentAt >= candidate + end.size()
                && arrival.mid(contentAt + candidate, end.size()) == end) {
                chosen = k;
                ++fits;
            }
        }
        if (fits > 1)
            chosen = run; // no certain split: the end-of-file size check decides
        expectedSize = arrival.mid(digitsAt, chosen).toLongLong();
        if (chosen == run && run > 18)
            expectedSize = size;
        setState(State::Sized);
        handle(arrival.mid(digitsAt + chosen));
    }

    // The connection ends for good while a file comes: no end message can
    // come for it any more.
    void abandon(const QString &reason)
    {
        if (!receiving())
            return;
        part.reset(); // the temporary file removes itself
        finalPath.clear();
        received = 0;
        setState(State::Idle);
        Q_EMIT q->statusCleared();
        Q_EMIT q->progressReset();
        Q_EMIT q->unitsLocked(false);
        report(reason);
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
    d->handle(arrival);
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

void FileReceiver::abandon(const QString &reason)
{
    d->abandon(reason);
}

} // namespace zelvo
