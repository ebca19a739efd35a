// The client window's behaviour: start-up and settings, connecting, the
// save directory, drops, the panels and the two small windows.
#include <QtTest>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QMenu>
#include <QMimeData>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "AboutWindow.h"
#include "ClientUnitOf.h"
#include "ListRows.h"
#include "AddressHistory.h"
#include "ClientWindow.h"
#include "DesktopFeedback.h"
#include "FileReceiver.h"
#include "HangingListener.h"
#include "FileSender.h"
#include "IniFile.h"
#include "SendQueueModel.h"
#include "SinkLink.h"
#include "TcpClientUnit.h"
#include "TransferSession.h"
#include "PictureWindow.h"
#include "Folders.h"
#include "Platform.h"
#include "SendActions.h"
#include "Units.h"

using namespace zelvo;

namespace {

const QString NotConnected = QStringLiteral("未连上服务器");

// A window over a private settings folder, with the dialogs and the web
// opener replaced by recorders.
struct Fixture {
    QTemporaryDir dir;
    QStringList messages;
    QStringList chooserTitles;
    QString chooserAnswer;
    QStringList opened;
    QStringList filesTitles;
    QStringList filesAnswer;
    QStringList openedFolders;
    std::unique_ptr<ClientWindow> window;

    explicit Fixture(quint16 port = 19730)
    {
        window = std::make_unique<ClientWindow>(options(port));
    }

    ClientOptions options(quint16 port = 19730)
    {
        ClientOptions o;
        o.port = port;
        o.showStartupPicture = false;
        o.settingsFolder = dir.path();
        o.desktop.messageBox = [this](const QString &text) { messages << text; };
        o.desktop.chooseFolder = [this](QWidget *, const QString &title) {
            chooserTitles << title;
            return chooserAnswer;
        };
        o.desktop.openWebAddress = [this](const QString &url) {
            opened << url;
            return true;
        };
        o.desktop.chooseFiles = [this](QWidget *, const QString &title) {
            filesTitles << title;
            return filesAnswer;
        };
        o.desktop.openFolder = [this](const QString &folder) {
            openedFolders << folder;
            return true;
        };
        return o;
    }

    template<typename T>
    T *unit(const char *name) const
    {
        return window->findChild<T *>(QString::fromUtf8(name));
    }
    ui::EditBox *addressBox() const { return unit<ui::EditBox>("编辑框3"); }
    ui::EditBox *saveDirBox() const { return unit<ui::EditBox>("编辑框1"); }
    ui::Button *connectButton() const { return unit<ui::Button>("按钮2"); }
    ui::Button *browseButton() const { return unit<ui::Button>("按钮1"); }
    ui::TransparentLabel *status() const { return unit<ui::TransparentLabel>("透明标签3"); }
    ui::ListBox *names() const { return unit<ui::ListBox>("列表框1"); }
    // The full paths of the queue the name list shows.
    QStringList queuedPaths() const { return test::listRows(names(), SendQueueModel::PathRole); }

    TransferSession &session() { return window->session(); }
    // The name of the newest queue entry.
    QString lastQueuedName() { return session().queue().name(session().queue().count() - 1); }
    // Connected to a peer that takes everything, without a network.
    void attachSink() { session().addConnection(&sink, TransferSession::Resume::ContinueFile); }
    // A file starts coming in: its name lasts until its size message.
    void startReceiving()
    {
        session().handleArrival(&session().destination()->legacy(), "wjm12345incoming.txt");
        session().handleArrival(&session().destination()->legacy(), "sjcd12345100");
    }
    test::SinkLink sink;
    QString filePath(const QString &relative) const { return dir.filePath(relative); }
    void writeFile(const QString &relative, const QByteArray &content) const
    {
        const QString path = filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QStringList listItems(ui::ListBox *list) const { return test::listRows(list); }
};

void press(QWidget *w)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// Delivers a drag of local files onto the window as the desktop would.
void dropFiles(QWidget *window, const QStringList &paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    const QPoint pos(170, 110);
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDragMoveEvent move(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
}

// Puts local files on the clipboard, as a file manager's copy does.
void copyFiles(const QStringList &paths)
{
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    QGuiApplication::clipboard()->setMimeData(mime);
}

// Right-clicks the middle of the window and clicks entry in the menu.
void chooseFromMenu(QWidget *window, ui::SendActions &actions, QAction *entry)
{
    const QPoint pos(170, 110);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, window->mapToGlobal(pos));
    QApplication::sendEvent(window, &event);
    QMenu *menu = actions.menu();
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(entry->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(entry).center());
    QVERIFY(!menu->isVisible());
}

// Runs fn on the first visible top-level window of type T as soon as one
// shows up (used while a modal window holds the test inside its loop).
// If a modal window is still open after a few seconds, close it and note
// it, so a test that fails to close it fails instead of hanging.
void watchdog(QWidget *modal, bool *fired)
{
    QTimer::singleShot(3000, modal, [modal, fired] {
        *fired = true;
        modal->close();
    });
}

template<typename T>
void whenShown(std::function<void(T *)> fn)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, fn] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *t = qobject_cast<T *>(w); t && t->isVisible()) {
                poll->deleteLater();
                poll->stop();
                fn(t);
                return;
            }
        }
    });
    poll->start();
}

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

class ClientWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startUpWithoutSettingsFile();
    void startUpWithSettingsFile_data();
    void startUpWithSettingsFile();
    void escClosesAndSaves();
    void startupPictureClosedByPress();

    void connectButton_data();
    void connectButton();
    void noticesClosedConnection();
    void staysAnsweringWhileConnecting();
    void connectFailureSaysWhy_data();
    void connectFailureSaysWhy();
    void reconnectShowsNotConnectedAtOnce();
    void transferKeepsFocusOffTheSaveFolder();
    void queueRunWaitsForNewConnection();
    void sendsDroppedFileOverConnection();
    void receivesFileOverConnection();

    void browse_data();
    void browse();

    void drops_data();
    void drops();
    void dropDuringSendAppends();
    void sendWithoutDragging_data();
    void sendWithoutDragging();
    void openSaveDirectory();

    void addressHistory_data();
    void addressHistory();
    void addressHint_data();
    void addressHint();
    void panels();
    void aboutWindow_data();
    void aboutWindow();
};

void ClientWindowTest::startUpWithoutSettingsFile()
{
    Fixture f;
    f.window->startUp();
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Zelvo传输客户端:"));
    QCOMPARE(f.unit<ui::TransparentLabel>("透明标签4")->caption(),
             QStringLiteral("Zelvo传输客户端IP:") + ui::Platform::localIPv4Address());
    QCOMPARE(f.status()->caption(), NotConnected);
    QCOMPARE(f.status()->textColor(), quint32(0x00FF0000));
    QVERIFY(f.unit<QWidget>("分组框2")->isHidden());
    QVERIFY(f.unit<ui::DropTarget>("拖放对象1")->acceptsFiles());
    QCOMPARE(f.addressBox()->text(), QStringLiteral("服务器地址"));
    QCOMPARE(f.saveDirBox()->text(), settings::Folders::defaultSaveFolder());
    QVERIFY(!QFile::exists(f.window->settingsPath()));

    // Closing creates the file with the design-time texts, and the next
    // run reads them back.
    f.window->close();
    const settings::IniFile ini(f.window->settingsPath());
    QCOMPARE(ini.read("1", "1"), QStringLiteral("服务器地址"));
    QCOMPARE(ini.read("2", "2"), settings::Folders::defaultSaveFolder());

    ClientWindow next(f.options());
    next.startUp();
    QCOMPARE(next.findChild<ui::EditBox *>("编辑框3")->text(), QStringLiteral("服务器地址"));
    QCOMPARE(next.rememberedAddress(), QStringLiteral("服务器地址"));
}

void ClientWindowTest::startUpWithSettingsFile_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("saveDir");
    QTest::addColumn<QString>("shownAddress");
    QTest::addColumn<QString>("shownSaveDir");

    const QString desktop = settings::Folders::defaultSaveFolder();
    QTest::newRow("both") << "192.168.1.20" << "/srv/收件/" << "192.168.1.20" << "/srv/收件/";
    // Edited by hand: used as it stands.
    QTest::newRow("no trailing slash") << "nas.local" << "/srv/in" << "nas.local" << "/srv/in";
    QTest::newRow("empty values keep the design texts") << "" << "" << "服务器地址" << desktop;
    QTest::newRow("only the address") << "10.0.0.7" << "" << "10.0.0.7" << desktop;
}

void ClientWindowTest::startUpWithSettingsFile()
{
    QFETCH(QString, address);
    QFETCH(QString, saveDir);
    QFETCH(QString, shownAddress);
    QFETCH(QString, shownSaveDir);

    Fixture f;
    settings::IniFile ini(f.window->settingsPath());
    QVERIFY(ini.write("1", "1", address));
    QVERIFY(ini.write("2", "2", saveDir));

    f.window->startUp();
    QCOMPARE(f.window->rememberedAddress(), address);
    QCOMPARE(f.window->rememberedSaveDir(), saveDir);
    QCOMPARE(f.addressBox()->text(), shownAddress);
    QCOMPARE(f.saveDirBox()->text(), shownSaveDir);
}

void ClientWindowTest::escClosesAndSaves()
{
    Fixture f;
    f.window->startUp();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.addressBox()->setText(QString()); // an empty text is saved too
    f.chooserAnswer = QStringLiteral("/data/收件");
    QTest::mouseClick(f.browseButton(), Qt::LeftButton);

    QTest::keyClick(f.window.get(), Qt::Key_Escape);
    QVERIFY(!f.window->isVisible());
    const settings::IniFile ini(f.window->settingsPath());
    QCOMPARE(ini.read("1", "1"), QString());
    QCOMPARE(ini.read("2", "2"), QStringLiteral("/data/收件/"));
}

void ClientWindowTest::startupPictureClosedByPress()
{
    Fixture f;
    ClientOptions o = f.options();
    o.showStartupPicture = true;
    ClientWindow w(o);
    QSize pictureSize;
    QString titleMeanwhile = QStringLiteral("not shown");
    bool stuck = false;
    whenShown<ui::PictureWindow>([&](ui::PictureWindow *picture) {
        pictureSize = picture->outerSize();
        titleMeanwhile = w.windowTitle();
        watchdog(picture, &stuck);
        press(picture->pictureBox());
    });
    w.startUp();
    QVERIFY(!stuck);
    QCOMPARE(pictureSize, QSize(973, 540));
    QCOMPARE(titleMeanwhile, QString()); // the rest of start-up waited for it
    QCOMPARE(w.windowTitle(), QStringLiteral("Zelvo传输客户端:"));
}

