#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace zelvo::ui {

// Facilities of the desktop that both programs use (the standard folders
// are settings::Folders).
namespace Platform {

// The computer's IPv4 address for others to type: the first IPv4 address of
// the host's own name, or, when that gives only loopback addresses, the
// first non-loopback IPv4 address of the interfaces (the host name's own
// loopback address when no interface has another).  Empty when none.
QString localIPv4Address();
// Opens a web address in the default browser.
bool openWebAddress(const QString &url);
// Switches on the themed look for the standard controls.
void applyThemedLook();
// The 3-D face colour of the themed look (COLORREF), the background of
// units whose colour is the system's default.
quint32 faceColor();
// Task-modal message box with one OK button; title "信息：" when none given.
void messageBox(const QString &text, const QString &title = QString());
// The folder dialog: folders only, with an edit field.  Returns the chosen
// folder without a trailing separator (except "/"), or the empty text when
// cancelled.
QString chooseFolder(QWidget *owner, const QString &title);
// The files dialog: existing files, several at once.  Returns the chosen
// files, or nothing when cancelled.
QStringList chooseFiles(QWidget *owner, const QString &title);
// Shows a local folder in the desktop's file manager; false when no
// program could be started for it.
bool openFolder(const QString &folder);


} // namespace Platform
} // namespace zelvo::ui
