// Sending without dragging: the files a clipboard names, the window's
// context menu, and opening the save directory.  What the entries send is
// checked against drops in the windows' own tests.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

#include "FakeTickTimer.h"
#include "ProgressMonitor.h"
#include "SendActions.h"
#include "TransferSession.h"
#include "TransferSessionView.h"
#include "Units.h"
#include "VirtualClock.h"

using namespace zelvo;
using namespace zelvo::ui;
using zelvo::test::FakeTickTimer;
using zelvo::test::VirtualClock;

namespace {

// A window with a session view and the send actions, the dialogs and the
// file manager replaced by recorders.
struct Harness {
    // The clock that both fake timers, the session and the monitor take by reference; members are
    // built in declaration order, so it and the two timers must stay above the session and the
    // monitor that use them.
    VirtualClock clock;
    FakeTickTimer queueTimer { clock };
    FakeTickTimer chunkTimer { clock };
    TransferSession session { clock, queueTimer, chunkTimer };
    ProgressMonitor monitor { session, clock };
    // Every unit below is made with the window, or with the group box, as its parent, so the
    // window deletes them. The first string of each is the name that contextMenu's rows find it by
    // with findChild.
    Window window { QStringLiteral("窗口"), 339, 289, Window::Frame::FixedWithClose };
    TransparentLabel *label = new TransparentLabel(QStringLiteral("标签"), &window, QRect(8, 8, 200, 24),
                                                   QStringLiteral("标签"));
    GroupBox *box = new GroupBox(QStringLiteral("分组框"), &window, QRect(8, 40, 320, 80), QStringLiteral("进度"));
    EditBox *edit = new EditBox(QStringLiteral("编辑框"), &window, QRect(8, 130, 200, 24), QString(), 0);
    // The bar's parent is the group box, not the window.
    ProgressBar *bar = new ProgressBar(QStringLiteral("进度条"), box, QRect(8, 16, 300, 16));
    ListBox *names = new ListBox(QStringLiteral("列表框1"), &window, QRect(8, 160, 320, 60), 0);
    // Held by pointer so the destructor can choose when the view goes.
    std::unique_ptr<TransferSessionView> view;
    // Not owned here: it is made with the window as parent, so the window deletes it.
    SendActions *actions = nullptr;

    // Read through a lambda each time the actions ask, so a test may set it after construction, as
    // openSaveDirectory does.
    QString saveDirectory;
    // Collects both the view's messages and the desktop message boxes, in the order they come.
    QStringList messages;
    QStringList opened;
    // What the recorded openFolder reports back, so a test can act as if no file manager could
    // open the folder.
    bool openWorks = true;

    Harness()
    {
        TransferSessionView::Units units;
        units.statusLabel = label;
        units.progressBar = bar;
        units.progressBox = box;
        units.nameList = names;
        // The last argument is the view's message sink; it only appends to messages.
        view = std::make_unique<TransferSessionView>(
            session, monitor, units, TransferSessionView::Texts { QStringLiteral("无连接"), QStringLiteral("请等待") },
            [this](const QString &text) { messages << text; });
        // Both choosers return empty, as if cancelled. openFolder records each folder it is given
        // and returns openWorks.
        Desktop desktop;
        desktop.chooseFiles = [](QWidget *, const QString &) { return QStringList(); };
        desktop.chooseFolder = [](QWidget *, const QString &) { return QString(); };
        desktop.openFolder = [this](const QString &folder) {
            opened << folder;
            return openWorks;
        };
        desktop.messageBox = [this](const QString &text) { messages << text; };
        actions = new SendActions(&window, *view, [this] { return saveDirectory; }, desktop);
    }
    // The body runs before any member is destroyed. Member order alone would destroy messages
    // before the view, although the view's callback appends to it; resetting here ends the view
    // first.
    ~Harness() { view.reset(); }
};

// Builds MIME data holding only the formats that were given non-empty. The caller owns the result:
// clipboardPaths wraps it in a unique_ptr, and contextMenu hands it to the clipboard.
QMimeData *mimeWith(const QList<QUrl> &urls, const QByteArray &gnome, const QString &text)
{
    auto *mime = new QMimeData;
    if (!urls.isEmpty())
        mime->setUrls(urls);
    // The GNOME file manager's clipboard format: a first line of copy or cut, then one URL per
    // line.
    if (!gnome.isEmpty())
        mime->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    if (!text.isEmpty())
        mime->setText(text);
    return mime;
}

// A right click on unit, as the desktop reports it.
void rightClick(QWidget *unit)
{
    // The centre in the unit's own coordinates; the event also carries it mapped to the screen.
    // sendEvent delivers the event before returning.
    const QPoint pos = unit->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, unit->mapToGlobal(pos));
    QApplication::sendEvent(unit, &event);
}

} // namespace

class SendingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clipboardPaths_data();
    void clipboardPaths();
    void contextMenu_data();
    void contextMenu();
    void openSaveDirectory_data();
    void openSaveDirectory();
};

// Each row gives the URL list, the GNOME list and the text to put in the MIME data, and the paths
// clipboardPaths must return from it.
void SendingTest::clipboardPaths_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QByteArray>("gnome");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("paths");

    const QList<QUrl> none;
    QTest::newRow("one file") << QList<QUrl> { QUrl::fromLocalFile(QStringLiteral("/home/u/报告 1.doc")) }
                              << QByteArray() << QString() << QStringList { QStringLiteral("/home/u/报告 1.doc") };
    // Non-file URLs are dropped and the order is kept: /r/b, https, /r/a gives /r/b, /r/a.
    QTest::newRow("several in order, web addresses left out")
        << QList<QUrl> { QUrl::fromLocalFile(QStringLiteral("/r/b")), QUrl(QStringLiteral("https://example.org/a")),
                         QUrl::fromLocalFile(QStringLiteral("/r/a")) }
        << QByteArray() << QString() << QStringList { QStringLiteral("/r/b"), QStringLiteral("/r/a") };
    QTest::newRow("folder named with a slash")
        << QList<QUrl> { QUrl(QStringLiteral("file:///home/u/%E7%85%A7%E7%89%87/")) } << QByteArray() << QString()
        << QStringList { QStringLiteral("/home/u/照片") };
    QTest::newRow("GNOME file manager, copied")
        << none << QByteArray("copy\nfile:///tmp/a%20b.txt\nfile:///tmp/d/") << QString()
        << QStringList { QStringLiteral("/tmp/a b.txt"), QStringLiteral("/tmp/d") };
    QTest::newRow("GNOME file manager, cut, CR LF")
        << none << QByteArray("cut\r\nfile:///tmp/x\r\n") << QString() << QStringList { QStringLiteral("/tmp/x") };
    // When both lists are present only the URL list counts, so /b from the GNOME list is not
    // returned.
    QTest::newRow("URL list before the GNOME list")
        << QList<QUrl> { QUrl::fromLocalFile(QStringLiteral("/a")) } << QByteArray("copy\nfile:///b") << QString()
        << QStringList { QStringLiteral("/a") };
    QTest::newRow("only web addresses") << QList<QUrl> { QUrl(QStringLiteral("https://example.org/a")) }
                                        << QByteArray() << QString() << QStringList();
    // Copied text is no file, even when it reads like a path.
    QTest::newRow("a path as text") << none << QByteArray() << QStringLiteral("/etc/hosts") << QStringList();
    QTest::newRow("nothing") << none << QByteArray() << QString() << QStringList();
}

void SendingTest::clipboardPaths()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QByteArray, gnome);
    QFETCH(QString, text);
    QFETCH(QStringList, paths);

    const std::unique_ptr<QMimeData> mime(mimeWith(urls, gnome, text));
    QCOMPARE(SendActions::clipboardPaths(mime.get()), paths);
    // A null MIME object gives an empty list.
    QCOMPARE(SendActions::clipboardPaths(nullptr), QStringList());
}

void SendingTest::contextMenu_data()
{
    QTest::addColumn<QString>("where"); // the unit clicked; empty: the window
    QTest::addColumn<bool>("filesCopied");

    QTest::newRow("window, files copied") << QString() << true;
    QTest::newRow("window, text copied") << QString() << false;
    QTest::newRow("label") << QStringLiteral("标签") << true;
    QTest::newRow("group box") << QStringLiteral("分组框") << false;
    QTest::newRow("list") << QStringLiteral("列表框1") << true;
}

