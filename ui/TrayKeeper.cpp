/*
 * Keeps the window behind a system tray icon. An event filter turns close and Esc into hiding
 * while the tray choice is on, a tray exists and no quit has begun. The choice is kept in m_keep,
 * written to the settings and mirrored by a checkable menu entry. The autostart entry carries the
 * in-tray argument only while the choice is on. quit() raises m_quitting first so that the
 * window's close passes the filter before the application ends.
 */
#include "TrayKeeper.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QSystemTrayIcon>

#include "SendActions.h"
#include "TransferSession.h"
#include "Window.h"

namespace zelvo::ui {

const QString TrayKeeper::StartInTrayArgument = QStringLiteral("--in-tray");

TrayKeeper::TrayKeeper(Window &window, SendActions &actions, TransferSession &session,
                       settings::ProgramSettings settings, AutostartEntry autostart,
                       std::function<bool()> trayAvailable)
    : QObject(&window)
    , m_window(&window)
    , m_watched(&window)
    , m_settings(std::move(settings))
    , m_autostart(std::move(autostart))
    , m_trayAvailable(std::move(trayAvailable))
{
    // An empty function means Qt's own check decides, asked afresh on each call.
    if (!m_trayAvailable)
        m_trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    m_keep = m_settings.keepsInTray();

    QMenu *const windowMenu = actions.menu();
    windowMenu->addSeparator();
    m_keepAction = windowMenu->addAction(tr("关闭时保留在托盘"));
    m_keepAction->setCheckable(true);
    m_keepAction->setChecked(m_keep);
    connect(m_keepAction, &QAction::toggled, this, &TrayKeeper::setKeepsInTray);
    m_autostartAction = windowMenu->addAction(tr("登录时启动"));
    m_autostartAction->setCheckable(true);
    m_autostartAction->setChecked(m_autostart.isOn());
    connect(m_autostartAction, &QAction::toggled, this, &TrayKeeper::setStartsAtLogin);
    // Checked once here, so the entry stays disabled even if a tray appears later, though keepsNow
    // asks again each time.
    if (!isTrayAvailable()) {
        m_keepAction->setEnabled(false);
        m_keepAction->setToolTip(tr("桌面没有系统托盘，无法保留在托盘"));
        windowMenu->setToolTipsVisible(true);
    }

    m_trayMenu = new QMenu(&window);
    m_showAction = m_trayMenu->addAction(tr("显示窗口"));
    connect(m_showAction, &QAction::triggered, this, &TrayKeeper::showWindow);
    connect(m_trayMenu->addAction(tr("发送文件…")), &QAction::triggered, &actions, &SendActions::sendFiles);
    connect(m_trayMenu->addAction(tr("打开保存目录")), &QAction::triggered, &actions,
            &SendActions::openSaveDirectory);
    m_trayMenu->addSeparator();
    m_quitAction = m_trayMenu->addAction(tr("退出"));
    connect(m_quitAction, &QAction::triggered, this, &TrayKeeper::quit);

    m_icon = new QSystemTrayIcon(QApplication::windowIcon(), this);
    m_icon->setContextMenu(m_trayMenu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showWindow();
    });
    connect(&session, &TransferSession::fileReceived, this, &TrayKeeper::onFileReceived);
    // However the program is told to end (a signal, the session's end), a
    // window hidden in the tray is closed for good first, so its settings
    // are written as a visible one's are.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TrayKeeper::quit);
    // The filter sees the window's close and key events before the window does, which lets
    // eventFilter swallow them.
    window.installEventFilter(this);
    updateIcon();
}

TrayKeeper::~TrayKeeper() = default;

bool TrayKeeper::isTrayAvailable() const
{
    return m_trayAvailable();
}

bool TrayKeeper::keepsNow() const
{
    return m_keep && !m_quitting && isTrayAvailable();
}

void TrayKeeper::setKeepsInTray(bool keep)
{
    // When called from code, setChecked re-enters through toggled and that inner call does the
    // work; this outer call then finds keep equal to m_keep and returns.
    if (keep != m_keepAction->isChecked())
        m_keepAction->setChecked(keep); // comes back here through toggled
    if (keep == m_keep)
        return;
    m_keep = keep;
    m_settings.setKeepsInTray(keep);
    // Only an existing entry is rewritten, so that its in-tray argument follows the new choice; an
    // entry that is off stays off.
    if (m_autostart.isOn())
        rewriteAutostart();
    updateIcon();
}

void TrayKeeper::setStartsAtLogin(bool on)
{
    if (on)
        rewriteAutostart();
    else
        m_autostart.turnOff();
    // What the file system holds, also when the write failed.
    const QSignalBlocker blocker(m_autostartAction);
    m_autostartAction->setChecked(m_autostart.isOn());
}

void TrayKeeper::rewriteAutostart()
{
    m_autostart.turnOn(m_keep ? QStringList{StartInTrayArgument} : QStringList{});
}

// Closing (the close button, Esc, the desktop asking) hides the window
// while the choice is on; the program's own ends go through quit().
bool TrayKeeper::eventFilter(QObject *watched, QEvent *event)
{
    // m_watched is compared as a plain pointer, so this is valid during the Window's destruction;
    // when keepsNow is false, every event passes untouched.
    if (watched == m_watched && keepsNow()) {
        if (event->type() == QEvent::Close) {
            // Ignoring the event keeps the window open, and returning true stops the event from
            // reaching the window.
            event->ignore();
            hideToTray();
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            hideToTray();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool TrayKeeper::startInTray()
{
    if (!keepsNow())
        return false;
    hideToTray();
    return true;
}

void TrayKeeper::hideToTray()
{
    updateIcon();
    m_window->hide();
}

void TrayKeeper::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void TrayKeeper::quit()
{
    // Both the menu and aboutToQuit lead here, so quit can be entered twice; every later call
    // returns at once.
    if (m_quitting)
        return;
    // Set before the close so that keepsNow turns false and the filter lets the Close event
    // through.
    m_quitting = true;
    m_icon->hide();
    // A QPointer, so it is null once the Window has been destroyed.
    if (m_window)
        m_window->close();
    QCoreApplication::quit();
}

QString TrayKeeper::trayToolTip() const
{
    QStringList lines{m_window ? m_window->windowTitle() : QString()};
    for (const QString &name : m_arrivals)
        lines.append(tr("收到：%1").arg(name));
    return lines.join(QLatin1Char('\n'));
}

void TrayKeeper::onFileReceived(const QString &path)
{
    // Newest first, cut to ArrivalsShown: with three shown, a fourth arrival drops the oldest.
    m_arrivals.prepend(QFileInfo(path).fileName());
    while (m_arrivals.size() > ArrivalsShown)
        m_arrivals.removeLast();
    updateIcon();
}

// The icon shows while the choice is on and there is a tray.
void TrayKeeper::updateIcon()
{
    m_icon->setToolTip(trayToolTip());
    // The same conditions as keepsNow, so the icon disappears once quitting starts or when there
    // is no tray.
    m_icon->setVisible(m_keep && !m_quitting && isTrayAvailable());
}

} // namespace zelvo::ui