void ClientWindowTest::connectButton_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<quint32>("color");
    QTest::addColumn<bool>("connected");

    const QString ok = QStringLiteral("已连上服务器");
    QTest::newRow("dotted address") << "127.0.0.1" << true << ok << quint32(0x00008000) << true;
    QTest::newRow("host name") << "localhost" << true << ok << quint32(0x00008000) << true;
    QTest::newRow("nobody listening") << "127.0.0.1" << false << NotConnected << quint32(0x000000FF) << false;
    // Empty: nothing at all happens, the start-up state stays.
    QTest::newRow("empty address") << "" << true << NotConnected << quint32(0x00FF0000) << false;
}

void ClientWindowTest::connectButton()
{
    QFETCH(QString, address);
    QFETCH(bool, listening);
    QFETCH(QString, caption);
    QFETCH(quint32, color);
    QFETCH(bool, connected);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = listening ? server.serverPort() : closedPort();
    Fixture f(port);
    f.window->startUp();
    f.addressBox()->setText(address);

    QTest::mouseClick(f.connectButton(), Qt::LeftButton);
    QTRY_COMPARE(f.status()->caption(), caption);
    QTRY_COMPARE(f.status()->textColor(), color);
    QCOMPARE(f.session().isConnected(), connected);
    if (connected)
        QTRY_VERIFY(server.hasPendingConnections());
}

// The server goes away: the label turns red, connected is cleared and
// nothing else changes.
void ClientWindowTest::noticesClosedConnection()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    Fixture f(server.serverPort());
    f.window->startUp();
    f.addressBox()->setText(QStringLiteral("127.0.0.1"));
    QTest::mouseClick(f.connectButton(), Qt::LeftButton);
    QTRY_VERIFY(f.session().isConnected());
    QTRY_VERIFY(server.hasPendingConnections());

    QTcpSocket *peer = server.nextPendingConnection();
    peer->close();
    QTRY_COMPARE(f.status()->caption(), NotConnected);
    QCOMPARE(f.status()->textColor(), quint32(0x000000FF));
    QVERIFY(!f.session().isConnected());
    QVERIFY(f.connectButton()->isEnabled());
    QVERIFY(f.browseButton()->isEnabled());
    QCOMPARE(f.addressBox()->text(), QStringLiteral("127.0.0.1"));
}

// A connect to an address that never answers runs in the background: the
// window answers a click on the expand label meanwhile, the connect button
// waits for the outcome and the client is not connected; after the time-out
// it shows its connect-failed state.
void ClientWindowTest::staysAnsweringWhileConnecting()
{
    test::HangingListener listener;
    if (!listener.hangs())
        QSKIP("this system completes handshakes beyond the listen backlog");
    Fixture f(listener.port());
    f.window->startUp();
    test::clientUnitOf(*f.window).setConnectTimeoutMs(1500);
    f.addressBox()->setText(QStringLiteral("127.0.0.1"));
    QSignalSpy failed(&test::clientUnitOf(*f.window), &TcpClientUnit::connectFailed);

    QTest::mouseClick(f.connectButton(), Qt::LeftButton);
    QVERIFY(test::clientUnitOf(*f.window).isConnecting());
    QVERIFY(!f.connectButton()->isEnabled());

    // A click that the event loop must deliver while the connect hangs.
    bool answeredWhileConnecting = false;
    QTimer::singleShot(200, f.window.get(), [&] {
        press(f.unit<ui::TransparentLabel>("透明标签5"));
        answeredWhileConnecting = test::clientUnitOf(*f.window).isConnecting()
                                  && f.window->outerSize().height() == ClientWindow::ExpandedHeight;
    });
    QTRY_VERIFY(answeredWhileConnecting);
    QVERIFY(!f.session().isConnected());
    QVERIFY(!f.connectButton()->isEnabled());
    QCOMPARE(f.status()->caption(), NotConnected);
    QCOMPARE(f.status()->textColor(), quint32(0x00FF0000)); // still the start colour

    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    QCOMPARE(f.status()->caption(), NotConnected);
    QCOMPARE(f.status()->textColor(), quint32(0x000000FF));
    QVERIFY(!f.session().isConnected());
    QVERIFY(f.connectButton()->isEnabled());
}

enum FailingServer { NobodyListens, UnknownHost, Hangs };

void ClientWindowTest::connectFailureSaysWhy_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason"); // %1: the port

    QTest::newRow("refused") << int(NobodyListens) << "127.0.0.1" << "连接被拒绝（该端口无人监听）：127.0.0.1:%1";
    // No resolver answers a name in the reserved .invalid domain.
    QTest::newRow("unknown host") << int(UnknownHost) << "zelvo-nowhere.invalid"
                                  << "找不到该主机：zelvo-nowhere.invalid:%1";
    QTest::newRow("connect hangs") << int(Hangs) << "127.0.0.1" << "连接超时：127.0.0.1:%1";
}

