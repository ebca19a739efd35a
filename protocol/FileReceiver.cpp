#include "FileReceiver.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "GbkCodec.h"
#include "ReceivedName.h"
#include "TransferMessages.h"

namespace zelvo {

namespace {

// Content in transit is kept under this hidden name beside the final file.
const QString PartPattern = QStringLiteral(".zelvo-part-XXXXXX");
constexpr double MaxShownPercent = 32767.0; // what the progress bar keeps

QString joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool isInside(const QString &canonical, const QString &root)
{
    return canonical == root || canonical.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// Permissions an ordinary new file gets under the process's umask; the
// temporary file is created private and is given these before it is put in
// place.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

struct FileReceiver::Private {
    FileReceiver *q;
    QString saveDirectory;

    // No file; a file named but its size not yet told; its size told.
    enum class State { Idle, Named, Sized };

    State state = State::Idle;
    QString receiveName;                  // name from the last name message, local form
    qint64 expectedSize = 0;              // size from the last size message
    // Content of the file being received; none when the file was refused or
    // a write failed (reported once, the rest of it is read and dropped).
    std::unique_ptr<QTemporaryFile> part;
    QString finalPath;                    // where the end message puts it
    bool sameConnection = false;          // no connection change since the name message
    qint64 received = 0;                  // content bytes since the name message
    qint64 idleBytes = 0;                 // content that came without a name message

    explicit Private(FileReceiver *owner) : q(owner) {}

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
        sameConnection = true;
        received = 0;
        idleBytes = 0;

        const std::optional<QString> name = GbkCodec::decode(wireName);
        receiveName = name ? *name : GbkCodec::decodeForDisplay(wireName);
        setState(State::Named);
        Q_EMIT q->unitsLocked(true);
        Q_EMIT q->fileStarted(receiveName);

        if (!name) {
            fail(QStringLiteral("收到的文件名不是有效的 GBK 文字，不接收：") + receiveName);
            return;
        }
        QString reason;
        const QStringList parts = ReceivedName::components(*name, &reason);
        if (parts.isEmpty()) {
            fail(reason + QStringLiteral("，不接收"));
            return;
        }
        prepare(parts);
    }

    // Creates the sub-folders the name asks for and the temporary file in
    // the last of them.  Every folder used must lie inside the save
    // directory, also when an existing one is a symbolic link.
    void prepare(const QStringList &parts)
    {
        const QString dirText = saveDirectory;
        const QString shownName = parts.join(QLatin1Char('/'));
        if (dirText.isEmpty()) {
            fail(QStringLiteral("没有设置保存目录，无法接收：") + shownName);
            return;
        }
        const QFileInfo base(dirText);
        const QString root = base.canonicalFilePath();
        if (root.isEmpty() || !base.isDir()) {
            fail(QStringLiteral("保存目录不存在，无法接收：") + dirText);
            return;
        }
        QString folder = root;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            const QString next = joinPath(folder, parts.at(i));
            const QFileInfo info(next);
            if (info.exists() || info.isSymLink()) {
                const QString canonical = info.canonicalFilePath();
                if (canonical.isEmpty() || !isInside(canonical, root) || !QFileInfo(canonical).isDir()) {
                    fail(QStringLiteral("文件夹不在保存目录之内或不是文件夹，不接收：") + shownName);
                    return;
                }
                folder = canonical;
            } else {
                // By its absolute path: QDir takes a relative name that starts
                // with ":" for a resource path and would create it elsewhere.
                if (!QDir().mkdir(next)) {
                    fail(QStringLiteral("无法创建文件夹：") + next);
                    return;
                }
                folder = next;
            }
        }
        finalPath = joinPath(folder, parts.last());
        const QFileInfo target(finalPath);
        if (target.isDir() && !target.isSymLink()) {
            fail(QStringLiteral("保存目录中已有同名的文件夹，不接收：") + shownName);
            return;
        }
        part = std::make_unique<QTemporaryFile>(joinPath(folder, PartPattern));
        if (!part->open()) {
            const QString why = part->errorString();
            fail(QStringLiteral("无法写入保存目录（") + why + QStringLiteral("）：") + finalPath);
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
        if (part && part->write(bytes) != bytes.size())
            fail(QStringLiteral("写入文件失败（") + part->errorString() + QStringLiteral("）：") + finalPath);
        showProgress();
    }

    void showProgress()
    {
        const double percent = double(received) / double(expectedSize) * 100.0;
        const int shown = std::isfinite(percent) ? int(std::trunc(std::clamp(percent, 0.0, MaxShownPercent))) : 0;
        Q_EMIT q->progressChanged(
            TransferProgress{TransferDirection::Receive, receiveName, received, expectedSize, shown});
    }

    // Puts the finished content in place under the final name with one
    // rename, so an older file of that name stays whole until then.
    void commit()
    {
        const QString tempPath = part->fileName();
        if (!part->flush() || ::fchmod(part->handle(), newFileMode()) != 0 || ::fsync(part->handle()) != 0) {
            fail(QStringLiteral("写入文件失败（") + part->errorString() + QStringLiteral("）：") + finalPath);
            return;
        }
        part->close();
        if (::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(finalPath).constData()) != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            fail(QStringLiteral("无法保存文件（") + why + QStringLiteral("）：") + finalPath);
            return;
        }
        part->setAutoRemove(false);
        part.reset();
        Q_EMIT q->fileReceived(finalPath);
    }

