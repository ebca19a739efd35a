// Sending from the server window without dragging: the context menu's
// entries and Ctrl+V queue what a drop of the same items queues and meet
// the same refusals; the save directory opens from the menu and from a
// notification.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "DesktopFeedback.h"
#include "ListBox.h"
#include "ListRows.h"
#include "SendQueueModel.h"
#include "SendActions.h"
#include "ServerTestSupport.h"
#include "SinkLink.h"
#include "Units.h"

using namespace zelvo;

namespace {

// A started server window that is given a connection without a network.
struct Sending {
    servertest::ServerFixture fx;
    // The link that setState hands to addConnection, so the session has a destination without any
    // socket.
    test::SinkLink sink;
    // Titles that the window passed to the chooseFiles recorder.
    QStringList filesTitles;
    QStringList openedFolders;
    std::unique_ptr<ServerWindow> window;

    // Extends the fixture's options with recorders for choosing files and opening folders. Both
    // capture `this`, and chooseFiles returns whatever `chosen` holds at call time, so a test can
    // set `chosen` after construction.
    Sending()
    {
        ServerOptions options = fx.options();
        options.desktop.chooseFiles = [this](QWidget *, const QString &title) {
            filesTitles << title;
            return chosen;
        };
        options.desktop.openFolder = [this](const QString &folder) {
            openedFolders << folder;
            return true;
        };
        window = std::make_unique<ServerWindow>(options);
        window->startUp();
    }

    // Receiving needs connected, because the arrivals are read through destination(), which is
    // null without a connection. The name message followed by the size message puts the session
    // into receiving.
    void setState(bool connected, bool receiving)
    {
        if (connected)
            window->session().addConnection(&sink, TransferSession::Resume::ContinueFile);
        if (receiving) {
            // A name lasts until its size message.
            window->session().handleArrival(&window->session().destination()->legacy(), "wjm12345incoming.txt");
            window->session().handleArrival(&window->session().destination()->legacy(), "sjcd12345100");
        }
    }

    // The rows of the name list: the names it shows, or another role of
    // its model (the queue's paths).
    QStringList items(int role = Qt::DisplayRole) const
    {
        // With PathRole these are the queued full paths rather than the displayed names.
        return test::listRows(servertest::unit<ui::ListBox>(window.get(), "列表框1"), role);
    }

    QStringList chosen;
};

// Sends a drag-enter event and then a drop event at (170,120), carrying file URLs, directly to the
// window without any real drag.
void drop(QWidget *window, const QStringList &paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    const QPoint pos(170, 120);
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent dropped(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &dropped);
}

// Creates the parent folders and writes one byte. A failing QVERIFY here returns only from this
// helper.
void writeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

class TestServerSending : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameAsDrop_data();
    void sameAsDrop();
    void openSaveDirectory();
};

// Every picked entry is a path relative to a temporary folder that sameAsDrop fills. The first row
// lists b before a so that the order given is checked.
void TestServerSending::sameAsDrop_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("receiving");
    QTest::addColumn<QStringList>("picked"); // below a folder holding a.txt, b.txt, "c CR LF d.txt" and a tree "photos"
    QTest::addColumn<QString>("message");    // empty: none

    QTest::newRow("files entry") << "files entry" << true << false << QStringList{"b.txt", "a.txt"} << "";
    QTest::newRow("folder entry") << "folder entry" << true << false << QStringList{"photos"} << "";
    QTest::newRow("Ctrl+V") << "Ctrl+V" << true << false << QStringList{"photos", "a.txt"} << "";
    // A Linux file name may hold a line end; it is one file all the way.
    QTest::newRow("files entry, a name holding CR LF") << "files entry" << true << false
                                                       << QStringList{"c\r\nd.txt", "b.txt"} << "";
    QTest::newRow("Ctrl+V, a name holding CR LF") << "Ctrl+V" << true << false << QStringList{"c\r\nd.txt"} << "";
    QTest::newRow("no client, paste entry") << "paste entry" << false << false << QStringList{"a.txt"}
                                            << "未连接客户端";
    QTest::newRow("receiving, Ctrl+V") << "Ctrl+V" << true << true << QStringList{"photos"}
                                       << "请等待文件接收完毕再操作";
}