// A failed connect keeps its short red caption and no message box; the
// caption's tooltip says why and which server was tried.  The reason stays
// through Enter in the address box and a click with an empty address, which
// start nothing, and goes when the next attempt starts.
void ClientWindowTest::connectFailureSaysWhy()
{
    QFETCH(int, server);
    QFETCH(QString, address);
    QFETCH(QString, reason);

    test::HangingListener listener(server == Hangs);
    if (server == Hangs && !listener.hangs())
        QSKIP("this system completes handshakes beyond the listen backlog");
    const quint16 port = server == Hangs ? listener.port() : closedPort();
    Fixture f(port);
    f.window->startUp();
    test::clientUnitOf(*f.window).setConnectTimeoutMs(1500);
    f.addressBox()->setText(address);
    QSignalSpy failed(&test::clientUnitOf(*f.window), &TcpClientUnit::connectFailed);

    QTest::mouseClick(f.connectButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 15000);
    QCOMPARE(f.status()->caption(), NotConnected);
    QCOMPARE(f.status()->textColor(), quint32(0x000000FF));
    QCOMPARE(f.status()->toolTip(), reason.arg(port));
    QVERIFY(f.messages.isEmpty());

    f.addressBox()->setFocus();
    QTest::keyClick(f.addressBox(), Qt::Key_Return);
    QVERIFY(!test::clientUnitOf(*f.window).isConnecting());
    f.addressBox()->setText(QString());
    QTest::mouseClick(f.connectButton(), Qt::LeftButton);
    QVERIFY(!test::clientUnitOf(*f.window).isConnecting());
    QCOMPARE(f.status()->toolTip(), reason.arg(port));

    f.addressBox()->setText(address);
    QTest::mouseClick(f.connectButton(), Qt::LeftButton);
    QCOMPARE(f.status()->toolTip(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, 15000);
    QCOMPARE(f.status()->toolTip(), reason.arg(port));
    QVERIFY(f.messages.isEmpty());
}

// Connecting again drops the old connection at once: the status turns to
// not connected right away, as the refused drops say, and stays so while
// the new connect hangs and after it fails.
void ClientWindowTest::reconnectShowsNotConnectedAtOnce()
{
    // The first connect takes the listener's one place; the second hangs.
    test::HangingListener listener(false);
    QVERIFY(listener.port() != 0);
    Fixture f(listener.port());
    f.writeFile(QStringLiteral("a.txt"), "a");
    f.window->startUp();
    test::clientUnitOf(*f.window).setConnectTimeoutMs(800);
    f.addressBox()->setText(QStringLiteral("127.0.0.1"));
    QTest::mouseClick(f.connectButton(), Qt::LeftButton);
    QTRY_VERIFY(f.session().isConnected());
    QCOMPARE(f.status()->caption(), QStringLiteral("已连上服务器"));
    QCOMPARE(f.status()->textColor(), quint32(0x00008000));
    if (!listener.fill())
        QSKIP("this system completes handshakes beyond the listen backlog");
    QSignalSpy failed(&test::clientUnitOf(*f.window), &TcpClientUnit::connectFailed);

    QTest::mouseClick(f.connectButton(), Qt::LeftButton);
    QVERIFY(test::clientUnitOf(*f.window).isConnecting());
    QVERIFY(!f.session().isConnected());
    QCOMPARE(f.status()->caption(), NotConnected);
    QCOMPARE(f.status()->textColor(), quint32(0x000000FF));
    dropFiles(f.window.get(), {f.filePath(QStringLiteral("a.txt"))});
    QTRY_COMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages.first().contains(QStringLiteral("无连接")), qPrintable(f.messages.first()));
    QCOMPARE(f.status()->caption(), NotConnected);

    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 15000);
    QCOMPARE(f.status()->caption(), NotConnected);
    QCOMPARE(f.status()->textColor(), quint32(0x000000FF));
    QCOMPARE(f.status()->toolTip(), QStringLiteral("连接超时：127.0.0.1:%1").arg(listener.port()));
}

// When a transfer disables the focused browse button, the focus does not
// land in the save folder box, which only the program writes.
void ClientWindowTest::transferKeepsFocusOffTheSaveFolder()
{
    Fixture f;
    f.writeFile(QStringLiteral("a.bin"), QByteArray(300000, 'a'));
    f.window->startUp();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.browseButton()->setFocus();
    QTRY_VERIFY(f.browseButton()->hasFocus());
    f.attachSink();
    dropFiles(f.window.get(), {f.filePath(QStringLiteral("a.bin"))});
    QTRY_VERIFY(!f.browseButton()->isEnabled());
    QVERIFY(!f.saveDirBox()->hasFocus());
    QCOMPARE(f.saveDirBox()->selectedText(), QString());
}

