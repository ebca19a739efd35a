// Desktop notifications and the taskbar progress, checked on the private
// session bus the test runs on: a stand-in notification service records
// what arrives, a listener records the launcher entry's signals.  Then the
// same for a window's transfer session, through DesktopFeedback.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <limits>
#include <memory>

#include "DesktopFeedback.h"
#include "DesktopNotifier.h"
#include "FakeTickTimer.h"
#include "LauncherProgress.h"
#include "TransferSession.h"
#include "VirtualClock.h"

using namespace zelvo::ui;
using zelvo::TransferDirection;
using zelvo::TransferProgress;
using zelvo::TransferSession;
using zelvo::test::FakeTickTimer;
using zelvo::test::VirtualClock;

namespace {

// The well-known name and object path that desktop notifications go to; startService registers
// FakeNotifications under both on m_serviceBus, and stopService takes them away again.
const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// A connection on which nothing can be sent: there is no bus at its address.
QDBusConnection noBus()
{
    // No bus listens at this socket path, so the connection comes back with isConnected() false;
    // the name "no-bus" is what withoutBusOrServiceNothingHappens later passes to
    // disconnectFromBus to drop it.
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
    // One record per Notify call: every argument as it arrived, plus the id handed back, so a test
    // can later emit ActionInvoked for the id of one particular notification.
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
    // What GetCapabilities answers; burstMakesOneNotification appends "body-markup" to it in one
    // row, to check how file names are written into a body that the service reads as markup.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    // Records the call and returns a new id. Ids start at 41 and go up by one per call, so no
    // notification gets id zero.
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        const uint id = m_nextId++;
        calls.append(Call { appName, replacesId, icon, summary, body, actions, hints, timeout, id });
        return id;
    }

Q_SIGNALS:
    // Emitted by the tests themselves. Because startService exports all signals, it goes out over
    // the bus, the way a desktop would report a clicked action.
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
    // Connected in init to every LauncherEntry "Update" signal. The QDBusMessage argument is how
    // the object path is found; launcherThrottlesChanges compares it with
    // LauncherProgress::ObjectPath.
    void update(const QString &appUri, const QVariantMap &properties, const QDBusMessage &message)
    {
        updates.append(Update { message.path(), appUri, properties });
    }
};

// The code under test sends on QDBusConnection::sessionBus(), while the notification service and
// the listener live on a second connection made in init. So every message really passes through
// the bus daemon, in the order that connection sent it.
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

    void feedbackNotifiesWhileInactive_data();
    void feedbackNotifiesWhileInactive();
    void feedbackShowsProgress();
    void feedbackFraction_data();
    void feedbackFraction();

private:
    void startService();
    void stopService();

    // A connection with an empty name, which is not connected; init replaces it for each test.
    QDBusConnection m_serviceBus { QString() };
    std::unique_ptr<FakeNotifications> m_service;
    std::unique_ptr<LauncherListener> m_listener;
};

void DesktopTest::initTestCase()
{
    // Without a session bus none of the tests can pass, so the whole run stops here.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "runs on a private session bus (dbus-run-session)");
}

void DesktopTest::init()
{
    // A named connection separate from sessionBus(), so what is registered on it is reached across
    // the bus, as another program would be.
    m_serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-desktop"));
    QVERIFY(m_serviceBus.isConnected());
    m_listener = std::make_unique<LauncherListener>();
    // Empty service and path strings match Update signals from any sender and any object path.
    QVERIFY(m_serviceBus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                 QStringLiteral("Update"), m_listener.get(),
                                 SLOT(update(QString, QVariantMap, QDBusMessage))));
}

void DesktopTest::cleanup()
{
    // stopService still needs m_serviceBus to unregister, so it runs first. Dropping the member's
    // reference before disconnectFromBus lets the next init's connectToBus make a new connection
    // under the same name.
    stopService();
    m_listener.reset();
    m_serviceBus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop"));
}

