#pragma once

#include <QString>

#include "IniFile.h"

namespace zelvo::settings {

// One program's settings file in its settings folder: the client's
// "记忆IP.ini", the server's "共享路径.ini".  The save folder the user chose
// is kept under [2] 2=, the client's last server address under [1] 1=, the
// server's tray choice under [tray] keep=.
// The file is read afresh on every call, so a window and a run without a
// window see the same thing.
class ProgramSettings {
public:
    enum class Program { Client, Server };

    // folder: where the file lies; empty: the user's documents folder.
    ProgramSettings(Program program, const QString &folder);

    QString path() const;

    // The save folder as the file holds it; empty when it holds none.
    QString savedFolder() const;
    bool setSavedFolder(const QString &folder);
    // The server address the client last had in its address box.
    QString address() const;
    bool setAddress(const QString &address);
    // The server's choice to hide its window in the system tray when it is
    // closed, under [tray] keep=; off unless the file holds it.
    bool keepsInTray() const;
    bool setKeepsInTray(bool keep);

    // Where received files go: runFolder when one was given for this run,
    // else the folder the file holds, else Folders::defaultSaveFolder().
    QString saveFolder(const QString &runFolder = QString()) const;

private:
    IniFile m_file;
};

} // namespace zelvo::settings
