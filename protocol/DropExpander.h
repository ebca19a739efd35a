#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zelvo {

struct QueueEntry {
    QString name; // travels in the name message; "\" between folder components
    QString path; // full local path
};

// Turns what was dropped on a window into send queue entries.
class DropExpander {
public:
    // A file gives one entry named by its last path component; a folder
    // gives every regular file below it in a stable order, each named by its
    // path relative to the folder's parent with "\" between components.
    // Symbolic links are not followed out of a folder.  Paths that give
    // nothing (an empty folder, a missing path) are described in *problems.
    static QList<QueueEntry> expand(const QStringList &paths, QStringList *problems = nullptr);
};

} // namespace zelvo
