#pragma once

#include <QList>

#include "QueueEntry.h"

namespace zelvo {

// Names for the files of dropped folders where folders cannot go: each file
// goes under its own name, and a name that repeats within one drop gets a
// number before its extension, "b.jpg", "b (2).jpg", "b (3).jpg".  A name
// without an extension takes the number at its end ("README (2)"), and so
// does a name whose only dot leads it (".bashrc (2)").
class FlatNames {
public:
    // entries are one drop's, in queue order; those from a folder carry
    // their own file name in flatName, and so does a file dropped on its
    // own whose name had to be made storable; other files dropped on their
    // own have none (they keep their names, as they always have).  A flat name already
    // given earlier in the drop, or held by a file dropped on its own, is
    // numbered with the lowest number that gives a name no other file of
    // the drop has or is given.  Names are compared without regard to
    // case, as the receivers on case-insensitive disks do.
    static void numberRepeats(QList<QueueEntry> &entries);

    // A file's own name as that wire's receivers can store it: they take
    // "\" for a folder, so it goes as "_".
    static QString storable(const QString &ownName);
};

} // namespace zelvo
