#pragma once

#include <QString>

namespace zelvo::settings {

// The user's standard folders and the folder texts both programs show.
namespace Folders {

// The user's documents folder with a trailing "/", created when missing.
QString documentsFolder();
// The user's desktop folder with a trailing "/" (design-time save folder).
QString desktopFolder();
// The folder text as the save directory box shows it: ending in "/".  The
// empty text stays empty.
QString withTrailingSeparator(const QString &folder);
// Full path of a settings file: in folder, or in the documents folder when
// folder is empty.
QString settingsFilePath(const QString &folder, const QString &fileName);

} // namespace Folders
} // namespace zelvo::settings
