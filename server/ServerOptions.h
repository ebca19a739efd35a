#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "Desktop.h"

namespace zelvo {

// What the server window takes from outside.  The defaults are the real
// desktop: port 19730, the start-up picture, the documents folder and the
// platform's dialogs.  Tests replace the parts they need to control.
struct ServerOptions {
    // Port the TCP server unit listens on (0: any free port).
    quint16 port = 19730;
    // Show the start-up picture window modally at the start of startUp().
    bool showStartupPicture = true;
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
    // Networks clients may come from ("192.168.1.0/24", "10.0.0.5"); empty:
    // every client is taken.
    QStringList allowedNetworks;
    // The dialogs, the file manager and the browser; the platform's unless
    // replaced.
    ui::Desktop desktop;
};

} // namespace zelvo
