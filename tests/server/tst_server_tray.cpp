// The server at hand: the tray choice (remembered, disabled where the
// desktop has no tray), a window hidden in the tray that goes on
// receiving, and the login autostart entry.
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include "AutostartEntry.h"
#include "SendActions.h"
#include "IniFile.h"
#include "ServerTestSupport.h"
#include "TrayKeeper.h"

using namespace zelvo;
using servertest::RawClient;

namespace {

// Builds the full message sequence for one file. For example, "while hidden" is 12 bytes, so its
// size text is "12" and it sits between the size marker and the content, followed by the end
// marker.
QByteArray fileMessages(const QByteArray &name, const QByteArray &content)
{
    return QByteArrayLiteral("wjm12345") + name + QByteArrayLiteral("sjcd12345") + QByteArray::number(content.size())
           + content + QByteArrayLiteral("fswb12345");
}

// desktop-file-validate's complaints about path; empty when it is valid.
QString validationErrors(const QString &path)
{
    QProcess validate;
    // Merging the channels means complaints printed on stderr are also searched for "error".
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {path});
    // A validator that hangs makes the comparison fail with this text, rather than blocking the
    // test.
    if (!validate.waitForFinished(30000))
        return QStringLiteral("desktop-file-validate did not end");
    const QString output = QString::fromUtf8(validate.readAll());
    // The trailing space keeps the result non-empty even when the tool fails without printing
    // anything, so the empty-string comparison cannot pass by accident.
    return validate.exitCode() == 0 && !output.contains(QStringLiteral("error")) ? QString()
                                                                                  : output + QStringLiteral(" ");
}

} // namespace

class TestServerTray : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withoutTrayEntryDisabledAndCloseEnds();
    void keptInTrayStillReceives();
    void autostartEntry_data();
    void autostartEntry();
    void execQuoting_data();
    void execQuoting();
};

// The offscreen platform has no tray: the entry says why it cannot be
// chosen, and a choice remembered from a desktop with a tray changes
// nothing here.
void TestServerTray::withoutTrayEntryDisabledAndCloseEnds()
{
    servertest::ServerFixture fx;
    // A keep-in-tray choice of "1" is stored beforehand, as a desktop with a tray would have left
    // it.
    QVERIFY(settings::IniFile(fx.settingsFile()).write(QStringLiteral("tray"), QStringLiteral("keep"), QStringLiteral("1")));
    auto w = fx.startedWindow();
    ui::TrayKeeper &tray = w->trayKeeper();
    QVERIFY(!tray.isTrayAvailable());
    QVERIFY(!tray.keepInTrayAction()->isEnabled());
    // The action is checked from the stored choice but stays disabled, and startInTray() stays
    // false because there is no tray.
    QVERIFY(tray.keepInTrayAction()->isChecked());
    QVERIFY(!tray.keepInTrayAction()->toolTip().isEmpty());
    QVERIFY(w->sendActions().menu()->actions().contains(tray.keepInTrayAction()));
    QVERIFY(w->sendActions().menu()->actions().contains(tray.startAtLoginAction()));
    QVERIFY(!tray.startInTray());

    QSignalSpy closing(w.get(), &ui::Window::closing);
    w->show();
    w->close();
    // Without a tray, close() really closes the window and raises closing once.
    QCOMPARE(closing.count(), 1);
}

// With a tray: the choice goes into its own section beside the save
// directory, closing hides the window, files still arrive and show in the
// tooltip, and 退出 ends it with the settings written.
void TestServerTray::keptInTrayStillReceives()
{
    servertest::ServerFixture fx;
    QVERIFY(settings::IniFile(fx.settingsFile()).write(QStringLiteral("2"), QStringLiteral("2"), fx.saveFolder()));
    ServerOptions options = fx.options();
    // The lambda replaces platform detection, so the offscreen test run behaves as if a tray
    // existed.
    options.trayAvailable = [] { return true; };
    {
        ServerWindow first(options);
        first.startUp();
        QVERIFY(!first.trayKeeper().keepsInTray());
        QVERIFY(first.trayKeeper().keepInTrayAction()->isEnabled());
        first.trayKeeper().keepInTrayAction()->trigger();
        QVERIFY(first.trayKeeper().keepsInTray());
    }
    settings::IniFile ini(fx.settingsFile());
    QCOMPARE(ini.read(QStringLiteral("tray"), QStringLiteral("keep")), QStringLiteral("1"));
    QCOMPARE(ini.read(QStringLiteral("2"), QStringLiteral("2")), fx.saveFolder());

    ServerWindow w(options);
    w.startUp();
    ui::TrayKeeper &tray = w.trayKeeper();
    QVERIFY(tray.keepInTrayAction()->isChecked());
    QSignalSpy closing(&w, &ui::Window::closing);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.close();
    QVERIFY(!w.isVisible());
    // Kept in the tray, close() only hides the window; closing is not raised.
    QCOMPARE(closing.count(), 0);

    RawClient client;
    QVERIFY(client.enter(w));
    const QByteArray content("while hidden");
    client.send(fileMessages("hidden.txt", content));
    QTRY_VERIFY(QFile::exists(fx.saveFolder() + QStringLiteral("hidden.txt")));
    // Receiving goes on while the window is hidden, and the name of the received file shows up in
    // the tray tooltip.
    QTRY_VERIFY(tray.trayToolTip().contains(QStringLiteral("hidden.txt")));

    tray.showWindowAction()->trigger();
    QVERIFY(w.isVisible());
    w.close();
    QVERIFY(!w.isVisible());
    // Only the quit action raises closing, and the save folder is written at that point.
    tray.quitAction()->trigger();
    QCOMPARE(closing.count(), 1);
    QCOMPARE(settings::IniFile(fx.settingsFile()).read(QStringLiteral("2"), QStringLiteral("2")), fx.saveFolder());
}

