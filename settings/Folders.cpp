#include "Folders.h"

#include <QDir>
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

QString desktopFolder()
{
    return existingFolder(QStandardPaths::DesktopLocation, QStringLiteral("Desktop"));
}

QString withTrailingSeparator(const QString &folder)
{
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString settingsFilePath(const QString &folder, const QString &fileName)
{
    return withTrailingSeparator(folder.isEmpty() ? documentsFolder() : folder) + fileName;
}

} // namespace zelvo::settings::Folders