// The connection goes between two files of a queue run, so the sender takes
// the next file while there is no connection.  The connect button stays
// usable all the same; connecting again sends that file from its start and
// locks the button until the run ends.
void ClientWindowTest::queueRunWaitsForNewConnection()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    Fixture f(server.serverPort());
    f.window->startUp();
    f.addressBox()->setText(QStringLiteral("127.0.0.1"));
    QTest::mouseClick(f.connectButton(), Qt::LeftButton);
    QTRY_VERIFY(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> first(server.nextPendingConnection());
    QByteArray received;
    connect(first.get(), &QTcpSocket::readyRead, this, [&] { received += first->readAll(); });

    f.writeFile(QStringLiteral("a.txt"), "first");
    f.writeFile(QStringLiteral("b.txt"), "the second file");
    dropFiles(f.window.get(), {f.filePath(QStringLiteral("a.txt")), f.filePath(QStringLiteral("b.txt"))});
    const QByteArray end("fswb12345");
    QTRY_VERIFY_WITH_TIMEOUT(received.endsWith(end), 10000);
    QCOMPARE(received, QByteArray("wjm12345a.txtsjcd123455first") + end);
    // The sender pauses 500 ms after an end message: time enough to see the
    // connection go before it takes b.txt.
    first->abort();
    QTRY_VERIFY(!f.session().isConnected());
    QVERIFY(!f.session().sender().isSendingFile());
    QTRY_VERIFY_WITH_TIMEOUT(f.session().sender().isSendingFile(), 5000);
    QVERIFY(f.connectButton()->isEnabled());
    QVERIFY(!f.browseButton()->isEnabled());

    QTest::mouseClick(f.connectButton(), Qt::LeftButton);
    QVERIFY(!f.connectButton()->isEnabled());
    QTRY_VERIFY(f.session().isConnected());
    QVERIFY(!f.connectButton()->isEnabled());
    QTRY_VERIFY(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> second(server.nextPendingConnection());
    QByteArray again;
    connect(second.get(), &QTcpSocket::readyRead, this, [&] { again += second->readAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(!f.session().isQueueActive(), 10000);
    QCOMPARE(again, QByteArray("wjm12345b.txtsjcd1234515the second file") + end);
    QVERIFY(f.connectButton()->isEnabled());
    QVERIFY(f.browseButton()->isEnabled());
}

// A dropped file travels to the server as name, size, content and end
// messages, and the buttons are locked for the run.
void ClientWindowTest::sendsDroppedFileOverConnection()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    Fixture f(server.serverPort());
    f.window->startUp();
    f.addressBox()->setText(QStringLiteral("127.0.0.1"));
    QTest::mouseClick(f.connectButton(), Qt::LeftButton);
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket *peer = server.nextPendingConnection();
    QByteArray received;
    connect(peer, &QTcpSocket::readyRead, this, [&] { received += peer->readAll(); });

    const QByteArray content("hello world");
    f.writeFile(QStringLiteral("报告.txt"), content);
    dropFiles(f.window.get(), {f.filePath(QStringLiteral("报告.txt"))});

    QTRY_VERIFY(!f.connectButton()->isEnabled());
    QVERIFY(!f.browseButton()->isEnabled());
    const QByteArray end("fswb12345");
    QTRY_VERIFY_WITH_TIMEOUT(received.endsWith(end), 10000);
    const QByteArray gbkName("\xb1\xa8\xb8\xe6.txt");
    QCOMPARE(received, "wjm12345" + gbkName + "sjcd12345" + QByteArray::number(content.size()) + content + end);
    QTRY_VERIFY_WITH_TIMEOUT(!f.session().isQueueActive(), 5000);
    QVERIFY(f.connectButton()->isEnabled());
    QCOMPARE(f.names()->model()->rowCount(), 0);
}

// Arrivals from the server reach the receiver: the file lands in the save
// directory, and the buttons are locked only while it comes in.
void ClientWindowTest::receivesFileOverConnection()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    Fixture f(server.serverPort());
    f.window->startUp();
    QTemporaryDir saveDir;
    f.chooserAnswer = saveDir.path();
    QTest::mouseClick(f.browseButton(), Qt::LeftButton);
    f.addressBox()->setText(QStringLiteral("127.0.0.1"));
    QTest::mouseClick(f.connectButton(), Qt::LeftButton);
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket *peer = server.nextPendingConnection();

    // One message per step, waiting for each to be handled, so none join;
    // a name lasts until its size message.
    peer->write("wjm12345b.txt");
    peer->write("sjcd123455");
    QTRY_VERIFY(f.session().isReceiving());
    QVERIFY(!f.connectButton()->isEnabled());
    QVERIFY(!f.browseButton()->isEnabled());
    QTRY_COMPARE(f.session().expectedSize(), qint64(5));
    peer->write("hello");
    QTRY_COMPARE(f.unit<ui::GroupBox>("分组框2")->caption(), QStringLiteral("100%"));
    peer->write("fswb12345");
    QTRY_VERIFY(!f.session().isReceiving());

    QFile written(QDir(saveDir.path()).filePath(QStringLiteral("b.txt")));
    QTRY_VERIFY(written.exists());
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("hello"));
    QVERIFY(f.connectButton()->isEnabled());
    QVERIFY(f.browseButton()->isEnabled());
}

void ClientWindowTest::browse_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("shown"); // empty: the box keeps its text

    QTest::newRow("root") << "/" << "/";
    QTest::newRow("folder") << "/home/u/收件" << "/home/u/收件/";
    QTest::newRow("cancelled") << "" << "";
}

