#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "QueueEntry.h"

namespace zelvo {

// Turns what was dropped on a window into send queue entries.
class DropExpander {
public:
    // A file gives one entry named by its last path component; a folder
    // gives every regular file below it in a stable order, each named by its
    // path relative to the folder's parent with "\" between components.
    // Symbolic links are not followed out of a folder.  What is left out is
    // described in *problems, each with its path and why: a path that gives
    // nothing (an empty folder, a missing path, something that is not a
    // file), and below a folder a sub-folder that cannot be read, a named
    // pipe, a socket, a device, a link to nothing, a link loop and a link
    // leading outside the dropped folder.  A link to something inside the
    // folder is left out without a word: its target is sent in its own
    // place.
    //
    // Each file from a folder also gets its flat name, for a wire that
    // keeps no folders: its own name, numbered where it repeats within
    // these paths (see FlatNames).  So does a file whose own name holds
    // "\", which that wire's receivers would take for a folder: its name
    // with "_" in place of each "\".  Entries carry their sizes.
    static QList<QueueEntry> expand(const QStringList &paths, QStringList *problems = nullptr);
};

} // namespace zelvo
