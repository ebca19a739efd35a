#pragma once

#include <functional>

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QWidget;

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
    // Announce the server on the local network (DNS-SD through Avahi).
    bool announce = true;
    // Whether the desktop has a system tray; empty: the platform's answer.
    std::function<bool()> trayAvailable;
    // Folder dialog (owner, title) -> chosen folder or the empty text;
    // empty: the platform's folder dialog.
    std::function<QString(QWidget *, const QString &)> chooseFolder;
    // Files dialog (owner, title) -> the chosen files, several at once, or
    // none; empty: the platform's files dialog.
    std::function<QStringList(QWidget *, const QString &)> chooseFiles;
    // Shows a folder (the save directory) in the file manager -> whether it
    // could; empty: the platform's.
    std::function<bool(const QString &)> openFolder;
    // Task-modal message box titled "信息："; empty: the platform's.
    std::function<void(const QString &)> messageBox;
    // Opens a web address in the browser; empty: the platform's.
    std::function<bool(const QString &)> openWebAddress;
};

} // namespace zelvo
