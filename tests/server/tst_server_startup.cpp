// Start-up, the settings file, closing, browsing and a port that is taken.

#include <QFile>
#include <QTcpServer>
#include <QTimer>

#include "Folders.h"
#include "FreePortPair.h"
#include "IniFile.h"
#include "PictureBox.h"
#include "PictureWindow.h"
#include "ServerTestSupport.h"
#include "Units.h"

using namespace zelvo;
using servertest::unit;

class TestServerStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settings_data();
    void settings();
    void browse_data();
    void browse();
    void portTaken();
    void lanePortTaken();
    void clientEntersDuringStartupPicture();
};

void TestServerStartup::settings_data()
{
    QTest::addColumn<bool>("writeIni");
    QTest::addColumn<QString>("stored");   // value of [2] 2= when written
    QTest::addColumn<QString>("expected"); // 编辑框1 after start-up; empty: the design-time folder

    QTest::newRow("no settings file") << false << QString() << QString();
    QTest::newRow("remembered folder") << true << QStringLiteral("/srv/收件/") << QStringLiteral("/srv/收件/");
    QTest::newRow("empty value keeps the design-time folder") << true << QString() << QString();
    // Kept as written in the box; received files still go into the folder.
    QTest::newRow("no final slash") << true << QStringLiteral("/srv/in") << QStringLiteral("/srv/in");
}

void TestServerStartup::settings()
{
    QFETCH(bool, writeIni);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    // The rows cannot know the design-time folder, so an empty expected value is resolved here at
    // run time; the "no settings file" and "empty value" rows both end up expecting
    // defaultSaveFolder().
    if (expected.isEmpty())
        expected = settings::Folders::defaultSaveFolder();

    servertest::ServerFixture fx;
    if (writeIni)
        QVERIFY(settings::IniFile(fx.settingsFile()).write(QStringLiteral("2"), QStringLiteral("2"), stored));

    auto w = fx.startedWindow();
    auto *box = unit<ui::EditBox>(w.get(), "编辑框1");
    // rememberedSaveDir() returns the stored text as it is, even when it is empty, while the box
    // falls back to the default folder. In the "empty value" row, for example, this check sees ""
    // but the box shows the default folder.
    QCOMPARE(w->rememberedSaveDir(), stored);
    QCOMPARE(box->text(), expected);
    QCOMPARE(w->settingsPath(), fx.settingsFile());

    // Esc closes the window like its close button and writes the box back,
    // also when it never changed.
    QFile::remove(fx.settingsFile());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QSignalSpy closing(w.get(), &ui::Window::closing);
    QTest::keyClick(w.get(), Qt::Key_Escape);
    // Esc has to raise closing exactly once; the window is hidden afterwards and the file then
    // holds the box text.
    QTRY_COMPARE(closing.count(), 1);
    QVERIFY(!w->isVisible());
    QCOMPARE(settings::IniFile(fx.settingsFile()).read(QStringLiteral("2"), QStringLiteral("2")), expected);

    // The next run reads back what was written.
    auto next = fx.startedWindow();
    // A second window from the same fixture reads the file the first one wrote while closing,
    // which proves the value round-trips.
    QCOMPARE(unit<ui::EditBox>(next.get(), "编辑框1")->text(), expected);
}

void TestServerStartup::browse_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected"); // box text afterwards

    const QString unchanged = QStringLiteral("/before/");
    // An empty chooser answer counts as cancelled, and the box keeps the folder loaded from the
    // settings file.
    QTest::newRow("cancelled") << QString() << unchanged;
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/");
    // A slash is added only when the chosen folder lacks one, so "/" and "/srv/in/" stay
    // unchanged.
    QTest::newRow("folder") << QStringLiteral("/srv/收件") << QStringLiteral("/srv/收件/");
    QTest::newRow("folder with slash") << QStringLiteral("/srv/in/") << QStringLiteral("/srv/in/");
}

void TestServerStartup::browse()
{
    QFETCH(QString, chosen);
    QFETCH(QString, expected);

    servertest::ServerFixture fx;
    // The preloaded value gives the box a known starting text and lets the last check prove that
    // browsing did not rewrite the file.
    QVERIFY(settings::IniFile(fx.settingsFile()).write(QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("/before/")));
    auto w = fx.startedWindow();
    // The fixture's chooser returns chooserResult and records each call, so the result has to be
    // set before the click.
    fx.chooserResult = chosen;
    QTest::mouseClick(unit<ui::Button>(w.get(), "按钮1"), Qt::LeftButton);

    QCOMPARE(fx.chooserCalls.size(), 1);
    QCOMPARE(fx.chooserCalls.first().title, QStringLiteral("修改保存目录"));
    QCOMPARE(fx.chooserCalls.first().owner, w.get());
    // chosenFolder() keeps the chooser's raw answer; for "/srv/收件" it holds no final slash, while
    // the box shows "/srv/收件/".
    QCOMPARE(w->chosenFolder(), chosen);
    QCOMPARE(unit<ui::EditBox>(w.get(), "编辑框1")->text(), expected);
    // Browsing alone does not write the settings file.
    QCOMPARE(settings::IniFile(fx.settingsFile()).read(QStringLiteral("2"), QStringLiteral("2")), QStringLiteral("/before/"));
}

