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
#include <unistd.h>
#include <utility>

#include "CommitWorker.h"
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
    m_part.reset();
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
                                             const CommitWorker &commits, QString *error, const QByteArray &keptTag)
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
        if (commits.isOnItsWay(below)) {
            *error = SaveFolderPath::refusal(shownName);
            return nullptr;
        }
    }
    std::unique_ptr<SaveTarget> target(new SaveTarget);
    if (validTag(keptTag)) {
        target->m_keptTag = keptTag;
        target->m_rootFd = duplicate(root.dirFd);
    }
    SaveFolderPath::Result folder = SaveFolderPath::resolve(std::move(root), parts.mid(0, parts.size() - 1), shownName);
    if (!folder.ok()) {
        *error = folder.error;
        return nullptr;
    }
    if (target->m_rootFd >= 0)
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
    target->m_part = std::make_unique<PartFile>();
    if (!target->m_part->open(folder.takeDirFd())) {
        *error = cannotWriteFolder(SystemErrorText::lastError(), target->m_finalPath);
        return nullptr;
    }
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
    const qint64 available = m_part ? m_part->availableBytes() : -1;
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

qint64 SaveTarget::takeKept(qint64 maxBytes)
{
    if (m_rootFd < 0 || m_folderFd < 0 || !m_part)
        return 0;
    const QByteArray name = keptName();
    struct stat st {};
    if (::fstatat(m_rootFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (!S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > maxBytes || outlived(st)) {
        ::unlinkat(m_rootFd, name.constData(), 0);
        return 0;
    }
    auto part = std::make_unique<PartFile>();
    const int folderFd = duplicate(m_folderFd);
    if (folderFd < 0 || !part->adopt(folderFd, m_rootFd, name)) {
        // Of no use where it lies (another file system below the save
        // directory, a name swapped meanwhile).
        ::unlinkat(m_rootFd, name.constData(), 0);
        return 0;
    }
    const qint64 held = part->sizeOnDisk();
    if (held <= 0 || held > maxBytes)
        return 0; // part goes, and the kept content with it
    m_part = std::move(part);
    return held;
}

qint64 SaveTarget::readKept(qint64 offset, char *buffer, qint64 size) const
{
    return m_part ? m_part->readAt(offset, buffer, size) : -1;
}

bool SaveTarget::keep()
{
    if (m_rootFd < 0 || !m_part)
        return false;
    const int error = std::exchange(m_part, nullptr)->keepAs(m_rootFd, keptName());
    return error == 0;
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

bool SaveTarget::write(QByteArrayView bytes, const QByteArray &holder, QString *error)
{
    if (m_part && m_part->write(bytes, holder))
        return true;
    *error = writeFailed(SystemErrorText::lastError(), m_finalPath);
    return false;
}

bool SaveTarget::holdUntilCaughtUp(QObject *context, std::function<void()> resume)
{
    return m_part && m_part->whenCaughtUp([context, resume = std::move(resume)] {
        QMetaObject::invokeMethod(context, resume, Qt::QueuedConnection);
    });
}

quint64 SaveTarget::putInPlace(CommitWorker &commits, QObject *context, Done done)
{
    m_madeFolders.clear();
    // Content kept from an earlier try of this file is of no more use.
    if (m_rootFd >= 0)
        ::unlinkat(m_rootFd, keptName().constData(), 0);
    // The caller reads on while this file is finished by the commit worker,
    // whose thread must not call back into it.
    if (m_part)
        m_part->releaseWaiter();
    const mode_t mode = m_mode >= 0 ? mode_t(m_mode) : ReceivedAttributes::newFileMode();
    return commits.commit(std::exchange(m_part, nullptr), m_finalName, m_finalPath, mode, context,
                          [done = std::move(done)](const CommitWorker::Result &result) {
                              QString failure;
                              switch (result.failed) {
                              case PartFile::Step::None:
                                  break;
                              case PartFile::Step::Writing:
                                  failure = writeFailed(result.reason, result.finalPath);
                                  break;
                              case PartFile::Step::Naming:
                                  failure = cannotWriteFolder(result.reason, result.finalPath);
                                  break;
                              case PartFile::Step::Saving:
                                  failure = QCoreApplication::translate("zelvo::SaveTarget", "无法保存文件（%1）：%2")
                                                .arg(result.reason, result.finalPath);
                                  break;
                              }
                              done(result.id, result.finalPath, failure);
                          },
                          m_mtimeMs);
}

} // namespace zelvo
