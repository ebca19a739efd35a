// Desktop notifications and the taskbar progress, checked on the private
// session bus the test runs on: a stand-in notification service records
// what arrives, a listener records the launcher entry's signals.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <memory>

#include "DesktopNotifier.h"
#include "LauncherProgress.h"
#include "VirtualClock.h"

using namespace zelvo::ui;
using zelvo::test::VirtualClock;

namespace {

const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// A connection on which nothing can be sent: there is no bus at its address.
QDBusConnection noBus()
{
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/zelvo-no-bus"),
                                         QStringLiteral("no-bus"));
}

} // namespace

// Stands in for the desktop's notification service, on a connection of its
// own as a separate program would be.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0;
    };
    QList<Call> calls;

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        const uint id = m_nextId++;
        calls.append(Call { appName, replacesId, icon, summary, body, actions, hints, timeout, id });
        return id;
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &actionKey);

private:
    uint m_nextId = 41;
};

// Records the launcher entry "Update" signals of anyone on the bus.
class LauncherListener : public QObject {
    Q_OBJECT

public:
    struct Update {
        QString path;
        QString appUri;
        QVariantMap properties;
    };
    QList<Update> updates;

public Q_SLOTS:
    void update(const QString &appUri, const QVariantMap &properties, const QDBusMessage &message)
    {
        updates.append(Update { message.path(), appUri, properties });
    }
};

class DesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void burstMakesOneNotification_data();
    void burstMakesOneNotification();
    void separateBurstsNotifySeparately();
    void actionOpensSaveFolderOnlyForOurs();
    void launcherThrottlesChanges();
    void launcherShowsAndHidesAtOnce();
    void launcherClampsFraction_data();
    void launcherClampsFraction();
    void launcherAppUri_data();
    void launcherAppUri();
    void withoutBusOrServiceNothingHappens();

private:
    void startService();
    void stopService();

    QDBusConnection m_serviceBus { QString() };
    std::unique_ptr<FakeNotifications> m_service;
    std::unique_ptr<LauncherListener> m_listener;
};

void DesktopTest::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "runs on a private session bus (dbus-run-session)");
}

void DesktopTest::init()
{
    m_serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-desktop"));
    QVERIFY(m_serviceBus.isConnected());
    m_listener = std::make_unique<LauncherListener>();
    QVERIFY(m_serviceBus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                 QStringLiteral("Update"), m_listener.get(),
                                 SLOT(update(QString, QVariantMap, QDBusMessage))));
}

void DesktopTest::cleanup()
{
    stopService();
    m_listener.reset();
    m_serviceBus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop"));
}

