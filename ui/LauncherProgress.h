#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

namespace zelvo {
class Clock;
class QtClock;
} // namespace zelvo

namespace zelvo::ui {

// The transfer's progress on the program's taskbar or dock entry, told
// through the com.canonical.Unity.LauncherEntry "Update" signal that docks
// and task managers listen for.  Changes of the value are sent at most once
// per MinIntervalMs (the latest value goes out when the pause is over);
// showing and hiding go out at once.  Without a session bus nothing is
// sent.
class LauncherProgress : public QObject {
    Q_OBJECT

public:
    static constexpr int MinIntervalMs = 100;
    // The object path the signal is sent from.
    static const QString ObjectPath;

    // desktopFileName: the program's desktop file, with or without
    // ".desktop" (e.g. "transfer-client"); the entry is named by it.
    explicit LauncherProgress(const QString &desktopFileName, QObject *parent = nullptr);
    LauncherProgress(const QDBusConnection &bus, Clock &clock, const QString &desktopFileName,
                     QObject *parent = nullptr);
    // Hides the progress it showed.
    ~LauncherProgress() override;

    // The entry's application address, "application://<name>.desktop".
    QString appUri() const { return m_appUri; }

    // Shows the progress bar at fraction (0 to 1; outside values are
    // clamped, NaN counts as 0).
    void setProgress(double fraction);
    // Hides the progress bar.
    void clear();

private:
    void sendProgress(double fraction);
    void sendUpdate(const QVariantMap &properties);

    QDBusConnection m_bus;
    std::unique_ptr<QtClock> m_ownClock;
    Clock &m_clock;
    QString m_appUri;
    bool m_visible = false;
    double m_sent = 0;    // the value last sent
    double m_wanted = 0;  // the value last asked for
    qint64 m_sentAtMs = 0;
    int m_delayedCall = 0;
};

} // namespace zelvo::ui
