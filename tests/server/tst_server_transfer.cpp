// Drops, sending to the newest client and receiving, over real connections
// on 127.0.0.1 with raw clients that play the other end byte by byte.

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include "IniFile.h"
#include "ServerTestSupport.h"
#include "ListRows.h"
#include "SendQueueModel.h"
#include "Units.h"

using namespace zelvo;
using servertest::RawClient;
using servertest::unit;

namespace {

const QByteArray NameMarker("wjm12345");
const QByteArray SizeMarker("sjcd12345");
const QByteArray EndMarker("fswb12345");

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QByteArray patterned(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Everything the server puts on the wire for one file.
QByteArray wireFor(const QByteArray &name, const QByteArray &content)
{
    return NameMarker + name + SizeMarker + QByteArray::number(content.size()) + content + EndMarker;
}

QStringList listItems(ui::ListBox *list, int role = Qt::DisplayRole)
{
    return test::listRows(list, role);
}

} // namespace

class TestServerTransfer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drops_data();
    void drops();
    void realDropEvent();
    void dropsDuringSendQueueBehind();
    void newClientGetsTheNextFile();
    void clientLeavesDuringReceive();
    void markerInsideContent_data();
    void markerInsideContent();
    void receivedFileGoesIntoSaveDirectory_data();
    void receivedFileGoesIntoSaveDirectory();

private:
    enum Change { SameClient, AnotherEntered, AnnouncerLeft };

    // A small tree to drop from: two files, a folder with a sub-folder and
    // an empty folder.
    static QString makeSourceTree(const servertest::ServerFixture &fx)
    {
        const QString src = fx.dir.path() + QStringLiteral("/src/");
        writeFile(src + "a.txt", "0123456789");
        writeFile(src + "b.txt", "b");
        writeFile(src + "photos/2024/x.jpg", "x");
        writeFile(src + "photos/y.jpg", "y");
        QDir().mkpath(src + "empty");
        return src;
    }
    static void drop(ServerWindow &w, const QStringList &paths)
    {
        Q_EMIT unit<ui::DropTarget>(&w, "拖放对象1")->filesDropped(paths);
    }
};

void TestServerTransfer::drops_data()
{
    QTest::addColumn<bool>("connect");
    QTest::addColumn<bool>("receiving");
    QTest::addColumn<QStringList>("items");   // relative to the source tree
    QTest::addColumn<QStringList>("names");   // name list afterwards
    QTest::addColumn<QStringList>("paths");   // path list afterwards, relative
    QTest::addColumn<QString>("message");     // "": none, "*": any text

    const QStringList none;
    QTest::newRow("not connected") << false << false << QStringList{"a.txt"} << none << none
                                   << QStringLiteral("未连接客户端");
    QTest::newRow("receiving") << true << true << QStringList{"a.txt"} << none << none
                               << QStringLiteral("请等待文件接收完毕再操作");
    QTest::newRow("idle, one file") << true << false << QStringList{"a.txt"} << QStringList{"a.txt"}
                                    << QStringList{"a.txt"} << QString();
    QTest::newRow("several items at once") << true << false << QStringList{"b.txt", "a.txt"}
                                           << QStringList{"b.txt", "a.txt"} << QStringList{"b.txt", "a.txt"}
                                           << QString();
    QTest::newRow("folder with sub-folders")
        << true << false << QStringList{"photos"} << QStringList{"photos\\2024\\x.jpg", "photos\\y.jpg"}
        << QStringList{"photos/2024/x.jpg", "photos/y.jpg"} << QString();
    QTest::newRow("empty folder") << true << false << QStringList{"empty"} << none << none << QStringLiteral("*");
    QTest::newRow("file and empty folder") << true << false << QStringList{"a.txt", "empty"}
                                           << QStringList{"a.txt"} << QStringList{"a.txt"} << QStringLiteral("*");
}

