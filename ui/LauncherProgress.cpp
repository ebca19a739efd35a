/*
 * Sends the program's taskbar progress as D-Bus "Update" signals and spaces out value changes with
 * the clock. setProgress stores the wanted value, then either sends it at once (bar hidden, or the
 * pause since the last send is over) or schedules one delayed send through callAfter. clear
 * cancels that call and hides the bar, and the destructor calls clear. The visible flag, the last
 * sent value and time, and the pending call id are shared by all these paths.
 */
#include "LauncherProgress.h"

#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

#include "QtClock.h"

namespace zelvo::ui {

namespace {

const QString Interface = QStringLiteral("com.canonical.Unity.LauncherEntry");

QString appUriFor(const QString &desktopFileName)
{
    const QString suffix = QStringLiteral(".desktop");
    return QStringLiteral("application://") + desktopFileName
        + (desktopFileName.endsWith(suffix) ? QString() : suffix);
}

} // namespace

const QString LauncherProgress::ObjectPath = QStringLiteral("/com/zelvo/transfer/launcher");

// m_ownClock is declared before m_clock, so the owned clock exists by the time m_clock is bound to
// it.
LauncherProgress::LauncherProgress(const QString &desktopFileName, QObject *parent)
    : QObject(parent),
      m_bus(QDBusConnection::sessionBus()),
      m_ownClock(std::make_unique<QtClock>()),
      m_clock(*m_ownClock),
      m_appUri(appUriFor(desktopFileName))
{
}

LauncherProgress::LauncherProgress(const QDBusConnection &bus, Clock &clock, const QString &desktopFileName,
                                   QObject *parent)
    : QObject(parent),
      m_bus(bus),
      m_clock(clock),
      m_appUri(appUriFor(desktopFileName))
{
}

LauncherProgress::~LauncherProgress()
{
    // A dock may keep the last state of an entry whose program has gone.
    clear();
}

void LauncherProgress::setProgress(double fraction)
{
    // For example, 1.4 becomes 1.0, -0.2 becomes 0.0 and NaN becomes 0.0.
    m_wanted = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    if (!m_visible) {
        sendProgress(m_wanted); // showing the bar goes out at once
        return;
    }
    if (m_delayedCall)
        return; // the delayed send takes the latest value
    // Example: the last send was at 1000 ms and it is now 1030 ms, so wait = 1000 + 100 - 1030 =
    // 70 and a send is scheduled 70 ms later; at 1120 ms, wait is -20 and an unchanged value sends
    // nothing.
    const qint64 wait = m_sentAtMs + MinIntervalMs - m_clock.nowMs();
    if (wait <= 0) {
        if (m_wanted != m_sent)
            sendProgress(m_wanted);
        return;
    }
    // The callback reads m_wanted when it fires, so calls made during the pause only update
    // m_wanted.
    m_delayedCall = m_clock.callAfter(int(wait), [this]() {
        m_delayedCall = 0;
        if (m_visible && m_wanted != m_sent)
            sendProgress(m_wanted);
    });
}

void LauncherProgress::clear()
{
    // The id is reset even when the bar is already hidden; if it stayed nonzero, every later
    // setProgress would return early.
    if (m_delayedCall) {
        m_clock.cancel(m_delayedCall);
        m_delayedCall = 0;
    }
    // Hiding twice sends only one signal.
    if (!m_visible)
        return;
    m_visible = false;
    sendUpdate(QVariantMap { { QStringLiteral("progress-visible"), false } });
}

void LauncherProgress::sendProgress(double fraction)
{
    m_visible = true;
    m_sent = fraction;
    m_sentAtMs = m_clock.nowMs();
    sendUpdate(QVariantMap { { QStringLiteral("progress-visible"), true }, { QStringLiteral("progress"), fraction } });
}

void LauncherProgress::sendUpdate(const QVariantMap &properties)
{
    // The state fields above still change without a connection, so a later bus gives no catch-up.
    if (!m_bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(ObjectPath, Interface, QStringLiteral("Update"));
    signal << m_appUri << properties;
    m_bus.send(signal);
}

} // namespace zelvo::ui
