#pragma once

#include <functional>

#include <QString>
#include <QStringList>

class QWidget;

namespace zelvo::ui {

// What a program's main window takes from the desktop.  The defaults are
// the real desktop: the start-up picture and the platform's dialogs.  Tests
// replace the parts they need to control.
struct WindowOptions {
    // Show the start-up picture window modally at the start of startUp().
    bool showStartupPicture = true;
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

} // namespace zelvo::ui