void TestServerTransfer::drops()
{
    QFETCH(bool, connect);
    QFETCH(bool, receiving);
    QFETCH(QStringList, items);
    QFETCH(QStringList, names);
    QFETCH(QStringList, paths);
    QFETCH(QString, message);

    servertest::ServerFixture fx;
    const QString src = makeSourceTree(fx);
    auto w = fx.startedWindow();
    RawClient client;
    if (connect)
        QVERIFY(client.enter(*w));
    if (receiving) {
        // A name lasts until its size message.
        client.send(NameMarker + "incoming.txt");
        client.send(SizeMarker + "100");
        QTRY_VERIFY(w->session().isReceiving());
    }

    QStringList full;
    for (const QString &item : items)
        full.append(src + item);
    drop(*w, full);

    auto *nameList = unit<ui::ListBox>(w.get(), "列表框1");
    QCOMPARE(listItems(nameList), names);
    QStringList expectedPaths;
    for (const QString &p : paths)
        expectedPaths.append(src + p);
    QCOMPARE(listItems(nameList, SendQueueModel::PathRole), expectedPaths);
    QCOMPARE(w->session().isQueueActive(), !names.isEmpty());
    QCOMPARE(w->session().queue().name(w->session().queue().count() - 1), names.isEmpty() ? QString() : names.last());

    if (message.isEmpty())
        QVERIFY2(fx.messages.isEmpty(), qPrintable(fx.messages.join('|')));
    else if (message == QStringLiteral("*"))
        QCOMPARE(fx.messages.size(), 1);
    else
        QCOMPARE(fx.messages, QStringList{message});
}

void TestServerTransfer::realDropEvent()
{
    servertest::ServerFixture fx;
    const QString src = makeSourceTree(fx);
    auto w = fx.startedWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    RawClient client;
    QVERIFY(client.enter(*w));

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(src + "a.txt"), QUrl::fromLocalFile(src + "photos")});
    const QPoint at(170, 120);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &enter);
    QDropEvent dropEvent(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &dropEvent);

    // The drop target hands the paths over from the event loop.
    QTRY_COMPARE(listItems(unit<ui::ListBox>(w.get(), "列表框1")),
                 (QStringList{"a.txt", "photos\\2024\\x.jpg", "photos\\y.jpg"}));
    QVERIFY(w->session().isQueueActive());
}

void TestServerTransfer::dropsDuringSendQueueBehind()
{
    servertest::ServerFixture fx;
    const QString src = makeSourceTree(fx);
    const QByteArray big = patterned(250000);
    QVERIFY(writeFile(src + "big.bin", big));
    auto w = fx.startedWindow();
    RawClient client;
    QVERIFY(client.enter(*w));
    auto *browse = unit<ui::Button>(w.get(), "按钮1");
    auto *transferLabel = unit<ui::TransparentLabel>(w.get(), "透明标签2");

    drop(*w, {src + "big.bin"});
    QTRY_VERIFY(client.received.size() > NameMarker.size() + 7);
    QVERIFY(!browse->isEnabled());
    QCOMPARE(transferLabel->caption(), QStringLiteral("正在发送文件：\r\nbig.bin"));

    // Dropped while big.bin streams: queued behind it, one drop at a time.
    drop(*w, {src + "a.txt"});
    drop(*w, {src + "b.txt"});
    QCOMPARE(listItems(unit<ui::ListBox>(w.get(), "列表框1")), (QStringList{"big.bin", "a.txt", "b.txt"}));
    QVERIFY(fx.messages.isEmpty());

    const QByteArray expected = wireFor("big.bin", big) + wireFor("a.txt", "0123456789") + wireFor("b.txt", "b");
    QTRY_COMPARE_WITH_TIMEOUT(client.received.size(), expected.size(), 20000);
    QCOMPARE(client.received, expected);
    // The run ends when the queue tick finds the queue empty.
    QTRY_VERIFY(!w->session().isQueueActive());
    QVERIFY(browse->isEnabled());
    QCOMPARE(transferLabel->caption(), QString());
    QCOMPARE(listItems(unit<ui::ListBox>(w.get(), "列表框1")), QStringList());
}

