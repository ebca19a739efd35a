#include "SaveFolderPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "SystemErrorText.h"

namespace zelvo {

namespace {

// One step of the walk: a folder, never through a symbolic link.  O_PATH
// needs no read permission on the folder, only search permission on the
// one above, as a path lookup would.
constexpr int StepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isUsableComponent(const QString &component)
{
    return !component.isEmpty() && component != QLatin1String(".") && component != QLatin1String("..")
        && !component.contains(QLatin1Char('/')) && !component.contains(QChar(0));
}

// The save directory followed by the first count folders.
QString pathOf(const QString &root, const QStringList &folders, qsizetype count)
{
    if (count == 0)
        return root;
    const QString below = folders.first(count).join(QLatin1Char('/'));
    return root.endsWith(QLatin1Char('/')) ? root + below : root + QLatin1Char('/') + below;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Climbs from fd (the folder at depth `depth`) back to depth `stop`,
// removing on the way each folder this call made.  A folder is removed only
// while its name in the folder above still refers to the folder climbed
// from, so nothing that took its place meanwhile is touched; rmdir itself
// leaves a folder that is no longer empty.  Closes fd.
void removeMadeFolders(int fd, qsizetype depth, qsizetype stop, const QStringList &folders, const QList<bool> &made)
{
    while (depth > stop) {
        const int parent = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0)
            break;
        const QByteArray name = QFile::encodeName(folders.at(depth - 1));
        struct stat held {};
        struct stat named {};
        const bool same = ::fstat(fd, &held) == 0 && ::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && sameFile(held, named);
        ::close(fd);
        fd = parent;
        if (!same)
            break;
        if (made.at(depth - 1 - stop))
            ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
        --depth;
    }
    ::close(fd);
}

// The path the kernel has for the directory open as fd: canonical, no
// matter how it was reached.  One call, where resolving a path costs a look
// at each of its components.  Empty when /proc is not there.
QString pathOfOpenFolder(int fd)
{
    char target[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    if (length <= 0 || length >= ssize_t(sizeof target) || target[0] != '/')
        return QString();
    return QFile::decodeName(QByteArray(target, length));
}

// A symbolic link below the save directory is followed only when it leads
// to a folder inside the save directory (a link the user made there on
// purpose); anything else is refused (errno ENOTDIR).  The link is opened
// first and the folder it reached is checked, so what is checked is what is
// used; the kernel names it in one call however deep it lies.
int openLinkInside(int dirFd, const QByteArray &name, const QString &root, const QString &linkPath)
{
    struct stat info {};
    if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    const int fd = ::openat(dirFd, name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        errno = ENOTDIR;
        return -1;
    }
    QString target = pathOfOpenFolder(fd);
    if (target.isEmpty()) // no /proc: resolved by path instead
        target = QFileInfo(linkPath).canonicalFilePath();
    const QString rootPrefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (target.isEmpty() || !(target == root || target.startsWith(rootPrefix))) {
        ::close(fd);
        errno = ENOTDIR;
        return -1;
    }
    return fd;
}

} // namespace

SaveFolderPath::Result SaveFolderPath::openRoot(const QString &saveRoot)
{
    Result root;
    const int fd = saveRoot.isEmpty() ? -1 : ::open(QFile::encodeName(saveRoot).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Only a missing folder is reported as missing: with no descriptor
    // left, say, the folder is there and the cause is another.
    const int cause = fd < 0 && !saveRoot.isEmpty() ? errno : ENOENT;
    QString path = fd < 0 ? QString() : pathOfOpenFolder(fd);
    if (fd >= 0 && path.isEmpty()) // no /proc: resolved by path instead
        path = QFileInfo(saveRoot).canonicalFilePath();
    if (path.isEmpty()) {
        if (fd >= 0)
            ::close(fd);
        if (cause == ENOENT) {
            root.error = QCoreApplication::translate("zelvo::SaveFolderPath", "保存目录不存在，无法接收：") + saveRoot;
        } else {
            root.error = QCoreApplication::translate("zelvo::SaveFolderPath", "无法打开保存目录（%1），无法接收：%2")
                             .arg(SystemErrorText::describe(cause), saveRoot);
        }
        return root;
    }
    // The home folder itself is never a save folder: a stranger's
    // ".config/autostart/x.desktop" or ".bashrc" would land where the
    // desktop and the shell read them.
    struct stat rootInfo {};
    struct stat homeInfo {};
    if (::fstat(fd, &rootInfo) == 0 && ::stat(QFile::encodeName(QDir::homePath()).constData(), &homeInfo) == 0
        && rootInfo.st_dev == homeInfo.st_dev && rootInfo.st_ino == homeInfo.st_ino) {
        ::close(fd);
        root.error = QCoreApplication::translate("zelvo::SaveFolderPath",
                                                 "保存目录是主文件夹本身，无法接收（请选择其中的一个文件夹）：")
                     + saveRoot;
        return root;
    }
    root.folder = path;
    root.dirFd = fd;
    return root;
}

int SaveFolderPath::Result::takeDirFd()
{
    return std::exchange(dirFd, -1);
}

SaveFolderPath::Result::Result(Result &&other) noexcept
    : folder(std::move(other.folder))
    , error(std::move(other.error))
    , dirFd(std::exchange(other.dirFd, -1))
    , madeFolders(std::move(other.madeFolders))
{
}

SaveFolderPath::Result &SaveFolderPath::Result::operator=(Result &&other) noexcept
{
    if (this != &other) {
        if (dirFd >= 0)
            ::close(dirFd);
        folder = std::move(other.folder);
        error = std::move(other.error);
        dirFd = std::exchange(other.dirFd, -1);
        madeFolders = std::move(other.madeFolders);
    }
    return *this;
}

SaveFolderPath::Result::~Result()
{
    if (dirFd >= 0)
        ::close(dirFd);
}

QString SaveFolderPath::refusal(const QString &shownName)
{
    return QCoreApplication::translate("zelvo::SaveFolderPath", "文件夹不在保存目录之内或不是文件夹，不接收：") + shownName;
}

SaveFolderPath::Result SaveFolderPath::resolve(Result saveRoot, const QStringList &folders, const QString &shownName)
{
    Result result;
    const auto refuse = [&] {
        result.error = refusal(shownName.isEmpty() ? folders.join(QLatin1Char('/')) : shownName);
    };
    for (const QString &component : folders) {
        if (!isUsableComponent(component)) {
            refuse();
            return result;
        }
    }

    if (!saveRoot.ok())
        return saveRoot;
    const QString root = saveRoot.folder;
    int fd = saveRoot.takeDirFd();
    const auto cannotOpen = [&](qsizetype depth, int cause) {
        if (cause == ENOTDIR || cause == ELOOP) {
            refuse(); // a file or a symbolic link where a folder belongs
        } else {
            result.error = QCoreApplication::translate("zelvo::SaveFolderPath", "无法打开文件夹：%1（%2）")
                               .arg(pathOf(root, folders, depth), SystemErrorText::describe(cause));
        }
    };

    // Checks every folder that exists before making any: below the first
    // missing one nothing can exist, so once this loop is through, only a
    // failing mkdir (no permission, no space) can stop the name.
    qsizetype depth = 0;
    for (; depth < folders.size(); ++depth) {
        const QByteArray name = QFile::encodeName(folders.at(depth));
        int next = ::openat(fd, name.constData(), StepFlags);
        if (next < 0 && errno == ENOTDIR)
            next = openLinkInside(fd, name, root, pathOf(root, folders, depth + 1));
        if (next < 0) {
            const int cause = errno;
            if (cause == ENOENT)
                break;
            ::close(fd);
            cannotOpen(depth + 1, cause);
            return result;
        }
        ::close(fd);
        fd = next;
    }

    const qsizetype firstMissing = depth;
    QList<bool> made(folders.size() - firstMissing, false);
    for (; depth < folders.size(); ++depth) {
        const QByteArray name = QFile::encodeName(folders.at(depth));
        if (::mkdirat(fd, name.constData(), 0777) == 0) {
            made[depth - firstMissing] = true;
        } else if (errno != EEXIST) { // EEXIST: made by someone else meanwhile; checked by the open below
            const int cause = errno;
            removeMadeFolders(fd, depth, firstMissing, folders, made);
            result.error = QCoreApplication::translate("zelvo::SaveFolderPath", "无法创建文件夹：%1（%2）")
                               .arg(pathOf(root, folders, depth + 1), SystemErrorText::describe(cause));
            return result;
        }
        const int next = ::openat(fd, name.constData(), StepFlags);
        if (next < 0) {
            const int cause = errno;
            if (made.at(depth - firstMissing))
                ::unlinkat(fd, name.constData(), AT_REMOVEDIR);
            removeMadeFolders(fd, depth, firstMissing, folders, made);
            cannotOpen(depth + 1, cause);
            return result;
        }
        ::close(fd);
        fd = next;
    }

    result.folder = pathOf(root, folders, folders.size());
    result.dirFd = fd;
    for (qsizetype i = firstMissing; i < folders.size(); ++i) {
        if (made.at(i - firstMissing))
            result.madeFolders.append(pathOf(root, folders, i + 1));
    }
    return result;
}

} // namespace zelvo
