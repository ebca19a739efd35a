#include "DropExpander.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>

namespace zelvo {

namespace {

// Regular files below folder, as paths relative to it with "/" between
// components, sorted.  Symbolic links are skipped, to files and to folders
// alike, so nothing outside the folder is reached through one.
QStringList regularFilesBelow(const QString &folder)
{
    QStringList found;
    const QDir base(folder);
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !info.isFile())
            continue;
        found.append(base.relativeFilePath(info.filePath()));
    }
    std::sort(found.begin(), found.end());
    return found;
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
        if (!info.exists()) {
            problem(QCoreApplication::translate("zelvo::DropExpander", "找不到：") + raw);
        } else if (info.isDir()) {
            const QStringList files = regularFilesBelow(path);
            if (files.isEmpty()) {
                problem(QCoreApplication::translate("zelvo::DropExpander", "文件夹是空的：") + raw);
                continue;
            }
            const QString prefix = info.fileName().isEmpty() ? QString() : info.fileName() + QLatin1Char('\\');
            for (const QString &relative : files) {
                QString name = prefix + relative;
                name.replace(QLatin1Char('/'), QLatin1Char('\\'));
                entries.append({name, QDir(path).filePath(relative)});
            }
        } else if (info.isFile()) {
            entries.append({info.fileName(), path});
        } else {
            problem(QCoreApplication::translate("zelvo::DropExpander", "不是普通文件：") + raw);
        }
    }
    return entries;
}

} // namespace zelvo