void DesktopTest::startService()
{
    // The object goes on its path before the name is claimed, so once the name is visible, calls
    // to that path find the object.
    m_service = std::make_unique<FakeNotifications>();
    QVERIFY(m_serviceBus.registerObject(NotificationsPath, m_service.get(),
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    QVERIFY(m_serviceBus.registerService(NotificationsService));
}

void DesktopTest::stopService()
{
    // Tests that never start the service leave m_service null, and cleanup calls this anyway.
    if (!m_service)
        return;
    // The name and path are released before the object is destroyed, so no call can arrive for a
    // deleted object.
    m_serviceBus.unregisterService(NotificationsService);
    m_serviceBus.unregisterObject(NotificationsPath);
    m_service.reset();
}

void DesktopTest::burstMakesOneNotification_data()
{
    // Each inner list goes to one notifyFilesReceived call; consecutive calls come BurstWindowMs -
    // 1 apart.
    QTest::addColumn<QList<QStringList>>("arrivals"); // each a call, just under the window apart
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("markup"); // the service reads markup in the body

    // The base name "a <b>&amp; b.txt" is expected with "<" and ">" turned into entities and "&"
    // into "&amp;", so the name shows literally rather than as markup.
    QTest::newRow("a name with markup, to a service that reads it")
        << QList<QStringList> { { QStringLiteral("/r/a <b>&amp; b.txt") } } << QStringLiteral("a &lt;b&gt;&amp;amp; b.txt")
        << true;
    QTest::newRow("one file") << QList<QStringList> { { QStringLiteral("/home/u/收到/报告 1.doc") } }
                              << QStringLiteral("报告 1.doc") << false;
    // Three calls of one file each fall into one burst, and the body counts all three.
    QTest::newRow("files one by one")
        << QList<QStringList> { { QStringLiteral("/r/a") }, { QStringLiteral("/r/b") }, { QStringLiteral("/r/c") } }
        << QStringLiteral("3 个文件") << false;
    // Two names in the first call plus one in the second still make three.
    QTest::newRow("several in one call")
        << QList<QStringList> { { QStringLiteral("/r/a"), QStringLiteral("/r/b") }, { QStringLiteral("/r/c") } }
        << QStringLiteral("3 个文件") << false;
    // With a trailing slash the part after the last "/" is empty, so the whole path is expected as
    // the body.
    QTest::newRow("no name in the path")
        << QList<QStringList> { { QStringLiteral("/r/照片/") } } << QStringLiteral("/r/照片/") << false;
    // Three entries, two of them empty: only x.bin is counted, so the body is its name rather than
    // a count.
    QTest::newRow("empty names left out")
        << QList<QStringList> { { QString() }, { QString(), QStringLiteral("/r/x.bin") } } << QStringLiteral("x.bin") << false;
}

void DesktopTest::burstMakesOneNotification()
{
    QFETCH(QList<QStringList>, arrivals);
    QFETCH(QString, body);
    QFETCH(bool, markup);
    startService();
    if (markup)
        m_service->capabilities.append(QStringLiteral("body-markup"));
    VirtualClock clock;
    DesktopNotifier notifier(QDBusConnection::sessionBus(), clock, QStringLiteral("transfer-client.desktop"));

    // Each arrival comes one millisecond before the window would close, and the window starts
    // again on each one. With three arrivals at 0, W-1 and 2W-2, nothing goes out before 3W-2.
    for (qsizetype i = 0; i < arrivals.size(); ++i) {
        if (i > 0)
            clock.advance(DesktopNotifier::BurstWindowMs - 1);
        notifier.notifyFilesReceived(arrivals.at(i));
    }
    // Still waiting for more until a whole window has passed in silence.
    clock.advance(DesktopNotifier::BurstWindowMs - 1);
    // One timer is still waiting for the burst; the last millisecond makes it fire and sends the
    // notification.
    QCOMPARE(clock.pendingCount(), 1);
    clock.advance(1);
    QCOMPARE(clock.pendingCount(), 0);
    // A problem goes out at once; it arrives after whatever the burst sent.
    notifier.notifyProblem(QStringLiteral("无法写入：b.bin"));
    // Notify travels the bus, so the test keeps processing events until both the files and the
    // problem calls are in.
    QTRY_COMPARE(m_service->calls.size(), 2);

    const FakeNotifications::Call &files = m_service->calls.at(0);
    QCOMPARE(files.summary, QStringLiteral("文件已收到"));
    QCOMPARE(files.body, body);
    QCOMPARE(files.actions, (QStringList { QStringLiteral("open"), QStringLiteral("打开保存目录") }));
    QCOMPARE(files.replacesId, 0u);
    // replacesId 0 asks for a new notification, and a timeout of -1 leaves its duration to the
    // service.
    QCOMPARE(files.timeout, -1);
    QCOMPARE(files.icon, QStringLiteral("zelvo-transfer"));
    // The ".desktop" ending given to the constructor is expected to be gone from the desktop-entry
    // hint.
    QCOMPARE(files.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("transfer-client"));

    const FakeNotifications::Call &problem = m_service->calls.at(1);
    QCOMPARE(problem.summary, QStringLiteral("传输出错"));
    QCOMPARE(problem.body, QStringLiteral("无法写入：b.bin"));
    // A problem notification offers no button, so there is no action to act on.
    QVERIFY(problem.actions.isEmpty());
}

void DesktopTest::separateBurstsNotifySeparately()
{
    startService();
    VirtualClock clock;
    DesktopNotifier notifier(QDBusConnection::sessionBus(), clock, QStringLiteral("transfer-server"));

    notifier.notifyFilesReceived({ QStringLiteral("/r/first.txt") });
    // A whole window with no arrival closes the first burst.
    clock.advance(DesktopNotifier::BurstWindowMs);
    QTRY_COMPARE(m_service->calls.size(), 1);
    notifier.notifyFilesReceived({});
    // An empty list starts no timer and adds nothing to the next burst.
    QCOMPARE(clock.pendingCount(), 0); // nothing arrived, nothing to tell
    notifier.notifyFilesReceived({ QStringLiteral("/r/second.txt"), QStringLiteral("/r/third.txt") });
    clock.advance(DesktopNotifier::BurstWindowMs);
    QTRY_COMPARE(m_service->calls.size(), 2);

    QCOMPARE(m_service->calls.at(0).body, QStringLiteral("first.txt"));
    // The second burst counts only its own two files, so the count starts again after each
    // notification.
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
    // The ids the service returned are the ones the notifier has to match ActionInvoked against.
    const uint ours = m_service->calls.at(0).id;
    const uint problem = m_service->calls.at(1).id;

    // Signals reach the notifier in the order sent: when the last one has
    // been acted on, the ones before it have been looked at.
    Q_EMIT m_service->ActionInvoked(ours + 1000, QStringLiteral("open")); // another program's
    // The "default" key on our files notification is expected to be ignored.
    Q_EMIT m_service->ActionInvoked(ours, QStringLiteral("default"));
    // An action on the problem notification must not open the folder either.
    Q_EMIT m_service->ActionInvoked(problem, QStringLiteral("dismiss"));
    Q_EMIT m_service->ActionInvoked(ours, QStringLiteral("open"));
    QVERIFY(opened.wait());
    // Exactly one request: of the four signals, only "open" on the files notification counts.
    QCOMPARE(opened.count(), 1);
}

void DesktopTest::launcherThrottlesChanges()
{
    VirtualClock clock;
    {
        LauncherProgress launcher(QDBusConnection::sessionBus(), clock, QStringLiteral("transfer-client"));
        // Going from hidden to shown is sent at once and starts the pause of MinIntervalMs.
        launcher.setProgress(0.25); // shown at once
        launcher.setProgress(0.5);
        launcher.setProgress(0.75); // both within the pause: only the latest goes out, after it
        // 0.5 and then 0.75 arrive during the pause; a single timer holds only the latest value.
        QCOMPARE(clock.pendingCount(), 1);
        clock.advance(LauncherProgress::MinIntervalMs - 1);
        QCOMPARE(clock.pendingCount(), 1);
        clock.advance(1);
        QCOMPARE(clock.pendingCount(), 0);

        // A full interval with no change, so the next change comes after the pause has ended.
        clock.advance(LauncherProgress::MinIntervalMs);
        launcher.setProgress(0.75); // unchanged: nothing to send
        QCOMPARE(clock.pendingCount(), 0);
        launcher.setProgress(1.0); // the pause is over: at once
        QCOMPARE(clock.pendingCount(), 0);
    } // going away hides the bar

    // 0.25, then 0.75 after the pause, then 1.0, then the hide from the destructor; 0.5 is never
    // sent.
    QTRY_COMPARE(m_listener->updates.size(), 4);
    const QList<LauncherListener::Update> &u = m_listener->updates;
    for (const LauncherListener::Update &update : u) {
        QCOMPARE(update.path, LauncherProgress::ObjectPath);
        QCOMPARE(update.appUri, QStringLiteral("application://transfer-client.desktop"));
    }
    // A shown bar carries visibility and progress together, while a hidden one carries only
    // progress-visible false.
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
        // 0.2 falls inside the pause that began with 0.1, so it is held back.
        launcher.setProgress(0.2); // held for the pause...
        launcher.clear();          // ...and dropped by hiding, which goes out at once
        // Hiding removes the held 0.2 along with its timer.
        QCOMPARE(clock.pendingCount(), 0);
        launcher.clear();          // already hidden: nothing more
        launcher.setProgress(0.3); // showing again goes out at once, pause or not
        QCOMPARE(clock.pendingCount(), 0);
    } // going away hides the bar

    // 0.1, the first hide, 0.3, and the hide from the destructor; 0.2 and the second clear send
    // nothing.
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
    // Values are clamped into [0, 1]: NaN becomes 0 and infinity becomes 1.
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
    // Clearing sends a second update; waiting for both makes sure the first one has arrived.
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
    // Built from the desktop file name alone, with no bus or clock; ".desktop" is added only when
    // the name lacks it.
    QCOMPARE(LauncherProgress(desktopFile).appUri(), uri);
}

void DesktopTest::withoutBusOrServiceNothingHappens()
{
    // Any warning at all fails the test, so failed sends must pass without a word.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    VirtualClock clock;
    {
        // No bus at all.
        const QDBusConnection none = noBus();
        // Every notifier and launcher call below goes to this unconnected bus and has to do
        // nothing, including running out the timers.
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
    // Releases the "no-bus" name once nothing in the block holds the connection.
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));

    // A bus but no notification service: the calls fail quietly, and once
    // a service is there the same notifier works.
    DesktopNotifier notifier(QDBusConnection::sessionBus(), clock, QStringLiteral("transfer-client"));
    // The spy is created before anything is sent, so it would catch a request caused by a failed
    // answer.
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
    // Only "seen" arrives: nothing sent before the service existed is sent again.
    QTRY_COMPARE(m_service->calls.size(), 1);
    QCOMPARE(m_service->calls.at(0).body, QStringLiteral("seen"));
    // The answers came in order, the failed ones first: the notifier has
    // dealt with them by the time it acts on its notification's action.
    Q_EMIT m_service->ActionInvoked(m_service->calls.at(0).id, QStringLiteral("open"));
    // The request arriving shows that the failed replies, handled first, left the notifier
    // working.
    QVERIFY(opened.wait());
}

