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
    // For a wire that keeps no folders: a file from a dropped folder goes
    // under its own name, and any file whose own name holds "\" under that
    // name with "_" in its place, numbered where it repeats within its drop
    // ("a (2).jpg").  Empty for a file dropped on its own under a name that
    // wire can carry.
    QString flatName = {};
    qint64 size = 0; // bytes, when the drop was read
    qint64 drop = 0; // which drop (one offer or enqueue) it came from
    // Why it has a flatName, each told once per drop where it goes that
    // way: it comes from a dropped folder, and/or its own name holds "\",
    // which the receivers of that wire take for a folder.
    enum Flattening { FromFolder = 1, BackslashInName = 2 };
    int flattening = 0;
    // How often the lane's receiver found the content that arrived for it
    // different from what was sent (a wrong hash): a file goes once more,
    // whole, after the first time, and is given up after the second.
    int hashFailures = 0;
};

} // namespace zelvo
