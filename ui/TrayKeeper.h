#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "AutostartEntry.h"
#include "ProgramSettings.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace zelvo {
class TransferSession;
}

namespace zelvo::ui {

class SendActions;
class Window;

// The server at hand: two entries in the window's context menu.
// 关闭时保留在托盘 (remembered in the settings file, section "tray") makes
// closing the window hide it behind an icon in the desktop's system tray
// while the server goes on; the icon's menu offers 显示窗口, 发送文件…,
// 打开保存目录 and 退出, and its tooltip lists the files that arrived last.
// Where the desktop has no tray the entry is disabled and its tooltip says
// why, and closing behaves as it always did.  登录时启动 writes or removes
// the XDG autostart entry, which starts the program hidden in the tray
// (StartInTrayArgument) while the tray choice is on.
class TrayKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int ArrivalsShown = 3;
    static const QString StartInTrayArgument;

    // trayAvailable: whether the desktop has a system tray; empty: Qt's
    // answer (QSystemTrayIcon::isSystemTrayAvailable).
    TrayKeeper(Window &window, SendActions &actions, TransferSession &session, settings::ProgramSettings settings,
               AutostartEntry autostart, std::function<bool()> trayAvailable = {});
    ~TrayKeeper() override;

    bool isTrayAvailable() const;
    // The remembered choice (also where no tray is).
    bool keepsInTray() const { return m_keep; }
    void setKeepsInTray(bool keep);
    void setStartsAtLogin(bool on);

    QAction *keepInTrayAction() const { return m_keepAction; }
    QAction *startAtLoginAction() const { return m_autostartAction; }
    QMenu *trayMenu() const { return m_trayMenu; }
    QAction *showWindowAction() const { return m_showAction; }
    QAction *quitAction() const { return m_quitAction; }
    QString trayToolTip() const;

    // At start with StartInTrayArgument: hides the window into the tray
    // when the choice is on and there is a tray; false when the window is
    // to be shown as usual.
    bool startInTray();
    // The window for good: closed (its settings written), the program ends.
    void quit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool keepsNow() const;
    void hideToTray();
    void showWindow();
    void updateIcon();
    void onFileReceived(const QString &path);
    void rewriteAutostart();

    QPointer<Window> m_window;
    // The window as the event filter sees it: compared as a plain object, so
    // that events during its destruction never make the pointer look at a
    // Window that is one no more.
    const QObject *m_watched;
    settings::ProgramSettings m_settings;
    AutostartEntry m_autostart;
    std::function<bool()> m_trayAvailable;
    bool m_keep = false;
    bool m_quitting = false;
    QStringList m_arrivals;
    QAction *m_keepAction = nullptr;
    QAction *m_autostartAction = nullptr;
    QMenu *m_trayMenu = nullptr;
    QAction *m_showAction = nullptr;
    QAction *m_quitAction = nullptr;
    QSystemTrayIcon *m_icon = nullptr;
};

} // namespace zelvo::ui