// A client that enters while a file streams to another one gets the next
// file: the first client gets the whole file, end message included.
void TestServerTransfer::newClientGetsTheNextFile()
{
    servertest::ServerFixture fx;
    const QString src = makeSourceTree(fx);
    const QByteArray content = patterned(5 * 102400);
    QVERIFY(writeFile(src + "stream.bin", content));
    auto w = fx.startedWindow();
    RawClient first, second;
    QVERIFY(first.enter(*w));

    drop(*w, {src + "stream.bin"});
    drop(*w, {src + "a.txt"});
    const QByteArray head = NameMarker + "stream.bin" + SizeMarker + QByteArray::number(content.size());
    // Once the first chunk reached the first client, the second one enters.
    QTRY_VERIFY_WITH_TIMEOUT(first.received.size() >= head.size() + 102400, 10000);
    QVERIFY(second.enter(*w));

    const QByteArray next = wireFor("a.txt", "0123456789");
    QTRY_COMPARE_WITH_TIMEOUT(second.received.size(), next.size(), 15000);
    QCOMPARE(second.received, next);
    QTRY_VERIFY(!w->session().isQueueActive());
    QCOMPARE(first.received, wireFor("stream.bin", content));
}

void TestServerTransfer::clientLeavesDuringReceive()
{
    servertest::ServerFixture fx;
    const QString src = makeSourceTree(fx);
    QVERIFY(settings::IniFile(fx.settingsFile()).write("2", "2", fx.saveFolder()));
    auto w = fx.startedWindow();
    auto *browse = unit<ui::Button>(w.get(), "按钮1");
    auto *transferLabel = unit<ui::TransparentLabel>(w.get(), "透明标签2");
    auto *nameList = unit<ui::ListBox>(w.get(), "列表框1");

    RawClient leaver;
    QVERIFY(leaver.enter(*w));
    // A name lasts until its size message.
    leaver.send(NameMarker + "a.txt");
    leaver.send(SizeMarker + "10");
    QTRY_VERIFY(w->session().isReceiving());
    QTRY_COMPARE(w->session().expectedSize(), qint64(10));
    leaver.send("01234");
    QTRY_COMPARE(unit<ui::ProgressBar>(w.get(), "进度条1")->position(), 50);
    QVERIFY(leaver.leave(*w));

    // The file can no longer end: it is given up and said so, the button
    // is free, nothing is written.
    QVERIFY(!w->session().isReceiving());
    QCOMPARE(transferLabel->caption(), QStringLiteral("连接已断开，未收完的文件已丢弃：a.txt"));
    QVERIFY(browse->isEnabled());
    drop(*w, {src + "b.txt"});
    QCOMPARE(fx.messages.takeLast(), QStringLiteral("未连接客户端"));
    QCOMPARE(QDir(fx.saveFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());

    RawClient next;
    QVERIFY(next.enter(*w));
    QCOMPARE(listItems(nameList), QStringList());

    // The new client's file comes whole.
    next.send(NameMarker + "c.txt");
    next.send(SizeMarker + "3");
    QTRY_COMPARE(w->session().receiveName(), QStringLiteral("c.txt"));
    QTRY_COMPARE(w->session().expectedSize(), qint64(3));
    next.send("xyz");
    QTRY_COMPARE(unit<ui::ProgressBar>(w.get(), "进度条1")->position(), 100);
    next.send(EndMarker);
    QTRY_VERIFY(!w->session().isReceiving());
    QTRY_VERIFY(QFile::exists(fx.saveFolder() + "c.txt"));

    QFile written(fx.saveFolder() + "c.txt");
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("xyz"));
    QVERIFY(!QFile::exists(fx.saveFolder() + "a.txt"));
    QVERIFY(browse->isEnabled());
    // The report of the given-up file stays on show its 10 s.
    QCOMPARE(transferLabel->caption(), QStringLiteral("连接已断开，未收完的文件已丢弃：a.txt"));

    drop(*w, {src + "b.txt"});
    QCOMPARE(listItems(nameList), QStringList{"b.txt"});
    QVERIFY(fx.messages.isEmpty());
}

void TestServerTransfer::markerInsideContent_data()
{
    QTest::addColumn<int>("change"); // what happened since the file was announced
    QTest::newRow("same client: content") << int(SameClient);
    QTest::newRow("another client: its own file") << int(AnotherEntered);
    QTest::newRow("announcing client left: a new file") << int(AnnouncerLeft);
}

