#pragma once

#include <QString>
#include <QtGlobal>

namespace zelvo {

// One file waiting in the send queue.
struct QueueEntry {
    // The name it travels under where folders can go: "\" between folder
    // components ("photos\2024\a.jpg" for a file from a dropped folder).
    QString name;
    QString path; // full local path
    // A file from a dropped folder: its own name, numbered where it
    // repeats within its drop ("a (2).jpg"), for a wire that keeps no
    // folders.  Empty for a file dropped on its own.
    QString flatName = {};
    qint64 size = 0; // bytes, when the drop was read
    qint64 drop = 0; // which drop (one offer or enqueue) it came from
    // How often the lane's receiver found the content that arrived for it
    // different from what was sent (a wrong hash): a file goes once more,
    // whole, after the first time, and is given up after the second.
    int hashFailures = 0;
};

} // namespace zelvo
