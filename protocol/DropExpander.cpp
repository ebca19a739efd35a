#include "DropExpander.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <utility>

#include "FlatNames.h"
#include "SystemErrorText.h"

namespace zelvo {

namespace {

// What is left out, and why; the path follows each text.
const char *const NotFound = QT_TRANSLATE_NOOP("zelvo::DropExpander", "找不到：");
const char *const EmptyFolder = QT_TRANSLATE_NOOP("zelvo::DropExpander", "文件夹是空的：");
const char *const NotRegular = QT_TRANSLATE_NOOP("zelvo::DropExpander", "不是普通文件：");
const char *const NamedPipe = QT_TRANSLATE_NOOP("zelvo::DropExpander", "命名管道，已跳过：");
const char *const Socket = QT_TRANSLATE_NOOP("zelvo::DropExpander", "套接字，已跳过：");
const char *const Device = QT_TRANSLATE_NOOP("zelvo::DropExpander", "设备文件，已跳过：");
const char *const UnreadableFolder = QT_TRANSLATE_NOOP("zelvo::DropExpander", "无法读取的文件夹，已跳过（%1）：");
const char *const Unreadable = QT_TRANSLATE_NOOP("zelvo::DropExpander", "无法读取，已跳过（%1）：");
const char *const LinkLoop = QT_TRANSLATE_NOOP("zelvo::DropExpander", "循环的符号链接，已跳过：");
const char *const DanglingLink = QT_TRANSLATE_NOOP("zelvo::DropExpander", "指向不存在目标的符号链接，已跳过：");
const char *const OutsideLink = QT_TRANSLATE_NOOP("zelvo::DropExpander", "指向文件夹外的符号链接，已跳过：");

QString text(const char *source)
{
    return QCoreApplication::translate("zelvo::DropExpander", source);
}

bool isWithin(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// Why something that is neither a regular file, a folder nor a link is not
// sent.
QString notSentKind(mode_t mode)
{
    if (S_ISFIFO(mode))
        return text(NamedPipe);
    if (S_ISSOCK(mode))
        return text(Socket);
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return text(Device);
    return text(NotRegular);
}

struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

// What one dropped folder gives.
struct FolderContents {
    QString folder;          // as dropped
    QString canonicalFolder; // where links are measured against
    // Relative to the folder, "/" between components, with their sizes.
    QList<std::pair<QString, qint64>> files;
    QList<std::pair<QString, QString>> skipped; // relative path, problem text
};

QString fullPath(const FolderContents &contents, const QString &relative)
{
    return relative.isEmpty() ? contents.folder : QDir(contents.folder).filePath(relative);
}

void skip(FolderContents *contents, const QString &relative, const QString &reason)
{
    contents->skipped.append({relative, reason + fullPath(*contents, relative)});
}

// A link is not followed.  One that leads to nothing, in a circle or out of
// the folder is reported; one to something inside says nothing, as its
// target is sent where it lies.
void takeLink(FolderContents *contents, const QString &relative, const QByteArray &path)
{
    struct stat target = {};
    if (::stat(path.constData(), &target) != 0) {
        const int error = errno;
        if (error == ELOOP)
            skip(contents, relative, text(LinkLoop));
        else if (error == ENOENT || error == ENOTDIR)
            skip(contents, relative, text(DanglingLink));
        else
            skip(contents, relative, text(Unreadable).arg(SystemErrorText::describe(error)));
        return;
    }
    const QFileInfo link(fullPath(*contents, relative));
    const QString resolved = link.canonicalFilePath();
    if (contents->canonicalFolder.isEmpty() || !isWithin(resolved, contents->canonicalFolder)) {
        skip(contents, relative, text(OutsideLink));
        return;
    }
    // A link to a folder that holds it would lead round and round.
    if (S_ISDIR(target.st_mode) && isWithin(QFileInfo(link.path()).canonicalFilePath(), resolved))
        skip(contents, relative, text(LinkLoop));
}

// Sorts one entry of a folder: a regular file is kept, a folder waits in
// pending to be read, anything else is reported.
void takeEntry(FolderContents *contents, const QString &relative, QStringList *pending)
{
    const QByteArray path = QFile::encodeName(fullPath(*contents, relative));
    struct stat info = {};
    if (::lstat(path.constData(), &info) != 0)
        skip(contents, relative, text(Unreadable).arg(SystemErrorText::lastError()));
    else if (S_ISREG(info.st_mode))
        contents->files.append({relative, qint64(info.st_size)});
    else if (S_ISDIR(info.st_mode))
        pending->append(relative);
    else if (S_ISLNK(info.st_mode))
        takeLink(contents, relative, path);
    else
        skip(contents, relative, notSentKind(info.st_mode));
}

// The regular files below folder and what below it is left out, both
// sorted by path.  Links are never followed, so every folder is read once;
// an explicit list of folders still to read keeps deep trees off the call
// stack.  Returns false, with the cause, when the folder itself cannot be
// read.
bool readFolder(const QString &folder, FolderContents *contents, QString *cause)
{
    contents->folder = folder;
    contents->canonicalFolder = QFileInfo(folder).canonicalFilePath();
    QStringList pending{QString()};
    while (!pending.isEmpty()) {
        const QString relative = pending.takeLast();
        const std::unique_ptr<DIR, DirCloser> dir(
            ::opendir(QFile::encodeName(fullPath(*contents, relative)).constData()));
        if (!dir) {
            if (relative.isEmpty()) {
                *cause = SystemErrorText::lastError();
                return false;
            }
            skip(contents, relative, text(UnreadableFolder).arg(SystemErrorText::lastError()));
            continue;
        }
        while (const dirent *entry = ::readdir(dir.get())) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            const QString decoded = QFile::decodeName(name);
            takeEntry(contents, relative.isEmpty() ? decoded : relative + QLatin1Char('/') + decoded, &pending);
        }
    }
    std::sort(contents->files.begin(), contents->files.end());
    std::sort(contents->skipped.begin(), contents->skipped.end());
    return true;
}

} // namespace

QList<QueueEntry> DropExpander::expand(const QStringList &paths, QStringList *problems)
{
    QList<QueueEntry> entries;
    const auto problem = [problems](const QString &text) {
        if (problems)
            problems->append(text);
    };
    for (const QString &raw : paths) {
        // A trailing "/" would leave an empty last component.
        const QString path = raw.size() > 1 && raw.endsWith(QLatin1Char('/')) ? QDir::cleanPath(raw) : raw;
        const QFileInfo info(path);
        struct stat status = {};
        if (!info.exists()) {
            problem(text(NotFound) + raw);
        } else if (info.isDir()) {
            FolderContents contents;
            QString cause;
            if (!readFolder(path, &contents, &cause)) {
                problem(text(UnreadableFolder).arg(cause) + raw);
                continue;
            }
            for (const auto &skipped : std::as_const(contents.skipped))
                problem(skipped.second);
            if (contents.files.isEmpty()) {
                if (contents.skipped.isEmpty())
                    problem(text(EmptyFolder) + raw);
                continue;
            }
            const QString prefix = info.fileName().isEmpty() ? QString() : info.fileName() + QLatin1Char('\\');
            for (const auto &[relative, size] : std::as_const(contents.files)) {
                QString name = prefix + relative;
                name.replace(QLatin1Char('/'), QLatin1Char('\\'));
                const QString own = relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1);
                const int flattening = QueueEntry::FromFolder | (own.contains(QLatin1Char('\\')) ? QueueEntry::BackslashInName : 0);
                entries.append({.name = name,
                                .path = QDir(path).filePath(relative),
                                .flatName = FlatNames::storable(own),
                                .size = size,
                                .flattening = flattening});
            }
        } else if (info.isFile()) {
            const bool backslash = info.fileName().contains(QLatin1Char('\\'));
            entries.append({.name = info.fileName(),
                            .path = path,
                            .flatName = backslash ? FlatNames::storable(info.fileName()) : QString(),
                            .size = info.size(),
                            .flattening = backslash ? QueueEntry::BackslashInName : 0});
        } else if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
            problem(notSentKind(status.st_mode) + raw);
        } else {
            problem(text(NotRegular) + raw);
        }
    }
    FlatNames::numberRepeats(entries);
    return entries;
}

} // namespace zelvo