// 登录时启动 writes a valid entry (started into the tray while the tray
// choice is on, rewritten when it changes) and removes it again.
void TestServerTray::autostartEntry_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("window") << false;
    QTest::newRow("into the tray") << true;
}

void TestServerTray::autostartEntry()
{
    QFETCH(bool, keep);
    // Each check depends on the external validator, so the test is skipped without it.
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
        QSKIP("desktop-file-validate (desktop-file-utils) is not installed");
    servertest::ServerFixture fx;
    ServerOptions options = fx.options();
    options.trayAvailable = [] { return true; };
    ServerWindow w(options);
    w.startUp();
    ui::TrayKeeper &tray = w.trayKeeper();
    tray.setKeepsInTray(keep);
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                         + QStringLiteral("/autostart/transfer-server.desktop");
    // The test needs no entry at this path before it starts; otherwise the on/off checks would
    // prove nothing.
    QVERIFY(!QFile::exists(path));

    tray.startAtLoginAction()->trigger();
    QVERIFY(tray.startAtLoginAction()->isChecked());
    QVERIFY(QFile::exists(path));
    QCOMPARE(validationErrors(path), QString());
    // Returns the text after "Exec=" (5 characters) from the entry file, or an empty string when
    // the file has no such line.
    const auto exec = [&path] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("Exec="))
                return QString::fromUtf8(line.mid(5));
        }
        return QString();
    };
    QCOMPARE(exec().endsWith(QStringLiteral(" --in-tray")), keep);
    tray.setKeepsInTray(!keep);
    // While the entry is on, changing the tray choice rewrites the file, and the suffix follows
    // the new choice.
    QCOMPARE(exec().endsWith(QStringLiteral(" --in-tray")), !keep);
    QCOMPARE(validationErrors(path), QString());

    tray.startAtLoginAction()->trigger();
    QVERIFY(!tray.startAtLoginAction()->isChecked());
    // A second trigger turns the entry off and deletes the file.
    QVERIFY(!QFile::exists(path));
}

// Program paths that need quoting in Exec give valid entries.
void TestServerTray::execQuoting_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << QStringLiteral("/usr/bin/transfer-server")
                           << QStringLiteral("/usr/bin/transfer-server --in-tray");
    // A space makes the whole program path quoted.
    QTest::newRow("space") << QStringLiteral("/opt/my apps/transfer-server")
                           << QStringLiteral("\"/opt/my apps/transfer-server\" --in-tray");
    // Inside the quotes the quote and dollar signs are each preceded by two backslashes in the
    // file text; the C++ literal doubles them again.
    QTest::newRow("quote and dollar") << QStringLiteral("/opt/a\"b$c/transfer-server")
                                      << QStringLiteral("\"/opt/a\\\\\"b\\\\$c/transfer-server\" --in-tray");
    // A percent sign is doubled, because a single one would read as a field code in Exec.
    QTest::newRow("percent") << QStringLiteral("/opt/100%/transfer-server")
                             << QStringLiteral("/opt/100%%/transfer-server --in-tray");
    QTest::newRow("Chinese") << QStringLiteral("/home/用户/程序/transfer-server")
                             << QStringLiteral("/home/用户/程序/transfer-server --in-tray");
}

void TestServerTray::execQuoting()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
        QSKIP("desktop-file-validate (desktop-file-utils) is not installed");
    // execLine() is checked on its own first, without any file being written.
    QCOMPARE(ui::AutostartEntry::execLine({program, QStringLiteral("--in-tray")}), exec);
    ui::AutostartEntry entry(QStringLiteral("quoting-check"), program,
                             {QStringLiteral("Check"), QString(), QString(), QString(), QStringLiteral("check")});
    QVERIFY(entry.turnOn({QStringLiteral("--in-tray")}));
    QCOMPARE(validationErrors(entry.path()), QString());
    // turnOff() has to succeed after turnOn(), leaving no entry named "quoting-check" behind.
    QVERIFY(entry.turnOff());
}

// Creates the application object and runs every private slot as a test; each _data slot feeds the
// test of the same name.
QTEST_MAIN(TestServerTray)
#include "tst_server_tray.moc"
