#pragma once

#include <QString>

namespace zelvo::settings {

// The user's standard folders and the folder texts both programs show.
namespace Folders {

// The user's documents folder with a trailing "/", created when missing.
QString documentsFolder();
// Where received files go unless another folder is chosen, with a trailing
// "/": the desktop folder when there is one, else the download folder,
// created when missing.  Never the home folder itself: a desktop or
// download folder that user-dirs.dirs names as the home folder (as it does
// once the folder was removed) counts as missing, and ~/Downloads is made
// then.
QString defaultSaveFolder();
// The folder text as the save directory box shows it: ending in "/".  The
// empty text stays empty.
QString withTrailingSeparator(const QString &folder);
// Full path of a settings file: in folder, or in the documents folder when
// folder is empty.
QString settingsFilePath(const QString &folder, const QString &fileName);

} // namespace Folders
} // namespace zelvo::settings