void DesktopTest::feedbackNotifiesWhileInactive_data()
{
    QTest::addColumn<bool>("active");
    QTest::newRow("window in the background") << false;
    QTest::newRow("window active") << true;
}

// Received files and problems are told on the desktop while the user looks
// elsewhere; the window shows them itself while it is active.
void DesktopTest::feedbackNotifiesWhileInactive()
{
    QFETCH(bool, active);
    startService();
    VirtualClock clock;
    FakeTickTimer queueTimer(clock);
    FakeTickTimer chunkTimer(clock);
    // Both timers run on the virtual clock, so advancing it is the only way time passes for the
    // session.
    TransferSession session(clock, queueTimer, chunkTimer);
    QWidget window;
    if (active) {
        window.show();
        window.activateWindow();
        // Waits until the window is really active before DesktopFeedback is created to watch it.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    DesktopFeedback feedback(&window, session, QStringLiteral("transfer-client"), QDBusConnection::sessionBus(),
                             clock);
    QSignalSpy open(&feedback, &DesktopFeedback::openSaveDirectoryRequested);

    Q_EMIT session.fileReceived(QStringLiteral("/save/a.txt"));
    // Between the two files on purpose: the problem goes out at once, while the files wait for the
    // burst to end.
    Q_EMIT session.problem(QStringLiteral("无法写入：c.txt"));
    Q_EMIT session.fileReceived(QStringLiteral("/save/b.txt"));
    clock.advance(DesktopNotifier::BurstWindowMs);
    // Sent last on the same connection, so it arrives last: once it is in,
    // everything sent before it is too.
    feedback.notifier().notifyProblem(QStringLiteral("marker"));
    // QTRY re-checks the condition while events are processed, until the marker is the last body
    // recorded.
    QTRY_VERIFY(!m_service->calls.isEmpty() && m_service->calls.last().body == QStringLiteral("marker"));

    QStringList bodies;
    for (const FakeNotifications::Call &call : std::as_const(m_service->calls))
        bodies << call.body;
    if (active) {
        // While the window is active, nothing from the session reaches the desktop; only the
        // marker sent directly arrives.
        QCOMPARE(bodies, QStringList { QStringLiteral("marker") });
        return;
    }
    // The problem was sent first, then "2 个文件" for the two files once the window closed, then the
    // marker.
    QCOMPARE(bodies, (QStringList { QStringLiteral("无法写入：c.txt"), QStringLiteral("2 个文件"),
                                    QStringLiteral("marker") }));
    QCOMPARE(m_service->calls.at(0).summary, QStringLiteral("传输出错"));
    QCOMPARE(m_service->calls.at(1).hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("transfer-client"));
    // The files notification's action asks for the save directory.
    Q_EMIT m_service->ActionInvoked(m_service->calls.at(1).id, QStringLiteral("open"));
    QVERIFY(open.wait());
    QCOMPARE(open.count(), 1);
}

