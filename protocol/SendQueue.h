#pragma once

#include <QString>

namespace zelvo {

// The send queue: names and full local paths kept in step, entry 0 is the
// head.  Each program implements it over its two list boxes (name list and
// path list).  Out-of-range reads give the empty text.
class SendQueue {
public:
    virtual ~SendQueue() = default;
    virtual int count() const = 0;
    // The name that travels in the name message ("photos\2024\a.jpg" for a
    // file from a dropped folder), local (Unicode) form.
    virtual QString name(int index) const = 0;
    virtual QString path(int index) const = 0;
    virtual void append(const QString &name, const QString &path) = 0;
    virtual void removeHead() = 0;
};

} // namespace zelvo
