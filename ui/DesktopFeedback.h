#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

namespace zelvo {
class Clock;
class TransferSession;
struct TransferProgress;
} // namespace zelvo

class QWidget;

namespace zelvo::ui {

class DesktopNotifier;
class LauncherProgress;

// Lets the desktop follow a window's transfer session.  Files received and
// problems become desktop notifications while the window is not the active
// one (while it is, the window shows them itself); a notification's action
// asks for the save directory to be opened.  The progress of the file in
// hand shows on the program's taskbar entry and goes when the transfer
// status is cleared.
class DesktopFeedback : public QObject {
    Q_OBJECT
public:
    // On the session bus; desktopEntry names the program's desktop file
    // ("transfer-client").
    DesktopFeedback(QWidget *window, TransferSession &session, const QString &desktopEntry,
                    QObject *parent = nullptr);
    // On the given bus, timed by clock.
    DesktopFeedback(QWidget *window, TransferSession &session, const QString &desktopEntry,
                    const QDBusConnection &bus, Clock &clock, QObject *parent = nullptr);

    DesktopNotifier &notifier() { return *m_notifier; }
    LauncherProgress &launcher() { return *m_launcher; }

    // The taskbar's fraction for a progress report: bytes done over bytes
    // announced, within 0 and 1; 0 while nothing is announced.
    static double fraction(const TransferProgress &progress);

Q_SIGNALS:
    // The user chose "open the save folder" on one of our notifications.
    void openSaveDirectoryRequested();

private:
    void wire(TransferSession &session);
    bool windowIsActive() const;

    QPointer<QWidget> m_window;
    DesktopNotifier *m_notifier;
    LauncherProgress *m_launcher;
};

} // namespace zelvo::ui