void DesktopTest::startService()
{
    m_service = std::make_unique<FakeNotifications>();
    QVERIFY(m_serviceBus.registerObject(NotificationsPath, m_service.get(),
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    QVERIFY(m_serviceBus.registerService(NotificationsService));
}

void DesktopTest::stopService()
{
    if (!m_service)
        return;
    m_serviceBus.unregisterService(NotificationsService);
    m_serviceBus.unregisterObject(NotificationsPath);
    m_service.reset();
}

void DesktopTest::burstMakesOneNotification_data()
{
    QTest::addColumn<QList<QStringList>>("arrivals"); // each a call, just under the window apart
    QTest::addColumn<QString>("body");

    QTest::newRow("one file") << QList<QStringList> { { QStringLiteral("/home/u/收到/报告 1.doc") } }
                              << QStringLiteral("报告 1.doc");
    QTest::newRow("files one by one")
        << QList<QStringList> { { QStringLiteral("/r/a") }, { QStringLiteral("/r/b") }, { QStringLiteral("/r/c") } }
        << QStringLiteral("3 个文件");
    QTest::newRow("several in one call")
        << QList<QStringList> { { QStringLiteral("/r/a"), QStringLiteral("/r/b") }, { QStringLiteral("/r/c") } }
        << QStringLiteral("3 个文件");
    QTest::newRow("no name in the path")
        << QList<QStringList> { { QStringLiteral("/r/照片/") } } << QStringLiteral("/r/照片/");
    QTest::newRow("empty names left out")
        << QList<QStringList> { { QString() }, { QString(), QStringLiteral("/r/x.bin") } } << QStringLiteral("x.bin");
}

void DesktopTest::burstMakesOneNotification()
{
    QFETCH(QList<QStringList>, arrivals);
    QFETCH(QString, body);
    startService();
    VirtualClock clock;
    DesktopNotifier notifier(QDBusConnection::sessionBus(), clock, QStringLiteral("transfer-client.desktop"));

    for (qsizetype i = 0; i < arrivals.size(); ++i) {
        if (i > 0)
            clock.advance(DesktopNotifier::BurstWindowMs - 1);
        notifier.notifyFilesReceived(arrivals.at(i));
    }
    // Still waiting for more until a whole window has passed in silence.
    clock.advance(DesktopNotifier::BurstWindowMs - 1);
    QCOMPARE(clock.pendingCount(), 1);
    clock.advance(1);
    QCOMPARE(clock.pendingCount(), 0);
    // A problem goes out at once; it arrives after whatever the burst sent.
    notifier.notifyProblem(QStringLiteral("无法写入：b.bin"));
    QTRY_COMPARE(m_service->calls.size(), 2);

    const FakeNotifications::Call &files = m_service->calls.at(0);
    QCOMPARE(files.summary, QStringLiteral("文件已收到"));
    QCOMPARE(files.body, body);
    QCOMPARE(files.actions, (QStringList { QStringLiteral("open"), QStringLiteral("打开保存目录") }));
    QCOMPARE(files.replacesId, 0u);
    QCOMPARE(files.timeout, -1);
    QCOMPARE(files.icon, QStringLiteral("zelvo-transfer"));
    QCOMPARE(files.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("transfer-client"));

    const FakeNotifications::Call &problem = m_service->calls.at(1);
    QCOMPARE(problem.summary, QStringLiteral("传输出错"));
    QCOMPARE(problem.body, QStringLiteral("无法写入：b.bin"));
    QVERIFY(problem.actions.isEmpty());
}

void DesktopTest::separateBurstsNotifySeparately()
{
    startService();
    VirtualClock clock;
    DesktopNotifier notifier(QDBusConnection::sessionBus(), clock, QStringLiteral("transfer-server"));

    notifier.notifyFilesReceived({ QStringLiteral("/r/first.txt") });
    clock.advance(DesktopNotifier::BurstWindowMs);
    QTRY_COMPARE(m_service->calls.size(), 1);
    notifier.notifyFilesReceived({});
    QCOMPARE(clock.pendingCount(), 0); // nothing arrived, nothing to tell
    notifier.notifyFilesReceived({ QStringLiteral("/r/second.txt"), QStringLiteral("/r/third.txt") });
    clock.advance(DesktopNotifier::BurstWindowMs);
    QTRY_COMPARE(m_service->calls.size(), 2);

    QCOMPARE(m_service->calls.at(0).body, QStringLiteral("first.txt"));
    QCOMPARE(m_service->calls.at(1).body, QStringLiteral("2 个文件"));
    QCOMPARE(m_service->calls.at(1).hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("transfer-server"));
}

void DesktopTest::actionOpensSaveFolderOnlyForOurs()
{
    startService();
    VirtualClock clock;
    DesktopNotifier notifier(QDBusConnection::sessionBus(), clock, QStringLiteral("transfer-client"));
    QSignalSpy opened(&notifier, &DesktopNotifier::openSaveDirectoryRequested);

    notifier.notifyFilesReceived({ QStringLiteral("/r/a.txt") });
    clock.advance(DesktopNotifier::BurstWindowMs);
    notifier.notifyProblem(QStringLiteral("x"));
    QTRY_COMPARE(m_service->calls.size(), 2);
    const uint ours = m_service->calls.at(0).id;
    const uint problem = m_service->calls.at(1).id;

    // Signals reach the notifier in the order sent: when the last one has
    // been acted on, the ones before it have been looked at.
    Q_EMIT m_service->ActionInvoked(ours + 1000, QStringLiteral("open")); // another program's
    Q_EMIT m_service->ActionInvoked(ours, QStringLiteral("default"));
    Q_EMIT m_service->ActionInvoked(problem, QStringLiteral("dismiss"));
    Q_EMIT m_service->ActionInvoked(ours, QStringLiteral("open"));
    QVERIFY(opened.wait());
    QCOMPARE(opened.count(), 1);
}

void DesktopTest::launcherThrottlesChanges()
{
    VirtualClock clock;
    {
        LauncherProgress launcher(QDBusConnection::sessionBus(), clock, QStringLiteral("transfer-client"));
        launcher.setProgress(0.25); // shown at once
        launcher.setProgress(0.5);
        launcher.setProgress(0.75); // both within the pause: only the latest goes out, after it
        QCOMPARE(clock.pendingCount(), 1);
        clock.advance(LauncherProgress::MinIntervalMs - 1);
        QCOMPARE(clock.pendingCount(), 1);
        clock.advance(1);
        QCOMPARE(clock.pendingCount(), 0);

        clock.advance(LauncherProgress::MinIntervalMs);
        launcher.setProgress(0.75); // unchanged: nothing to send
        QCOMPARE(clock.pendingCount(), 0);
        launcher.setProgress(1.0); // the pause is over: at once
        QCOMPARE(clock.pendingCount(), 0);
    } // going away hides the bar

    QTRY_COMPARE(m_listener->updates.size(), 4);
    const QList<LauncherListener::Update> &u = m_listener->updates;
    for (const LauncherListener::Update &update : u) {
        QCOMPARE(update.path, LauncherProgress::ObjectPath);
        QCOMPARE(update.appUri, QStringLiteral("application://transfer-client.desktop"));
    }
    const QVariantMap shown0 { { QStringLiteral("progress-visible"), true }, { QStringLiteral("progress"), 0.25 } };
    const QVariantMap shown1 { { QStringLiteral("progress-visible"), true }, { QStringLiteral("progress"), 0.75 } };
    const QVariantMap shown2 { { QStringLiteral("progress-visible"), true }, { QStringLiteral("progress"), 1.0 } };
    const QVariantMap hidden { { QStringLiteral("progress-visible"), false } };
    QCOMPARE(u.at(0).properties, shown0);
    QCOMPARE(u.at(1).properties, shown1);
    QCOMPARE(u.at(2).properties, shown2);
    QCOMPARE(u.at(3).properties, hidden);
}

void DesktopTest::launcherShowsAndHidesAtOnce()
{
    VirtualClock clock;
    {
        LauncherProgress launcher(QDBusConnection::sessionBus(), clock, QStringLiteral("transfer-server"));
        launcher.setProgress(0.1);
        launcher.setProgress(0.2); // held for the pause...
        launcher.clear();          // ...and dropped by hiding, which goes out at once
        QCOMPARE(clock.pendingCount(), 0);
        launcher.clear();          // already hidden: nothing more
        launcher.setProgress(0.3); // showing again goes out at once, pause or not
        QCOMPARE(clock.pendingCount(), 0);
    } // going away hides the bar

    QTRY_COMPARE(m_listener->updates.size(), 4);
    const QVariantMap hidden { { QStringLiteral("progress-visible"), false } };
    const QList<LauncherListener::Update> &u = m_listener->updates;
    QCOMPARE(u.at(0).properties.value(QStringLiteral("progress")).toDouble(), 0.1);
    QCOMPARE(u.at(1).properties, hidden);
    QCOMPARE(u.at(2).properties.value(QStringLiteral("progress-visible")).toBool(), true);
    QCOMPARE(u.at(2).properties.value(QStringLiteral("progress")).toDouble(), 0.3);
    QCOMPARE(u.at(3).properties, hidden);
    QCOMPARE(u.at(3).appUri, QStringLiteral("application://transfer-server.desktop"));
}

void DesktopTest::launcherClampsFraction_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("sent");
    QTest::newRow("inside") << 0.5 << 0.5;
    QTest::newRow("above one") << 1.7 << 1.0;
    QTest::newRow("below zero") << -0.5 << 0.0;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0.0;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 1.0;
}

void DesktopTest::launcherClampsFraction()
{
    QFETCH(double, fraction);
    QFETCH(double, sent);
    VirtualClock clock;
    LauncherProgress launcher(QDBusConnection::sessionBus(), clock, QStringLiteral("transfer-client"));
    launcher.setProgress(fraction);
    launcher.clear();
    QTRY_COMPARE(m_listener->updates.size(), 2);
    QCOMPARE(m_listener->updates.at(0).properties.value(QStringLiteral("progress")).toDouble(), sent);
}

void DesktopTest::launcherAppUri_data()
{
    QTest::addColumn<QString>("desktopFile");
    QTest::addColumn<QString>("uri");
    QTest::newRow("bare name") << QStringLiteral("transfer-client")
                               << QStringLiteral("application://transfer-client.desktop");
    QTest::newRow("with suffix") << QStringLiteral("transfer-server.desktop")
                                 << QStringLiteral("application://transfer-server.desktop");
}

void DesktopTest::launcherAppUri()
{
    QFETCH(QString, desktopFile);
    QFETCH(QString, uri);
    QCOMPARE(LauncherProgress(desktopFile).appUri(), uri);
}

void DesktopTest::withoutBusOrServiceNothingHappens()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    VirtualClock clock;
    {
        // No bus at all.
        const QDBusConnection none = noBus();
        QVERIFY(!none.isConnected());
        DesktopNotifier notifier(none, clock, QStringLiteral("transfer-client"));
        notifier.notifyFilesReceived({ QStringLiteral("/r/a") });
        clock.advance(DesktopNotifier::BurstWindowMs);
        notifier.notifyProblem(QStringLiteral("x"));
        LauncherProgress launcher(none, clock, QStringLiteral("transfer-client"));
        launcher.setProgress(0.5);
        launcher.setProgress(0.6);
        clock.advance(LauncherProgress::MinIntervalMs);
        launcher.clear();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));

    // A bus but no notification service: the calls fail quietly, and once
    // a service is there the same notifier works.
    DesktopNotifier notifier(QDBusConnection::sessionBus(), clock, QStringLiteral("transfer-client"));
    QSignalSpy opened(&notifier, &DesktopNotifier::openSaveDirectoryRequested);
    notifier.notifyFilesReceived({ QStringLiteral("/r/lost") });
    clock.advance(DesktopNotifier::BurstWindowMs);
    notifier.notifyProblem(QStringLiteral("lost"));
    // The bus handles a connection's messages in order: once it has answered
    // this, it has turned those calls away, before the service came.
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(NotificationsService));
    startService();
    notifier.notifyFilesReceived({ QStringLiteral("/r/seen") });
    clock.advance(DesktopNotifier::BurstWindowMs);
    QTRY_COMPARE(m_service->calls.size(), 1);
    QCOMPARE(m_service->calls.at(0).body, QStringLiteral("seen"));
    // The answers came in order, the failed ones first: the notifier has
    // dealt with them by the time it acts on its notification's action.
    Q_EMIT m_service->ActionInvoked(m_service->calls.at(0).id, QStringLiteral("open"));
    QVERIFY(opened.wait());
}

QTEST_GUILESS_MAIN(DesktopTest)
#include "tst_ui_desktop.moc"
