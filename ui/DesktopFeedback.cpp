/*
 * Connects a transfer session to desktop notifications and to the taskbar progress. Received files
 * and problems become notifications only while the window is not active. The notifier's
 * open-folder request is passed on as this object's own signal. Progress reports become a fraction
 * for the launcher, which is cleared on a progress reset or a cleared status.
 */
#include "DesktopFeedback.h"

#include <QWidget>

#include <algorithm>

#include "DesktopNotifier.h"
#include "LauncherProgress.h"
#include "TransferSession.h"

namespace zelvo::ui {

DesktopFeedback::DesktopFeedback(QWidget *window, TransferSession &session, const QString &desktopEntry,
                                 QObject *parent)
    : QObject(parent),
      m_window(window),
      m_notifier(new DesktopNotifier(desktopEntry, this)),
      m_launcher(new LauncherProgress(desktopEntry, this))
{
    wire(session);
}

DesktopFeedback::DesktopFeedback(QWidget *window, TransferSession &session, const QString &desktopEntry,
                                 const QDBusConnection &bus, Clock &clock, QObject *parent)
    : QObject(parent),
      m_window(window),
      m_notifier(new DesktopNotifier(bus, clock, desktopEntry, this)),
      m_launcher(new LauncherProgress(bus, clock, desktopEntry, this))
{
    wire(session);
}

double DesktopFeedback::fraction(const TransferProgress &progress)
{
    // A zero or negative total gives 0 instead of a division by zero. For example, 30 of 120 bytes
    // gives 0.25, and 150 of 100 is clamped to 1.
    if (progress.bytesTotal <= 0)
        return 0.0;
    // More content than announced stays a full bar.
    return std::clamp(double(progress.bytesDone) / double(progress.bytesTotal), 0.0, 1.0);
}

void DesktopFeedback::wire(TransferSession &session)
{
    connect(&session, &TransferSession::fileReceived, this, [this](const QString &path) {
        if (!windowIsActive())
            m_notifier->notifyFilesReceived({path});
    });
    connect(&session, &TransferSession::problem, this, [this](const QString &text) {
        if (!windowIsActive())
            m_notifier->notifyProblem(text);
    });
    connect(m_notifier, &DesktopNotifier::openSaveDirectoryRequested, this,
            &DesktopFeedback::openSaveDirectoryRequested);

    connect(&session, &TransferSession::progressChanged, this,
            [this](const TransferProgress &progress) { m_launcher->setProgress(fraction(progress)); });
    connect(&session, &TransferSession::progressReset, m_launcher, &LauncherProgress::clear);
    connect(&session, &TransferSession::statusCleared, m_launcher, &LauncherProgress::clear);
}

bool DesktopFeedback::windowIsActive() const
{
    // Once the window is destroyed the QPointer is null, and the window counts as inactive, so
    // notifications still go out.
    return m_window && m_window->isActiveWindow();
}

} // namespace zelvo::ui