void ClientWindowTest::browse()
{
    QFETCH(QString, answer);
    QFETCH(QString, shown);

    Fixture f;
    f.window->startUp();
    const QString before = f.saveDirBox()->text();
    f.chooserAnswer = answer;
    QTest::mouseClick(f.browseButton(), Qt::LeftButton);
    QCOMPARE(f.chooserTitles, QStringList{QStringLiteral("修改保存目录")});
    QCOMPARE(f.window->chosenFolder(), answer);
    QCOMPARE(f.saveDirBox()->text(), shown.isEmpty() ? before : shown);
}

void ClientWindowTest::drops_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("receiving");
    QTest::addColumn<QStringList>("files"); // created under the fixture folder
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("message"); // empty: none
    QTest::addColumn<QStringList>("names"); // queued names, in any order

    const QStringList none;
    QTest::newRow("not connected") << false << false << QStringList{"a.txt"} << none << QStringList{"a.txt"}
                                   << "无连接" << none;
    QTest::newRow("receiving") << true << true << QStringList{"a.txt"} << none << QStringList{"a.txt"}
                               << "请等待文件接收完毕再操作" << none;
    QTest::newRow("one file") << true << false << QStringList{"数据/报告.doc"} << none
                              << QStringList{"数据/报告.doc"} << "" << QStringList{"报告.doc"};
    QTest::newRow("several items") << true << false << QStringList{"a.txt", "b.txt"} << none
                                   << QStringList{"a.txt", "b.txt"} << "" << QStringList{"a.txt", "b.txt"};
    QTest::newRow("folder with sub-folders")
        << true << false << QStringList{"photos/2024/a.jpg", "photos/b.txt", "photos/2024/x/c.png"} << none
        << QStringList{"photos"} << "" << QStringList{"photos\\2024\\a.jpg", "photos\\b.txt", "photos\\2024\\x\\c.png"};
    QTest::newRow("empty folder") << true << false << none << QStringList{"empty"} << QStringList{"empty"}
                                  << "empty" << none;
}

void ClientWindowTest::drops()
{
    QFETCH(bool, connected);
    QFETCH(bool, receiving);
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, dropped);
    QFETCH(QString, message);
    QFETCH(QStringList, names);

    Fixture f;
    for (const QString &file : files)
        f.writeFile(file, "x");
    for (const QString &folder : folders)
        QVERIFY(QDir().mkpath(f.filePath(folder)));
    f.window->startUp();
    if (connected)
        f.attachSink();
    if (receiving)
        f.startReceiving();

    QStringList paths;
    for (const QString &d : dropped)
        paths << f.filePath(d);
    dropFiles(f.window.get(), paths);

    if (!message.isEmpty()) {
        QTRY_COMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.first().contains(message), qPrintable(f.messages.first()));
    } else {
        QTRY_COMPARE(f.names()->model()->rowCount(), names.size());
        QVERIFY(f.messages.isEmpty());
    }
    QStringList queued = f.listItems(f.names());
    const QStringList queuedPaths = f.queuedPaths();
    QCOMPARE(queuedPaths.size(), queued.size());
    // Each path is the dropped file's full path; its name the part below
    // the dropped item's folder.
    for (int i = 0; i < queued.size(); ++i) {
        const QString tail = QLatin1Char('/') + QString(queued[i]).replace(QLatin1Char('\\'), QLatin1Char('/'));
        QVERIFY2(queuedPaths[i].startsWith(f.dir.path()) && queuedPaths[i].endsWith(tail), qPrintable(queuedPaths[i]));
        QVERIFY(QFileInfo(queuedPaths[i]).isFile());
    }
    if (!queued.isEmpty())
        QCOMPARE(f.lastQueuedName(), queued.last());
    QCOMPARE(f.session().isQueueActive(), !names.isEmpty());
    queued.sort();
    names.sort();
    QCOMPARE(queued, names);
}

// A drop while a file is being sent joins the queue behind it.
void ClientWindowTest::dropDuringSendAppends()
{
    Fixture f;
    f.writeFile(QStringLiteral("a.bin"), QByteArray(300000, 'a'));
    f.writeFile(QStringLiteral("b.txt"), "b");
    f.window->startUp();
    f.attachSink();

    dropFiles(f.window.get(), {f.filePath(QStringLiteral("a.bin"))});
    QTRY_VERIFY(!f.connectButton()->isEnabled()); // the run has taken a.bin
    dropFiles(f.window.get(), {f.filePath(QStringLiteral("b.txt"))});
    QTRY_COMPARE(f.listItems(f.names()), (QStringList{"a.bin", "b.txt"}));
    QCOMPARE(f.lastQueuedName(), QStringLiteral("b.txt"));
    QVERIFY(f.messages.isEmpty());
}

