#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

#include "Desktop.h"

class QAction;
class QMenu;
class QMimeData;
class QPoint;
class QWidget;

namespace zelvo::ui {

class TransferSessionView;

// Sending without dragging, on a program's main window: a context menu
// (right click anywhere on the window but in an edit box) with 发送文件…
// (Ctrl+O), 发送文件夹…, 粘贴发送 (Ctrl+V, files copied in a file manager)
// and 打开保存目录.  What the dialogs and the clipboard give is handed to
// the session view as the paths of a drop of the same items, so the
// refusals, the messages and the expansion of folders are a drop's.
class SendActions : public QObject {
    Q_OBJECT
public:
    // saveDirectory gives the folder 打开保存目录 opens, asked each time;
    // desktop the dialogs, the file manager and the message box.  The window gets the context menu and the shortcuts; the object is its
    // child.
    SendActions(QWidget *window, TransferSessionView &view, std::function<QString()> saveDirectory,
                Desktop desktop);

    QMenu *menu() const { return m_menu; }
    QAction *sendFilesAction() const { return m_sendFiles; }
    QAction *sendFolderAction() const { return m_sendFolder; }
    QAction *pasteAction() const { return m_paste; }
    QAction *openSaveDirectoryAction() const { return m_openSaveDirectory; }

    // What the four menu entries do.
    void sendFiles();
    void sendFolder();
    // Sends the local files on the clipboard; nothing when there are none.
    void pasteFiles();
    // Opens the save directory in the file manager; a message says why not
    // when it does not exist or cannot be opened.
    void openSaveDirectory();

    // The local files that clipboard contents name, in their order: the URL
    // list (text/uri-list), or else the GNOME file manager's own list
    // (x-special/gnome-copied-files).  Other URLs are left out.
    static QStringList clipboardPaths(const QMimeData *data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showMenu(const QPoint &pos);
    void offer(const QStringList &paths);

    QPointer<QWidget> m_window;
    TransferSessionView &m_view;
    std::function<QString()> m_saveDirectory;
    Desktop m_desktop;
    QMenu *m_menu = nullptr;
    QAction *m_sendFiles = nullptr;
    QAction *m_sendFolder = nullptr;
    QAction *m_paste = nullptr;
    QAction *m_openSaveDirectory = nullptr;
};

} // namespace zelvo::ui
