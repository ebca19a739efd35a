/*
 * Finds the user's standard folders and shapes folder texts to end in "/". existingFolder asks Qt
 * for a writable location, falls back to a folder under home, creates it and adds the separator.
 * defaultSaveFolder prefers an existing desktop folder and otherwise the download folder,
 * rejecting either when it resolves to the home folder.
 */
#include "Folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zelvo::settings::Folders {

namespace {

QString existingFolder(QStandardPaths::StandardLocation location, const QString &fallbackName)
{
    QString folder = QStandardPaths::writableLocation(location);
    if (folder.isEmpty())
        folder = QDir::homePath() + QLatin1Char('/') + fallbackName;
    QDir().mkpath(folder);
    return withTrailingSeparator(folder);
}

} // namespace

QString documentsFolder()
{
    return existingFolder(QStandardPaths::DocumentsLocation, QStringLiteral("Documents"));
}

QString defaultSaveFolder()
{
    const QString home = QDir(QDir::homePath()).canonicalPath();
    const auto usable = [&home](const QString &folder) {
        // Both tests are needed: canonicalPath is empty for a folder that does not exist, so the
        // cleaned text catches "/home/u/" naming home "/home/u".
        return !folder.isEmpty() && QDir(folder).canonicalPath() != home && QDir::cleanPath(folder) != QDir::cleanPath(home);
    };
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // The desktop is only taken when it exists; unlike the download folder, it is never created.
    if (usable(desktop) && QFileInfo(desktop).isDir())
        return withTrailingSeparator(desktop);
    QString download = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!usable(download))
        download = QDir::homePath() + QStringLiteral("/Downloads");
    QDir().mkpath(download);
    return withTrailingSeparator(download);
}

QString withTrailingSeparator(const QString &folder)
{
    // "" stays "", "/tmp" becomes "/tmp/", "/tmp/" is returned unchanged.
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString settingsFilePath(const QString &folder, const QString &fileName)
{
    return withTrailingSeparator(folder.isEmpty() ? documentsFolder() : folder) + fileName;
}

} // namespace zelvo::settings::Folders
