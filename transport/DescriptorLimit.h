#pragma once

#include <QtGlobal>

namespace zelvo {

// The process's limit of open file descriptors (RLIMIT_NOFILE).  Every
// client connection, every file being received and every folder walk holds
// one, and the usual soft limit of 1024 is far below what the hard limit
// allows.  Limits are shown as qint64; "no limit" as the largest qint64.
class DescriptorLimit {
public:
    // Raises the soft limit to the hard limit; meant for start-up.  Returns
    // the soft limit in force afterwards: the old one when it cannot be
    // raised.
    static qint64 raiseToHard();
    // The soft limit in force now; -1 when it cannot be read.
    static qint64 current();

    // What one client costs while a file of it is coming in: its socket,
    // the temporary file, the folder that file is made in, and one more
    // while a folder of the name is opened or the finished file is synced.
    static constexpr qint64 PerClient = 4;
    // The program's own descriptors beside its clients: standard streams,
    // the event loop, the listening socket, settings, a file being sent and
    // the folders of a drop being walked, and the socket a refused client
    // holds while it is accepted and closed.
    static constexpr qint64 Reserve = 64;
    // Most clients taken at once.
    static constexpr int MaxClients = 1024;
    // How many clients fit in `limit` descriptors, each in the middle of a
    // file, beside the reserve: at least 1, at most MaxClients.  A limit
    // below 0 (unknown) is taken as the usual 1024.
    static int clientsWithin(qint64 limit);
};

} // namespace zelvo