void TestServerStartup::portTaken()
{
    QTcpServer holder;
    // Port 0 lets the system pick a free port; holder keeps it bound, so the server's own listen
    // on that port fails.
    QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
    servertest::ServerFixture fx;
    auto options = fx.options();
    options.port = holder.serverPort();

    ServerWindow w(options);
    w.startUp();
    QVERIFY(!zelvo::test::serverUnitOf(w).isListening());
    auto *status = servertest::statusLabel(&w);
    QCOMPARE(status->textColor(), quint32(0x000000FF));
    // The port number is inserted into the caption, so the text matches only for the port that was
    // actually taken.
    QCOMPARE(status->caption(), QStringLiteral("端口%1被占用，无法等待连接").arg(holder.serverPort()));
    QVERIFY(!w.session().isConnected());

    // The rest of the window keeps working.
    QCOMPARE(w.windowTitle(), QStringLiteral("Zelvo传输服务端"));
    QTest::mousePress(unit<ui::TransparentLabel>(&w, "透明标签5"), Qt::LeftButton);
    QCOMPARE(w.outerHeight(), 550);
    // With no listener there is no client, so a drop only produces the "未连接客户端" message.
    Q_EMIT unit<ui::DropTarget>(&w, "拖放对象1")->filesDropped({fx.settingsFile()});
    QCOMPARE(fx.messages, QStringList{QStringLiteral("未连接客户端")});
    w.close();
    // Closing still writes the default folder back, although no settings file existed before.
    QCOMPARE(settings::IniFile(fx.settingsFile()).read(QStringLiteral("2"), QStringLiteral("2")),
             settings::Folders::defaultSaveFolder());
}

// The port after the server's is held by another program: the server
// listens without the lane, and its status tooltip says why.
void TestServerStartup::lanePortTaken()
{
    const quint16 port = zelvo::test::freePortPair();
    // freePortPair() returns 0 when it finds nothing, and the test cannot go on without a usable
    // port.
    QVERIFY(port != 0);
    QTcpServer holder;
    // The server's port stays free; only port + 1 is taken.
    QVERIFY(holder.listen(QHostAddress::Any, port + 1));
    servertest::ServerFixture fx;
    auto options = fx.options();
    options.port = port;

    ServerWindow w(options);
    w.startUp();
    // Listening on the main port still succeeds when only port + 1 is taken.
    QVERIFY(zelvo::test::serverUnitOf(w).isListening());
    const QString tip = servertest::statusLabel(&w)->toolTip();
    QVERIFY2(tip.startsWith(QStringLiteral("没有加密通道，文件以明文传输：")), qPrintable(tip));
    QVERIFY2(tip.contains(QString::number(port + 1)), qPrintable(tip));
}

void TestServerStartup::clientEntersDuringStartupPicture()
{
    servertest::ServerFixture fx;
    auto options = fx.options();
    options.showStartupPicture = true;
    ServerWindow w(options);

    servertest::RawClient client;
    // The client connects before startUp(), and the wait below needs the server to be listening
    // already after construction.
    client.socket.connectToHost(QHostAddress::LocalHost, zelvo::test::serverUnitOf(w).port());
    QVERIFY(client.socket.waitForConnected(5000));

    // While the picture is shown the client's entry is handled; then a
    // press on the picture box closes it.
    QString captionWhilePicture;
    QSize pictureSize, boxSize;
    // Timers run only while startUp() processes events, so this driver can only fire while the
    // start-up picture is up.
    QTimer driver;
    driver.setInterval(20);
    connect(&driver, &QTimer::timeout, this, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *picture = qobject_cast<ui::PictureWindow *>(top);
            if (!picture || !picture->isVisible())
                continue;
            // The timer keeps polling until the client's entry has been handled, so the caption
            // recorded below is the one shown for that client.
            if (!w.session().isConnected())
                return;
            captionWhilePicture = servertest::statusLabel(&w)->caption();
            pictureSize = picture->outerSize();
            boxSize = picture->pictureBox()->size();
            driver.stop();
            // The timer is stopped before the press, so the values are recorded once and the
            // picture is closed once.
            QTest::mousePress(picture->pictureBox(), Qt::LeftButton);
        }
    });
    driver.start();
    // Fallback: after 10 s any picture window is closed, so startUp() cannot wait forever if the
    // press never happens.
    QTimer::singleShot(10000, &w, [&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<ui::PictureWindow *>(top))
                top->close();
    });
    w.startUp();

    QCOMPARE(captionWhilePicture, ServerWindow::statusTextForClient(client.address()));
    QCOMPARE(pictureSize, QSize(847, 538));
    QCOMPARE(boxSize, QSize(848, 544));
    // Start-up then shows blue "无连接" although the client is still there.
    QCOMPARE(servertest::statusLabel(&w)->textColor(), quint32(0x00FF0000));
    QCOMPARE(servertest::statusLabel(&w)->caption(), QStringLiteral("无连接"));
    QVERIFY(w.session().isConnected());
    // destinationAddress() still holds the client's address even though the caption says "无连接".
    QCOMPARE(w.destinationAddress(), client.address());
}

QTEST_MAIN(TestServerStartup)
#include "tst_server_startup.moc"
