// Both windows end the normal way when told to end from outside: SIGTERM,
// SIGHUP and SIGINT close every window as its close button does, so the
// settings file keeps the typed server address and the save directory
// chosen with 浏览, and the program ends with 0.  Once in this process, with
// the window on show, with the About window open over it, and during the
// start-up picture (the settings read at start-up are not overwritten);
// once as the real programs, started on a private home folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

#include "Button.h"
#include "ClientWindow.h"
#include "EditBox.h"
#include "GracefulEnd.h"
#include "IniFile.h"
#include "ServerWindow.h"
#include "TransparentLabel.h"

using namespace zelvo;

namespace {

const QString ClientSettings = QStringLiteral("记忆IP.ini");
const QString ServerSettings = QStringLiteral("共享路径.ini");

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Whether the process has a handler of its own for signalNumber (the
// "SigCgt" mask of /proc/PID/status).
bool catches(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask >> (signalNumber - 1)) & 1U;
        }
    }
    return false;
}

void raiseSoon(int signalNumber)
{
    QTimer::singleShot(0, qApp, [signalNumber] { ::raise(signalNumber); });
}

bool anyWindowVisible()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            return true;
    }
    return false;
}

} // namespace

class EndingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowsCloseAndSave_data();
    void windowsCloseAndSave();
    void programsEndWithZero_data();
    void programsEndWithZero();
};

enum Moment { OnShow, AboutOpen, StartupPicture };

void EndingTest::windowsCloseAndSave_data()
{
    QTest::addColumn<bool>("client");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("moment");
    QTest::newRow("client, SIGHUP") << true << int(SIGHUP) << int(OnShow);
    QTest::newRow("client, SIGTERM with the About window open") << true << int(SIGTERM) << int(AboutOpen);
    QTest::newRow("client, SIGINT during the start-up picture") << true << int(SIGINT) << int(StartupPicture);
    QTest::newRow("server, SIGTERM") << false << int(SIGTERM) << int(OnShow);
    QTest::newRow("server, SIGHUP during the start-up picture") << false << int(SIGHUP) << int(StartupPicture);
}

void EndingTest::windowsCloseAndSave()
{
    QFETCH(bool, client);
    QFETCH(int, signalNumber);
    QFETCH(int, moment);

    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("收件"));
    QVERIFY(QDir().mkpath(chosen));
    const QString settingsFile = dir.filePath(client ? ClientSettings : ServerSettings);
    const bool picture = moment == StartupPicture;
    // What start-up reads, and what must still be there after the end.
    const QString rememberedAddress = QStringLiteral("10.0.0.7");
    const QString rememberedDir = QStringLiteral("/srv/收件/");
    if (picture) {
        settings::IniFile seeded(settingsFile);
        QVERIFY(seeded.write(QStringLiteral("1"), QStringLiteral("1"), rememberedAddress));
        QVERIFY(seeded.write(QStringLiteral("2"), QStringLiteral("2"), rememberedDir));
    }

    const auto chooseFolder = [chosen](QWidget *, const QString &) { return chosen; };
    const auto noMessage = [](const QString &) {};
    const auto noBrowser = [](const QString &) { return true; };
    std::unique_ptr<ClientWindow> clientWindow;
    std::unique_ptr<ServerWindow> serverWindow;
    ui::Window *window = nullptr;
    if (client) {
        ClientOptions o;
        o.port = closedPort();
        o.showStartupPicture = picture;
        o.settingsFolder = dir.path();
        o.desktop.chooseFolder = chooseFolder;
        o.desktop.messageBox = noMessage;
        o.desktop.openWebAddress = noBrowser;
        clientWindow = std::make_unique<ClientWindow>(o);
        window = clientWindow.get();
    } else {
        ServerOptions o;
        o.port = 0;
        o.showStartupPicture = picture;
        o.settingsFolder = dir.path();
        o.desktop.chooseFolder = chooseFolder;
        o.desktop.messageBox = noMessage;
        o.desktop.openWebAddress = noBrowser;
        serverWindow = std::make_unique<ServerWindow>(o);
        window = serverWindow.get();
    }

    // As the programs start: the end is set up before start-up.
    ui::GracefulEnd end(*window);
    if (picture)
        raiseSoon(signalNumber);
    if (client)
        clientWindow->startUp();
    else
        serverWindow->startUp();
    window->show();

    const QString typedAddress = QStringLiteral("192.168.7.9");
    if (!picture) {
        if (client)
            window->findChild<ui::EditBox *>(QStringLiteral("编辑框3"))->setText(typedAddress);
        QTest::mouseClick(window->findChild<ui::Button *>(QStringLiteral("按钮1")), Qt::LeftButton);
        if (moment == AboutOpen) {
            // The signal comes while the About window holds its own loop.
            QTimer::singleShot(0, window, [window, signalNumber] {
                raiseSoon(signalNumber);
                auto *about = window->findChild<ui::TransparentLabel *>(QStringLiteral("透明标签7"));
                QTest::mousePress(about, Qt::LeftButton, Qt::NoModifier, about->rect().center());
            });
        } else {
            raiseSoon(signalNumber);
        }
    }

    QCOMPARE(end.exec(), 0);
    QVERIFY(!anyWindowVisible());
    const settings::IniFile settings(settingsFile);
    QCOMPARE(settings.read(QStringLiteral("2"), QStringLiteral("2")),
             picture ? rememberedDir : chosen + QLatin1Char('/'));
    if (client)
        QCOMPARE(settings.read(QStringLiteral("1"), QStringLiteral("1")), picture ? rememberedAddress : typedAddress);
}

