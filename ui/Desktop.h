#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "Platform.h"

class QWidget;

namespace zelvo::ui {

// The desktop as a program's windows use it: the dialogs, the file manager
// and the browser.  Each starts as the platform's own; a test puts its own
// answers in place of those it needs to control.
struct Desktop {
    // Files dialog (owner, title) -> the chosen files, several at once;
    // none: cancelled.
    std::function<QStringList(QWidget *, const QString &)> chooseFiles = Platform::chooseFiles;
    // Folder dialog (owner, title) -> the chosen folder; empty: cancelled.
    std::function<QString(QWidget *, const QString &)> chooseFolder = Platform::chooseFolder;
    // Shows a folder in the file manager -> whether it could.
    std::function<bool(const QString &)> openFolder = Platform::openFolder;
    // Task-modal message box titled "信息：".
    std::function<void(const QString &)> messageBox = [](const QString &text) { Platform::messageBox(text); };
    // Opens a web address in the browser -> whether it could.
    std::function<bool(const QString &)> openWebAddress = Platform::openWebAddress;
};

} // namespace zelvo::ui