    void onEnd()
    {
        const bool wasReceiving = receiving();
        Q_EMIT q->statusCleared();
        setState(State::Idle);
        Q_EMIT q->unitsLocked(false);
        if (!wasReceiving) {
            report(idleBytes > 0
                       ? QStringLiteral("收到 %1 字节没有文件名的数据，已丢弃").arg(idleBytes)
                       : QStringLiteral("收到结束消息，但之前没有文件名，未写入文件"));
            idleBytes = 0;
        } else if (part) {
            commit();
        }
        part.reset();
        Q_EMIT q->progressReset();
    }

    // A sender that keeps to the protocol sends no message in the middle of
    // a file's announced content on the same connection.  So while a
    // file's announced size is not yet reached and its connection is the
    // one its name message came on, an arrival that merely starts with a
    // marker (TCP cuts chunks anywhere) is content, not a message.
    bool insideAnnouncedContent() const
    {
        return state == State::Sized && sameConnection && received < expectedSize;
    }

    // The last chunk and the end message may come in one arrival; it is
    // recognised by the end marker standing exactly where the announced
    // content ends.
    bool isJoinedEnd(const QByteArray &arrival) const
    {
        const QByteArray end = TransferMessages::endMessage();
        return state == State::Sized && received <= expectedSize
               && arrival.size() - end.size() == expectedSize - received && arrival.endsWith(end);
    }

    void onDataAndEnd(const QByteArray &arrival)
    {
        onData(arrival.left(arrival.size() - TransferMessages::endMessage().size()));
        onEnd();
    }

    void handle(const QByteArray &arrival)
    {
        if (insideAnnouncedContent()) {
            // The one exception: the end message on its own, byte for byte.
            // A file that shrank while it was sent ends before its announced
            // size, and that end must still be honoured.
            if (arrival == TransferMessages::endMessage())
                onEnd();
            else if (isJoinedEnd(arrival))
                onDataAndEnd(arrival);
            else
                onData(arrival);
            return;
        }
        const ClassifiedArrival message = TransferMessages::classify(arrival);
        switch (message.kind) {
        case MessageKind::Name:
            onName(message.name);
            return;
        case MessageKind::Size:
            expectedSize = message.size;
            if (receiving())
                setState(State::Sized);
            return;
        case MessageKind::End:
            onEnd();
            return;
        case MessageKind::Data:
            break;
        }
        if (isJoinedEnd(arrival))
            onDataAndEnd(arrival);
        else
            onData(arrival);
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

FileReceiver::FileReceiver(QObject *parent)
    : TransferActivity(parent), d(new Private(this))
{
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

void FileReceiver::connectionChanged()
{
    d->sameConnection = false;
}

void FileReceiver::abandon(const QString &reason)
{
    d->abandon(reason);
}

} // namespace zelvo
