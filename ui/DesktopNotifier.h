#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

namespace zelvo {
class Clock;
class QtClock;
} // namespace zelvo

namespace zelvo::ui {

// Desktop notifications through the session's notification service
// (org.freedesktop.Notifications).  Files that arrive in a burst make one
// notification, with an action that opens the save folder.  Every call is
// asynchronous, and without a session bus or a notification service
// nothing happens.  Whether to notify at all (e.g. only while the window is
// inactive) is the caller's choice.
//
// The texts are plain: the body is escaped for a service that reads markup
// in it (as it says among its capabilities; taken so until it has said), so
// that a received file's name shows as written.
class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    // Arrivals less than this far apart count as one burst.
    static constexpr int BurstWindowMs = 2000;

    // desktopEntry: the program's desktop file name, with or without
    // ".desktop", so the service can show the program's name and icon.
    explicit DesktopNotifier(const QString &desktopEntry, QObject *parent = nullptr);
    DesktopNotifier(const QDBusConnection &bus, Clock &clock, const QString &desktopEntry, QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // Files received and stored under their final paths.  The notification
    // goes out once no further file has arrived for BurstWindowMs.
    void notifyFilesReceived(const QStringList &finalPaths);
    // A transfer went wrong; text says what.  Goes out at once.
    void notifyProblem(const QString &text);

Q_SIGNALS:
    // The user chose "open the save folder" on one of our notifications.
    void openSaveDirectoryRequested();

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);

private:
    void listenForActions();
    void sendBurst();
    void send(const QString &summary, const QString &body, const QStringList &actions, const QString &category);
    bool m_bodyMarkup = true; // the service reads markup in the body

    QDBusConnection m_bus;
    std::unique_ptr<QtClock> m_ownClock;
    Clock &m_clock;
    QString m_desktopEntry;
    qsizetype m_burstCount = 0; // files in the burst so far
    QString m_burstFirst;
    int m_burstCall = 0;
    QList<uint> m_sentIds; // newest last, bounded
};

} // namespace zelvo::ui
