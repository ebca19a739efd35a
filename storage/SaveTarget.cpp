#include "SaveTarget.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QMetaObject>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

#include "PartFile.h"
#include "ReceivedAttributes.h"
#include "SaveFolderPath.h"
#include "SystemErrorText.h"

namespace zelvo {

namespace {

QString joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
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

QString cannotWriteFolder(const QString &why, const QString &finalPath)
{
    return QCoreApplication::translate("zelvo::SaveTarget", "无法写入保存目录（%1）：%2").arg(why, finalPath);
}

QString writeFailed(const QString &why, const QString &finalPath)
{
    return QCoreApplication::translate("zelvo::SaveTarget", "写入文件失败（%1）：%2").arg(why, finalPath);
}

// A tag names kept content in a file name: lowercase hex only, so no peer
// text ever reaches the name.
bool validTag(const QByteArray &tag)
{
    if (tag.isEmpty() || tag.size() > 64)
        return false;
    for (const char c : tag) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Kept content last written longer ago than it may be kept (or dated
// implausibly far ahead) is of no more use.
bool outlived(const struct stat &st)
{
    const qint64 writtenMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    const qint64 ageMs = QDateTime::currentMSecsSinceEpoch() - writtenMs;
    return ageMs > SaveTarget::KeptForMs || ageMs < -SaveTarget::KeptForMs;
}

int duplicate(int fd)
{
    return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

} // namespace

SaveTarget::SaveTarget() = default;

SaveTarget::~SaveTarget()
{
    // The folders made for the file go once its temporary file has.
    if (m_file != 0)
        m_storage->discard(m_file, [made = m_madeFolders] { removeEmptyFolders(made); });
    else
        removeEmptyFolders(m_madeFolders);
    for (const int fd : {m_rootFd, m_folderFd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

// Finds or creates the sub-folders the name asks for, checked whole before
// any is made, and the temporary file in the last of them.  Every folder
// used lies inside the save directory.
std::unique_ptr<SaveTarget> SaveTarget::open(const QString &saveDirectory, const QStringList &parts,
                                             StorageWorker &storage, QString *error, const QByteArray &keptTag)
{
    const QString shownName = parts.join(QLatin1Char('/'));
    if (saveDirectory.isEmpty()) {
        *error = QCoreApplication::translate("zelvo::SaveTarget", "没有设置保存目录，无法接收：") + shownName;
        return nullptr;
    }
    SaveFolderPath::Result root = SaveFolderPath::openRoot(saveDirectory);
    if (!root.ok()) {
        *error = root.error;
        return nullptr;
    }
    // The file must be reachable by its path: refused before any folder is
    // made.
    if (QFile::encodeName(joinPath(root.folder, shownName)).size() >= PATH_MAX) {
        *error = QCoreApplication::translate("zelvo::SaveTarget", "文件名太长，不接收：") + shownName;
        return nullptr;
    }
    // A file still on its way into place where one of the folders belongs:
    // once there it leaves no room for them, so the name is refused now
    // rather than its folder taking that file's place.
    QString below = root.folder;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        below = joinPath(below, parts.at(i));
        if (storage.isOnItsWay(below)) {
            *error = SaveFolderPath::refusal(shownName);
            return nullptr;
        }
    }
    std::unique_ptr<SaveTarget> target(new SaveTarget);
    target->m_storage = &storage;
    if (validTag(keptTag)) {
        target->m_keptTag = keptTag;
        target->m_rootFd = duplicate(root.dirFd);
        target->m_rootPath = root.folder;
    }
    SaveFolderPath::Result folder = SaveFolderPath::resolve(std::move(root), parts.mid(0, parts.size() - 1), shownName);
    if (!folder.ok()) {
        *error = folder.error;
        return nullptr;
    }
    target->m_folderFd = duplicate(folder.dirFd);
    target->m_madeFolders = folder.madeFolders;
    target->m_finalName = parts.last();
    target->m_finalPath = joinPath(folder.folder, parts.last());
    // A folder (not a link) of the file's name is in the way.
    struct stat existing {};
    if (::fstatat(folder.dirFd, QFile::encodeName(parts.last()).constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(existing.st_mode)) {
        *error = QCoreApplication::translate("zelvo::SaveTarget", "保存目录中已有同名的文件夹，不接收：") + shownName;
        return nullptr;
    }
    auto part = std::make_unique<PartFile>();
    if (!part->open(folder.takeDirFd())) {
        *error = cannotWriteFolder(SystemErrorText::lastError(), target->m_finalPath);
        return nullptr;
    }
    target->m_file = storage.add(std::move(part));
    return target;
}

QString SaveTarget::finalPath() const
{
    return m_finalPath;
}

// A file larger than the free space of the save folder's file system would
// only fill the disk: it is refused before a byte is written.
QString SaveTarget::checkFreeSpace(qint64 size, const QString &shownName) const
{
    // The folder lies on the file system of the temporary file.
    struct statvfs disk {};
    const qint64 available = m_folderFd >= 0 && ::fstatvfs(m_folderFd, &disk) == 0
        ? qint64(disk.f_bavail) * qint64(disk.f_frsize)
        : -1;
    if (available < 0 || size <= available)
        return QString();
    const QLocale c = QLocale::c();
    return QCoreApplication::translate("zelvo::SaveTarget", "磁盘空间不足：需要 %1，可用 %2，未接收：%3")
        .arg(c.formattedDataSize(size), c.formattedDataSize(available), shownName);
}

QByteArray SaveTarget::keptName() const
{
    return QByteArray(KeptPrefix) + m_keptTag;
}

QString SaveTarget::keptPath() const
{
    return joinPath(m_rootPath, QString::fromLatin1(keptName()));
}

bool SaveTarget::takeKept(qint64 maxBytes, StorageWorker::Tap tap, QObject *context, std::function<void(qint64)> done)
{
    if (m_rootFd < 0 || m_folderFd < 0 || m_file == 0)
        return false;
    const int rootFd = duplicate(m_rootFd);
    const int folderFd = duplicate(m_folderFd);
    if (rootFd < 0 || folderFd < 0) {
        for (const int fd : {rootFd, folderFd}) {
            if (fd >= 0)
                ::close(fd);
        }
        return false;
    }
    m_storage->takeKept(m_file, rootFd, folderFd, keptName(), keptPath(), maxBytes,
                        [](const struct stat &kept) { return !outlived(kept); }, std::move(tap), context,
                        std::move(done));
    return true;
}

bool SaveTarget::keep()
{
    if (m_file == 0)
        return false;
    const int rootFd = duplicate(m_rootFd);
    if (rootFd < 0)
        return false; // the file goes with this target
    m_storage->keep(std::exchange(m_file, 0), rootFd, keptName(), keptPath());
    return true;
}

void SaveTarget::removeOldKept(const QString &saveDirectory)
{
    SaveFolderPath::Result root = SaveFolderPath::openRoot(saveDirectory);
    if (!root.ok())
        return;
    const int listFd = ::openat(root.dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *list = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!list) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    const size_t prefixBytes = sizeof KeptPrefix - 1;
    while (const struct dirent *entry = ::readdir(list)) {
        if (::strncmp(entry->d_name, KeptPrefix, prefixBytes) != 0)
            continue;
        struct stat st {};
        if (::fstatat(root.dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && outlived(st))
            ::unlinkat(root.dirFd, entry->d_name, 0);
    }
    ::closedir(list);
}

void SaveTarget::setTimeAndMode(qint64 mtimeMs, quint32 permissions)
{
    m_mtimeMs = mtimeMs;
    m_mode = int(permissions & 0777);
}

bool SaveTarget::write(QByteArrayView bytes, const QByteArray &holder, QString *error, StorageWorker::Tap tap)
{
    if (m_file != 0 && m_storage->write(m_file, bytes, holder, std::move(tap)))
        return true;
    *error = writeFailed(SystemErrorText::lastError(), m_finalPath);
    return false;
}

bool SaveTarget::holdUntilCaughtUp(QObject *context, std::function<void()> resume)
{
    return m_storage->whenCaughtUp(context, std::move(resume));
}

quint64 SaveTarget::putInPlace(QObject *context, Done done, std::function<bool()> check)
{
    m_madeFolders.clear();
    // Content kept from an earlier try of this file is of no more use.
    if (m_rootFd >= 0)
        ::unlinkat(m_rootFd, keptName().constData(), 0);
    const mode_t mode = m_mode >= 0 ? mode_t(m_mode) : ReceivedAttributes::newFileMode();
    return m_storage->commit(std::exchange(m_file, 0), m_finalName, m_finalPath, mode, m_mtimeMs, std::move(check),
                             context, [done = std::move(done)](const StorageWorker::Result &result) {
                                 Outcome outcome{result.id, result.finalPath, QString(), result.rejected};
                                 switch (result.failed) {
                                 case PartFile::Step::None:
                                     break;
                                 case PartFile::Step::Writing:
                                     outcome.failure = writeFailed(result.reason, result.finalPath);
                                     break;
                                 case PartFile::Step::Naming:
                                     outcome.failure = cannotWriteFolder(result.reason, result.finalPath);
                                     break;
                                 case PartFile::Step::Saving:
                                     outcome.failure
                                         = QCoreApplication::translate("zelvo::SaveTarget", "无法保存文件（%1）：%2")
                                               .arg(result.reason, result.finalPath);
                                     break;
                                 }
                                 done(outcome);
                             });
}

} // namespace zelvo