void EndingTest::programsEndWithZero_data()
{
    QTest::addColumn<bool>("client");
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("transfer-client, SIGTERM") << true << int(SIGTERM);
    QTest::newRow("transfer-client, SIGHUP") << true << int(SIGHUP);
    QTest::newRow("transfer-client, SIGINT") << true << int(SIGINT);
    QTest::newRow("transfer-server, SIGHUP") << false << int(SIGHUP);
    QTest::newRow("transfer-server, SIGTERM") << false << int(SIGTERM);
}

// The real programs on the offscreen platform, with a home folder of their
// own: the settings file goes into its Documents folder.  The client is
// given its server address with --connect; the server's save directory is
// the desktop folder it starts with.
void EndingTest::programsEndWithZero()
{
    QFETCH(bool, client);
    QFETCH(int, signalNumber);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

    QProcess program;
    program.setProcessEnvironment(environment);
    if (client)
        program.start(QStringLiteral(ZELVO_CLIENT_PROGRAM),
                      {QStringLiteral("--connect=127.0.0.1"), QStringLiteral("--port=%1").arg(closedPort())});
    else
        program.start(QStringLiteral(ZELVO_SERVER_PROGRAM), {QStringLiteral("--port=0")});
    QVERIFY(program.waitForStarted(30000));
    // Signalled only once it handles the signal itself.
    QTRY_VERIFY_WITH_TIMEOUT(catches(program.processId(), signalNumber) || program.state() == QProcess::NotRunning,
                             30000);
    QCOMPARE(program.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);

    QVERIFY(program.waitForFinished(30000));
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QVERIFY2(program.exitCode() == 0, qPrintable(errors));

    const QString documents = home.filePath(QStringLiteral("Documents/"));
    if (client) {
        const settings::IniFile settings(documents + ClientSettings);
        QCOMPARE(settings.read(QStringLiteral("1"), QStringLiteral("1")), QStringLiteral("127.0.0.1"));
    } else {
        const settings::IniFile settings(documents + ServerSettings);
        // A new home has no desktop folder: the download folder is made.
        QCOMPARE(settings.read(QStringLiteral("2"), QStringLiteral("2")), home.filePath(QStringLiteral("Downloads/")));
    }
}

QTEST_MAIN(EndingTest)
#include "tst_ui_ending.moc"
