#include "SaveTarget.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QMetaObject>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "CommitWorker.h"
#include "PartFile.h"
#include "SaveFolderPath.h"
#include "SystemErrorText.h"

namespace zelvo {

namespace {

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

QString cannotWriteFolder(const QString &why, const QString &finalPath)
{
    return QCoreApplication::translate("zelvo::SaveTarget", "无法写入保存目录（%1）：%2").arg(why, finalPath);
}

QString writeFailed(const QString &why, const QString &finalPath)
{
    return QCoreApplication::translate("zelvo::SaveTarget", "写入文件失败（%1）：%2").arg(why, finalPath);
}

} // namespace

SaveTarget::SaveTarget() = default;

SaveTarget::~SaveTarget()
{
    m_part.reset();
    removeEmptyFolders(m_madeFolders);
}

// Finds or creates the sub-folders the name asks for, checked whole before
// any is made, and the temporary file in the last of them.  Every folder
// used lies inside the save directory.
std::unique_ptr<SaveTarget> SaveTarget::open(const QString &saveDirectory, const QStringList &parts,
                                             const CommitWorker &commits, QString *error)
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
    SaveFolderPath::Result folder = SaveFolderPath::resolve(std::move(root), parts.mid(0, parts.size() - 1), shownName);
    if (!folder.ok()) {
        *error = folder.error;
        return nullptr;
    }
    std::unique_ptr<SaveTarget> target(new SaveTarget);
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

bool SaveTarget::write(QByteArrayView bytes, QString *error)
{
    if (m_part && m_part->write(bytes))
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
    // The caller reads on while this file is finished by the commit worker,
    // whose thread must not call back into it.
    if (m_part)
        m_part->releaseWaiter();
    return commits.commit(std::exchange(m_part, nullptr), m_finalName, m_finalPath, newFileMode(), context,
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
                          });
}

} // namespace zelvo
