#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <sys/types.h>

namespace zelvo {

// What a file from the network may keep of the attributes its sender gave
// it.  The sender is a stranger as far as the disk is concerned: its
// permission bits are taken only as far as this user's umask allows
// (never setuid, setgid or sticky), and its modification time only up to a
// day after the moment the file arrives (a sender's clock may be off a
// little, not by centuries; a time in the far future would keep the file on
// top of every "newest first" list and outlive every clean-up by age).
class ReceivedAttributes {
public:
    static constexpr qint64 FutureLimitMs = 24 * 60 * 60 * 1000;

    // The process's umask.  It can only be read by setting it, so it is
    // read once: setting it again for every file would, for an instant,
    // let a file another thread makes meanwhile get no mask at all.
    static mode_t umask();

    // The permissions an ordinary new file gets here: 0666 less the umask.
    static mode_t newFileMode() { return maskedMode(0666, umask()); }
    // The sender's permission bits as the file may have them here.
    static mode_t mode(quint32 permissions) { return maskedMode(permissions, umask()); }
    static mode_t maskedMode(quint32 permissions, mode_t umask) { return mode_t(permissions & 0777 & ~umask); }

    // The sender's modification time (ms since 1970 UTC; negative: none
    // given, left as it is) no later than a day after nowMs.
    static qint64 timeMs(qint64 mtimeMs, qint64 nowMs = QDateTime::currentMSecsSinceEpoch())
    {
        return mtimeMs < 0 ? mtimeMs : qMin(mtimeMs, nowMs + FutureLimitMs);
    }
};

} // namespace zelvo
