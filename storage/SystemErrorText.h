#pragma once

#include <QString>

namespace zelvo {

// Turns an errno value into the cause shown to the user.  The causes a
// user can act on (full disk, missing permission, read-only file system,
// ...) get a short Chinese text; any other value gets the system's own
// text.  Used right where a system call failed, so the real cause is shown
// instead of a generic "Unknown error" read back later from QFile.
class SystemErrorText {
public:
    static QString describe(int errnoValue);
    // describe(errno), with errno read before anything else can change it.
    static QString lastError();
};

} // namespace zelvo
