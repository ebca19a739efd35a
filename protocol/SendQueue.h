#pragma once

#include <QString>

#include "QueueEntry.h"

namespace zelvo {

// The send queue: entries of names and full local paths, entry 0 is the
// head.  Out-of-range reads give the empty text (and 0).
class SendQueue {
public:
    virtual ~SendQueue() = default;
    virtual int count() const = 0;
    // The name that travels where folders can go ("photos\2024\a.jpg" for
    // a file from a dropped folder), local (Unicode) form.
    virtual QString name(int index) const = 0;
    virtual QString path(int index) const = 0;
    // The name for a wire that keeps no folders; empty: name() goes there
    // too (a file dropped on its own).
    virtual QString flatName(int index) const = 0;
    // The drop the entry came from.
    virtual qint64 drop(int index) const = 0;
    // The whole entry (a default one out of range), to queue it again.
    virtual QueueEntry entry(int index) const = 0;
    // The sizes of all entries, as they were when their drops were read.
    virtual qint64 queuedBytes() const = 0;
    virtual void append(const QueueEntry &entry) = 0;
    virtual void removeHead() = 0;
    // Removes entry index; out of range: nothing.
    virtual void removeAt(int index) = 0;
};

} // namespace zelvo