// The file in hand shows on the taskbar entry until its progress is reset
// or the transfer status is cleared.
void DesktopTest::feedbackShowsProgress()
{
    VirtualClock clock;
    FakeTickTimer queueTimer(clock);
    FakeTickTimer chunkTimer(clock);
    TransferSession session(clock, queueTimer, chunkTimer);
    QWidget window;
    DesktopFeedback feedback(&window, session, QStringLiteral("transfer-server"), QDBusConnection::sessionBus(),
                             clock);

    TransferProgress progress;
    progress.direction = TransferDirection::Receive;
    progress.bytesDone = 25;
    progress.bytesTotal = 100;
    // 25 of 100 bytes received shows a bar at 0.25.
    Q_EMIT session.progressChanged(progress);
    // A reset hides the bar at once, even though the pause has not run out.
    Q_EMIT session.progressReset(TransferDirection::Receive);
    progress.direction = TransferDirection::Send;
    // 150 of 100 bytes goes over the total, so the bar is expected at 1.0.
    progress.bytesDone = 150;
    Q_EMIT session.progressChanged(progress);
    Q_EMIT session.statusCleared(TransferDirection::Send);

    // Show, hide, show and hide, with the session's direction making no difference.
    QTRY_COMPARE(m_listener->updates.size(), 4);
    const QVariantMap hidden { { QStringLiteral("progress-visible"), false } };
    const QList<LauncherListener::Update> &u = m_listener->updates;
    QCOMPARE(u.at(0).appUri, QStringLiteral("application://transfer-server.desktop"));
    QCOMPARE(u.at(0).properties.value(QStringLiteral("progress")).toDouble(), 0.25);
    QCOMPARE(u.at(1).properties, hidden);
    QCOMPARE(u.at(2).properties.value(QStringLiteral("progress")).toDouble(), 1.0);
    QCOMPARE(u.at(3).properties, hidden);
}

void DesktopTest::feedbackFraction_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("fraction");
    QTest::newRow("under way") << qint64(1) << qint64(4) << 0.25;
    QTest::newRow("done") << qint64(4) << qint64(4) << 1.0;
    QTest::newRow("more than announced") << qint64(9) << qint64(4) << 1.0;
    // With a total of zero the fraction stays 0 whatever has been done, so nothing is divided by
    // zero.
    QTest::newRow("nothing announced") << qint64(5) << qint64(0) << 0.0;
    QTest::newRow("empty file") << qint64(0) << qint64(0) << 0.0;
    // Byte counts beyond 32 bits: (3 << 32) / (4 << 32) must still come to 0.75.
    QTest::newRow("beyond 4 GiB") << (qint64(3) << 32) << (qint64(4) << 32) << 0.75;
}

void DesktopTest::feedbackFraction()
{
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(double, fraction);
    TransferProgress progress;
    progress.bytesDone = done;
    progress.bytesTotal = total;
    // A static function of the counts alone, so no bus, window or clock is needed here.
    QCOMPARE(DesktopFeedback::fraction(progress), fraction);
}

// A QApplication, for the windows DesktopFeedback looks at.
QTEST_MAIN(DesktopTest)
#include "tst_ui_desktop.moc"