// Queues the same paths twice on separate windows, once by a drop and once in the row's way. It
// then requires both windows to show the same messages, names and paths.
void TestServerSending::sameAsDrop()
{
    QFETCH(QString, way);
    QFETCH(bool, connected);
    QFETCH(bool, receiving);
    QFETCH(QStringList, picked);
    QFETCH(QString, message);

    QTemporaryDir files;
    for (const char *name : {"a.txt", "b.txt", "c\r\nd.txt", "photos/2024/a.jpg", "photos/b.txt", "photos/2024/x/c.png"})
        writeFile(files.filePath(QString::fromUtf8(name)));
    QStringList paths;
    for (const QString &item : picked)
        paths << files.filePath(item);

    Sending dropped;
    dropped.setState(connected, receiving);
    drop(dropped.window.get(), paths);
    // Waits until the drop has produced either a message or some queue rows.
    QTRY_VERIFY(!dropped.fx.messages.isEmpty() || !dropped.items().isEmpty());
    const QStringList dropNames = dropped.items();
    const QStringList dropPaths = dropped.items(SendQueueModel::PathRole);

    Sending s;
    s.setState(connected, receiving);
    s.window->show();
    s.window->activateWindow();
    // Ctrl+V and the context menu need the window to be active.
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    // Each way reads its own source. The files entry reads `chosen`, the folder entry reads the
    // chooser result (the first path), and Ctrl+V and the paste entry read the clipboard.
    s.chosen = paths;
    s.fx.chooserResult = paths.value(0);
    // The clipboard takes ownership of the mime data, so it is created with new and never deleted
    // here.
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    QGuiApplication::clipboard()->setMimeData(mime);

    ui::SendActions &actions = s.window->sendActions();
    if (way == QLatin1String("Ctrl+V")) {
        QTest::keyClick(s.window.get(), Qt::Key_V, Qt::ControlModifier);
    } else {
        QAction *entry = way == QLatin1String("files entry")    ? actions.sendFilesAction()
            : way == QLatin1String("folder entry")             ? actions.sendFolderAction()
                                                                : actions.pasteAction();
        const QPoint pos(170, 120);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, s.window->mapToGlobal(pos));
        QApplication::sendEvent(s.window.get(), &event);
        QTRY_VERIFY(actions.menu()->isVisible());
        // Clicks the centre of the chosen entry in the open menu.
        QTest::mouseClick(actions.menu(), Qt::LeftButton, Qt::NoModifier,
                          actions.menu()->actionGeometry(entry).center());
    }
    // Read at once without waiting, so the test relies on the menu action or key press queueing
    // its items before it returns.
    const QStringList names = s.items();

    QCOMPARE(s.fx.messages, dropped.fx.messages);
    QCOMPARE(names, dropNames);
    QCOMPARE(s.items(SendQueueModel::PathRole), dropPaths);
    if (message.isEmpty()) {
        QVERIFY(!names.isEmpty());
        QVERIFY2(s.fx.messages.isEmpty(), qPrintable(s.fx.messages.join(QLatin1Char('|'))));
        // A picked file is one entry under its own name and full path.
        for (const QString &item : picked) {
            // Folders are skipped because their contents appear under other names.
            if (!QFileInfo(files.filePath(item)).isFile())
                continue;
            QCOMPARE(names.count(item), 1);
            QCOMPARE(s.items(SendQueueModel::PathRole).count(files.filePath(item)), 1);
        }
    } else {
        QCOMPARE(s.fx.messages, QStringList{message});
        QVERIFY(names.isEmpty());
    }
    // The folder entry asks the chooser exactly once, with the server window as the owner.
    if (way == QLatin1String("folder entry")) {
        QCOMPARE(s.fx.chooserCalls.size(), 1);
        QCOMPARE(s.fx.chooserCalls.first().owner, s.window.get());
    }
}

// Clicking 按钮1 takes the chooser result as the save folder. After that, both the menu action and
// the notification's request must open that same folder, once each, without any message.
void TestServerSending::openSaveDirectory()
{
    Sending s;
    const QString folder = s.fx.saveFolder();
    s.fx.chooserResult = folder;
    QTest::mouseClick(servertest::unit<ui::Button>(s.window.get(), "按钮1"), Qt::LeftButton);

    s.window->sendActions().openSaveDirectoryAction()->trigger();
    Q_EMIT s.window->desktopFeedback().openSaveDirectoryRequested();
    QCOMPARE(s.openedFolders, (QStringList{folder, folder}));
    QVERIFY(s.fx.messages.isEmpty());
}

QTEST_MAIN(TestServerSending)
#include "tst_server_sending.moc"