void ClientWindowTest::sendWithoutDragging_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("receiving");
    QTest::addColumn<QStringList>("files");  // created below a folder
    QTest::addColumn<QStringList>("picked"); // chosen or copied there; none: the dialog was cancelled
    QTest::addColumn<QString>("message");    // empty: none

    const QStringList ab{"a.txt", "b.txt"};
    const QStringList photos{"photos/2024/a.jpg", "photos/b.txt", "photos/2024/x/c.png"};
    const QStringList none;
    QTest::newRow("one file, files entry") << "files entry" << true << false << QStringList{"数据/报告.doc"}
                                           << QStringList{"数据/报告.doc"} << "";
    QTest::newRow("several files, Ctrl+O") << "Ctrl+O" << true << false << ab << ab << "";
    QTest::newRow("files dialog cancelled") << "files entry" << true << false << ab << none << "";
    QTest::newRow("folder with sub-folders, folder entry")
        << "folder entry" << true << false << photos << QStringList{"photos"} << "";
    QTest::newRow("several files, paste entry") << "paste entry" << true << false << ab << ab << "";
    QTest::newRow("folder with sub-folders, Ctrl+V in the address box")
        << "Ctrl+V in the address box" << true << false << photos << QStringList{"photos"} << "";
    QTest::newRow("file and folder, Ctrl+V on a button")
        << "Ctrl+V on a button" << true << false << (photos + ab) << QStringList{"a.txt", "photos"} << "";
    QTest::newRow("not connected, files entry") << "files entry" << false << false << ab << ab << "无连接";
    QTest::newRow("not connected, Ctrl+V in the address box")
        << "Ctrl+V in the address box" << false << false << ab << ab << "无连接";
    QTest::newRow("receiving, folder entry") << "folder entry" << true << true << photos << QStringList{"photos"}
                                             << "请等待文件接收完毕再操作";
    QTest::newRow("receiving, paste entry") << "paste entry" << true << true << ab << ab << "请等待文件接收完毕再操作";
}

// The context menu's entries and the shortcuts queue what a drop of the
// same items queues, in the same order, and are refused with the same
// messages.
void ClientWindowTest::sendWithoutDragging()
{
    QFETCH(QString, way);
    QFETCH(bool, connected);
    QFETCH(bool, receiving);
    QFETCH(QStringList, files);
    QFETCH(QStringList, picked);
    QFETCH(QString, message);

    Fixture dropped; // the same items dropped on a second window
    Fixture f;
    for (const QString &file : files)
        dropped.writeFile(file, "x");
    QStringList paths;
    for (const QString &item : picked)
        paths << dropped.filePath(item);
    for (Fixture *w : {&dropped, &f}) {
        w->window->startUp();
        if (connected)
            w->attachSink();
        if (receiving)
            w->startReceiving();
    }

    // Each list is read as soon as the entries are in, before the queue
    // run takes the first of them.
    QStringList dropNames, dropPaths;
    if (!paths.isEmpty()) {
        dropFiles(dropped.window.get(), paths);
        QTRY_VERIFY(!dropped.messages.isEmpty() || dropped.names()->model()->rowCount() > 0);
        dropNames = dropped.listItems(dropped.names());
        dropPaths = dropped.queuedPaths();
    }

    f.window->show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    const QString address = f.addressBox()->text();
    f.filesAnswer = paths;
    f.chooserAnswer = paths.value(0);
    copyFiles(paths);
    ui::SendActions &actions = f.window->sendActions();
    if (way == QLatin1String("files entry")) {
        chooseFromMenu(f.window.get(), actions, actions.sendFilesAction());
    } else if (way == QLatin1String("Ctrl+O")) {
        QTest::keyClick(f.window.get(), Qt::Key_O, Qt::ControlModifier);
    } else if (way == QLatin1String("folder entry")) {
        chooseFromMenu(f.window.get(), actions, actions.sendFolderAction());
    } else if (way == QLatin1String("paste entry")) {
        chooseFromMenu(f.window.get(), actions, actions.pasteAction());
    } else if (way == QLatin1String("Ctrl+V in the address box")) {
        f.addressBox()->setFocus();
        QTest::keyClick(f.addressBox(), Qt::Key_V, Qt::ControlModifier);
    } else {
        f.connectButton()->setFocus();
        QTest::keyClick(f.connectButton(), Qt::Key_V, Qt::ControlModifier);
    }
    const QStringList names = f.listItems(f.names());

    if (way.contains(QLatin1String("files entry")) || way == QLatin1String("Ctrl+O"))
        QCOMPARE(f.filesTitles, QStringList{QStringLiteral("选择要发送的文件")});
    if (way == QLatin1String("folder entry"))
        QCOMPARE(f.chooserTitles, QStringList{QStringLiteral("选择要发送的文件夹")});
    QCOMPARE(f.messages, dropped.messages);
    QCOMPARE(names, dropNames);
    QCOMPARE(f.queuedPaths(), dropPaths);
    if (message.isEmpty()) {
        QVERIFY(f.messages.isEmpty());
        QCOMPARE(names.isEmpty(), paths.isEmpty());
    } else {
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.first().contains(message), qPrintable(f.messages.first()));
        QVERIFY(names.isEmpty());
    }
    // The files went, not their names into the box.
    QCOMPARE(f.addressBox()->text(), address);
}

// The menu entry and a notification's action both show the save directory
// in the file manager.
void ClientWindowTest::openSaveDirectory()
{
    Fixture f;
    f.chooserAnswer = f.dir.path();
    f.window->startUp();
    QTest::mouseClick(f.browseButton(), Qt::LeftButton);
    const QString folder = f.saveDirBox()->text();
    QCOMPARE(folder, f.dir.path() + QLatin1Char('/'));

    f.window->sendActions().openSaveDirectoryAction()->trigger();
    Q_EMIT f.window->desktopFeedback().openSaveDirectoryRequested();
    QCOMPARE(f.openedFolders, (QStringList{folder, folder}));
    QVERIFY(f.messages.isEmpty());
}