// An arrival that starts with the name marker while a file's announced
// content is still coming: on the connection that announced the file it is
// content (a sender keeps no message inside a file); from another client
// it starts that client's own file, and the first one goes on or, when its
// client leaves, is given up.
void TestServerTransfer::markerInsideContent()
{
    QFETCH(int, change);
    servertest::ServerFixture fx;
    QVERIFY(settings::IniFile(fx.settingsFile()).write("2", "2", fx.saveFolder()));
    auto w = fx.startedWindow();
    auto *bar = unit<ui::ProgressBar>(w.get(), "进度条1");

    // With AnnouncerLeft, `older` is connected first and stays; the file is
    // announced by `announcer`, which then leaves.
    RawClient older, announcer, other;
    if (change == AnnouncerLeft)
        QVERIFY(older.enter(*w));
    QVERIFY(announcer.enter(*w));
    // A name lasts until its size message.
    announcer.send(NameMarker + "a.bin");
    announcer.send(SizeMarker + "30");
    QTRY_VERIFY(w->session().isReceiving());
    QTRY_COMPARE(w->session().expectedSize(), qint64(30));
    announcer.send("0123456789");
    QTRY_COMPARE(bar->position(), 33);

    RawClient *next = &announcer;
    if (change == AnotherEntered) {
        QVERIFY(other.enter(*w)); // the announcing client stays connected
        next = &other;
    } else if (change == AnnouncerLeft) {
        QVERIFY(announcer.leave(*w));
        next = &older;
    }
    next->send(NameMarker + "b.bin");
    if (change == SameClient) {
        QTRY_COMPARE(bar->position(), 76);
        next->send("1234567");
    } else {
        next->send(SizeMarker + "3");
        QTRY_COMPARE(w->session().receiveName(), QStringLiteral("b.bin"));
        QTRY_COMPARE(w->session().expectedSize(), qint64(3));
        next->send("xyz");
    }
    QTRY_COMPARE(bar->position(), 100);
    next->send(EndMarker);
    const QString save = fx.saveFolder();
    const QString name = change == SameClient ? QStringLiteral("a.bin") : QStringLiteral("b.bin");
    QTRY_VERIFY(QFile::exists(save + name));
    if (change == AnotherEntered) {
        QVERIFY(w->session().isReceiving()); // a.bin still comes from its client
        QVERIFY(announcer.leave(*w));
    }
    QTRY_VERIFY(!w->session().isReceiving());
    QCOMPARE(QDir(save).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    QFile written(save + name);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(),
             change == SameClient ? QByteArray("0123456789wjm12345b.bin1234567") : QByteArray("xyz"));
}

void TestServerTransfer::receivedFileGoesIntoSaveDirectory_data()
{
    QTest::addColumn<bool>("finalSlash");
    QTest::newRow("save directory ends in /") << true;
    QTest::newRow("save directory written without final /") << false;
}

void TestServerTransfer::receivedFileGoesIntoSaveDirectory()
{
    QFETCH(bool, finalSlash);
    servertest::ServerFixture fx;
    QString dir = fx.saveFolder();
    if (!finalSlash)
        dir.chop(1);
    QVERIFY(settings::IniFile(fx.settingsFile()).write("2", "2", dir));
    auto w = fx.startedWindow();
    QCOMPARE(unit<ui::EditBox>(w.get(), "编辑框1")->text(), dir);

    RawClient client;
    QVERIFY(client.enter(*w));
    const QByteArray content = patterned(3000);
    // A name lasts until its size message.
    client.send(NameMarker + "r.bin");
    client.send(SizeMarker + QByteArray::number(content.size()));
    QTRY_VERIFY(w->session().isReceiving());
    QTRY_COMPARE(w->session().expectedSize(), qint64(content.size()));
    client.send(content);
    QTRY_COMPARE(unit<ui::ProgressBar>(w.get(), "进度条1")->position(), 100);
    client.send(EndMarker);
    QTRY_VERIFY(!w->session().isReceiving());
    QTRY_VERIFY(QFile::exists(fx.saveFolder() + "r.bin"));

    QFile written(fx.saveFolder() + "r.bin");
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), content);
    // Never beside the folder under a name glued to the folder's.
    QVERIFY(!QFile::exists(fx.dir.path() + "/saver.bin"));
}

QTEST_MAIN(TestServerTransfer)
#include "tst_server_transfer.moc"
