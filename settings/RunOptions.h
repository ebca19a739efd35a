#pragma once

#include <QString>
#include <QtGlobal>

namespace zelvo::settings {

// What the command line tells a run of either program, with a window or
// without one.
struct RunOptions {
    // The server's port: where the client connects to, where the server
    // listens (0 there: any free port).
    quint16 port = 19730;
    // Chunks back to back instead of one per chunk tick (both ends must run
    // these programs).
    bool fastPace = false;
    // Folder of the settings file; empty: the user's documents folder.
    QString settingsFolder;
    // Save directory for this run only (the settings file keeps what the
    // user chose); empty: the remembered one.
    QString saveDirectory;
    // Local address to listen on (server) or connect from (client); empty:
    // any.
    QString listenAddress;
    // The encrypted lane on the port after the server's (false: --no-lane,
    // the legacy wire only).
    bool lane = true;
};

} // namespace zelvo::settings