void ClientWindowTest::addressHistory_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::newRow("connected") << true;
    QTest::newRow("refused") << false;
}

// An address is remembered once a connect to it worked; the next window
// offers it while the user types.
void ClientWindowTest::addressHistory()
{
    QFETCH(bool, reachable);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = reachable ? server.serverPort() : closedPort();
    Fixture f(port);
    f.window->startUp();
    f.window->connectTo(QStringLiteral("127.0.0.1"));
    if (reachable)
        QTRY_VERIFY(f.session().isConnected());
    else
        QTRY_COMPARE(f.status()->textColor(), quint32(0x000000FF));
    const QStringList expected = reachable ? QStringList{QStringLiteral("127.0.0.1")} : QStringList();
    QCOMPARE(f.window->addressHistory().addresses(), expected);
    f.window->close();

    ClientWindow next(f.options(port));
    next.startUp();
    next.show();
    next.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&next));
    QCOMPARE(next.addressHistory().addresses(), expected);
    // The last address is still what the box starts with.
    auto *box = next.findChild<ui::EditBox *>(QStringLiteral("编辑框3"));
    QCOMPARE(box->text(), QStringLiteral("127.0.0.1"));
    box->clear();
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("127"));
    QCompleter *completer = box->completer();
    QVERIFY(completer);
    if (reachable) {
        QTRY_VERIFY(completer->popup()->isVisible());
        QCOMPARE(completer->currentCompletion(), QStringLiteral("127.0.0.1"));
    } else {
        QVERIFY(!completer->popup()->isVisible());
    }
}

void ClientWindowTest::addressHint_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("focused");

    QTest::newRow("prompt") << "请输入服务器地址" << "" << true;
    QTest::newRow("empty") << "" << "" << true;
    QTest::newRow("design text") << "服务器地址" << "服务器地址" << false;
    QTest::newRow("address") << "10.0.0.1" << "10.0.0.1" << false;
}

void ClientWindowTest::addressHint()
{
    QFETCH(QString, text);
    QFETCH(QString, after);
    QFETCH(bool, focused);

    Fixture f;
    f.window->startUp();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.addressBox()->setText(text);
    press(f.addressBox());
    QCOMPARE(f.addressBox()->text(), after);
    if (focused)
        QTRY_VERIFY(f.addressBox()->hasFocus());
}

void ClientWindowTest::panels()
{
    Fixture f;
    f.window->startUp();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    auto *progressBox = f.unit<QWidget>("分组框2");
    auto *bar = f.unit<QWidget>("进度条1");
    auto *nameList = f.names();
    QVERIFY(!progressBox->isVisible());
    QVERIFY(!nameList->isVisible());

    press(f.unit<QWidget>("透明标签5"));
    QCOMPARE(f.window->outerHeight(), ClientWindow::ExpandedHeight);
    QVERIFY(progressBox->isVisible());
    QVERIFY(nameList->isVisible());
    QVERIFY(f.window->rect().contains(progressBox->geometry()));
    QVERIFY(f.window->rect().contains(nameList->geometry()));
    // The progress bar lies outside its group box: clipped away.
    QVERIFY(!progressBox->rect().intersects(bar->geometry()));

    press(f.unit<QWidget>("透明标签6"));
    QCOMPARE(f.window->outerHeight(), ClientWindow::CollapsedHeight);
    QVERIFY(!progressBox->isVisible());
    QVERIFY(!nameList->isVisible());
    QCOMPARE(f.window->outerSize().width(), 339);
}

void ClientWindowTest::aboutWindow_data()
{
    QTest::addColumn<bool>("byEsc");
    QTest::newRow("acknowledgement spot") << false;
    QTest::newRow("Esc") << true;
}

// The About window opens modally; its credit spot opens the maker's page
// and its acknowledgement spot (or Esc) closes it, and only it.
void ClientWindowTest::aboutWindow()
{
    QFETCH(bool, byEsc);

    Fixture f;
    f.window->startUp();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QSize aboutSize;
    QRect creditSpot, closeSpot;
    bool openAfterCredit = false;
    bool stuck = false;
    whenShown<ui::AboutWindow>([&](ui::AboutWindow *about) {
        aboutSize = about->outerSize();
        creditSpot = about->creditSpot()->geometry();
        closeSpot = about->closeSpot()->geometry();
        watchdog(about, &stuck);
        press(about->creditSpot());
        openAfterCredit = about->isVisible();
        if (byEsc)
            QTest::keyClick(about, Qt::Key_Escape);
        else
            press(about->closeSpot());
    });
    press(f.unit<QWidget>("透明标签7")); // returns once the About window has closed
    QVERIFY(!stuck);
    QCOMPARE(aboutSize, QSize(928, 544));
    QCOMPARE(creditSpot, QRect(16, 488, 160, 48));
    QCOMPARE(closeSpot, QRect(776, 472, 144, 56));
    QVERIFY(openAfterCredit);
    QCOMPARE(f.opened, QStringList{QStringLiteral("https://zelvo.example/transfer")});
    QVERIFY(f.window->isVisible());
}

QTEST_MAIN(ClientWindowTest)
#include "ClientWindowTest.moc"