// A right click anywhere but in an edit box opens the menu; its paste
// entry is usable only while the clipboard holds files.
void SendingTest::contextMenu()
{
    QFETCH(QString, where);
    QFETCH(bool, filesCopied);

    Harness h;
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    // Files on the clipboard should enable the menu's paste entry; an address as text should not.
    QApplication::clipboard()->setMimeData(
        filesCopied ? mimeWith({ QUrl::fromLocalFile(QStringLiteral("/tmp/a")) }, {}, {})
                    : mimeWith({}, {}, QStringLiteral("192.168.1.2")));

    QWidget *unit = where.isEmpty() ? &h.window : h.window.findChild<QWidget *>(where);
    QVERIFY(unit);
    rightClick(unit);
    // QTRY_VERIFY keeps running the event loop until the popup shows or the wait runs out.
    QMenu *menu = h.actions->menu();
    QTRY_VERIFY(menu->isVisible());
    QStringList entries;
    // Separators are skipped, so only the entries and their order are compared. Each entry is its
    // text, a tab, then its shortcut; an entry with no shortcut ends in the tab, as in "发送文件夹…\t".
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            entries << action->text() + QLatin1Char('\t') + action->shortcut().toString(QKeySequence::PortableText);
    }
    QCOMPARE(entries,
             (QStringList { QStringLiteral("发送文件…\tCtrl+O"), QStringLiteral("发送文件夹…\t"),
                            QStringLiteral("粘贴发送\tCtrl+V"), QStringLiteral("打开保存目录\t") }));
    QVERIFY(h.actions->sendFilesAction()->isEnabled());
    QCOMPARE(h.actions->pasteAction()->isEnabled(), filesCopied);
    menu->hide();
    // Closed again, the shortcut is usable whatever the clipboard holds.
    QVERIFY(h.actions->pasteAction()->isEnabled());

    // An edit box keeps its own menu.
    rightClick(h.edit);
    // The popup that opens is not the actions' menu. It is closed here so that no popup stays open
    // after the test.
    QTRY_VERIFY(QApplication::activePopupWidget());
    QVERIFY(QApplication::activePopupWidget() != menu);
    QApplication::activePopupWidget()->close();
    QVERIFY(!menu->isVisible());
}

void SendingTest::openSaveDirectory_data()
{
    // One row has a trailing slash and one has none, so both forms of the save directory are
    // tried.
    QTest::addColumn<QString>("folder"); // below a fresh folder; "" the fresh folder itself
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("openWorks");
    // The message is this start followed by the whole save directory, for example "保存目录不存在："
    // followed by dir.filePath("不在/").
    QTest::addColumn<QString>("message"); // the start of it; empty: none

    QTest::newRow("opened") << QStringLiteral("收件/") << true << true << QString();
    QTest::newRow("missing") << QStringLiteral("不在/") << false << true << QStringLiteral("保存目录不存在：");
    QTest::newRow("no file manager") << QStringLiteral("收件") << true << false << QStringLiteral("无法打开保存目录：");
}

void SendingTest::openSaveDirectory()
{
    QFETCH(QString, folder);
    QFETCH(bool, exists);
    QFETCH(bool, openWorks);
    QFETCH(QString, message);

    QTemporaryDir dir;
    Harness h;
    h.saveDirectory = dir.filePath(folder);
    if (exists)
        QVERIFY(QDir().mkpath(h.saveDirectory));
    h.openWorks = openWorks;

    // The recorders are checked right after the trigger. A missing folder is never passed to
    // openFolder, so opened stays empty for the missing row.
    h.actions->openSaveDirectoryAction()->trigger();
    QCOMPARE(h.opened, exists ? QStringList { h.saveDirectory } : QStringList());
    if (message.isEmpty()) {
        QCOMPARE(h.messages, QStringList());
    } else {
        // Exactly one message: a failure is reported once, through either sink.
        QCOMPARE(h.messages.size(), 1);
        QCOMPARE(h.messages.first(), message + h.saveDirectory);
    }
}

QTEST_MAIN(SendingTest)
#include "tst_ui_sending.moc"
