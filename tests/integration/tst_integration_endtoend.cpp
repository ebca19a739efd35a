// Both programs in one process, joined over 127.0.0.1: files and folders
// dropped on both main windows at once travel at the default pace and land
// byte for byte in the other program's save directory.

#include <QtTest>

#include "IntegrationSupport.h"

using namespace integration;

class TestEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dropsOnBothWindowsAtOnce();
    void contentThatLooksLikeMessages_data();
    void contentThatLooksLikeMessages();
};

// A joined pair: the server window and a client window connected to it.
struct Pair {
    Pair() : client(server.port())
    {
        client.connectToServer();
    }
    bool joined() const { return server.window->session().isConnected() && client.window->session().isConnected(); }

    ServerSide server;
    ClientSide client;
};

void TestEndToEnd::dropsOnBothWindowsAtOnce()
{
    Pair pair;
    QTRY_VERIFY_WITH_TIMEOUT(pair.joined(), StepTimeoutMs);

    // Client side: two loose files and a folder with sub-folders, one of
    // them an empty file, dropped together.
    const QString c = pair.client.src();
    QVERIFY(writeFile(c + "/a.bin", mixedContent(4 * 1024, 1)));
    QVERIFY(writeFile(c + "/large.bin", mixedContent(300 * 1024, 2)));
    QVERIFY(writeFile(c + "/tree/x.txt", "x\r\ny\n"));
    QVERIFY(writeFile(c + "/tree/sub/y.bin", mixedContent(ChunkSize, 3)));
    QVERIFY(writeFile(c + "/tree/sub/deeper/empty.dat", QByteArray()));
    // Server side: a GBK name, a folder, a file one byte over a chunk.
    const QString s = pair.server.src();
    QVERIFY(writeFile(s + QStringLiteral("/报告.doc"), mixedContent(20 * 1024, 4)));
    QVERIFY(writeFile(s + "/over.bin", mixedContent(ChunkSize + 1, 5)));
    QVERIFY(writeFile(s + QStringLiteral("/数据/2024/z.bin"), mixedContent(150000, 6)));
    QVERIFY(writeFile(s + QStringLiteral("/数据/readme"), "readme"));

    // The windows here speak the legacy wire only: the folders' files
    // arrive flat, each under its own name (none repeats within a drop).
    const auto flat = [](const Tree &tree) {
        Tree files;
        for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
            if (!it.key().endsWith(QLatin1Char('/')))
                files.insert(it.key().section(QLatin1Char('/'), -1), it.value());
        }
        return files;
    };
    const Tree fromClient = flat(snapshot(c));
    const Tree fromServer = flat(snapshot(s));

    // Both drops before either program has handled an arrival: each side
    // starts its queue run while the other does the same.
    dropFiles(pair.client.window.get(), {c + "/a.bin", c + "/tree", c + "/large.bin"});
    dropFiles(pair.server.window.get(), {s + QStringLiteral("/数据"), s + QStringLiteral("/报告.doc"), s + "/over.bin"});
    QTRY_VERIFY_WITH_TIMEOUT(pair.server.window->session().isQueueActive() && pair.client.window->session().isQueueActive(),
                             StepTimeoutMs);

    QTRY_VERIFY_WITH_TIMEOUT(snapshot(pair.server.save()) == fromClient && snapshot(pair.client.save()) == fromServer,
                             120000);
    QCOMPARE(snapshot(pair.server.save()), fromClient);
    QCOMPARE(snapshot(pair.client.save()), fromServer);

    // Both runs end on their own; nothing was refused or reported.
    QTRY_VERIFY_WITH_TIMEOUT(!pair.server.window->session().isQueueActive() && !pair.client.window->session().isQueueActive(),
                             StepTimeoutMs);
    QVERIFY(!pair.server.window->session().isReceiving());
    QVERIFY(!pair.client.window->session().isReceiving());
    QCOMPARE(pair.server.messages, QStringList());
    QCOMPARE(pair.client.messages, QStringList());
    // The one word each side says on its drop (its folders were not kept)
    // is shown for a while; nothing else is.
    const QString folderNotice = QStringLiteral("文件夹未保留：文件夹中的文件以各自的文件名发送，重名的加了编号");
    for (const QString &shown : {reportedProblem(pair.server.window.get()), reportedProblem(pair.client.window.get())})
        QVERIFY2(shown.isEmpty() || shown == folderNotice, qPrintable(shown));
}

void TestEndToEnd::contentThatLooksLikeMessages_data()
{
    // Files whose content puts a marker at the start of a data chunk: the
    // first chunk of a file always comes as an arrival of its own.
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qsizetype>("offset"); // where the marker sits in the file
    QTest::newRow("name marker at the start") << QByteArrayLiteral("wjm12345note.txt") << qsizetype(0);
    QTest::newRow("size marker at the start") << QByteArrayLiteral("sjcd12345") << qsizetype(0);
    QTest::newRow("end marker and a zero at the start") << QByteArray("fswb12345\0tail", 14) << qsizetype(0);
    QTest::newRow("name marker at the second chunk") << QByteArray("wjm12345\0", 9) << ChunkSize;
}

void TestEndToEnd::contentThatLooksLikeMessages()
{
    QFETCH(QByteArray, head);
    QFETCH(qsizetype, offset);

    Pair pair;
    QTRY_VERIFY_WITH_TIMEOUT(pair.joined(), StepTimeoutMs);
    QByteArray content = mixedContent(offset + 5000, 7);
    content.replace(offset, head.size(), head);
    const QString path = pair.client.src() + "/looks-like-messages.bin";
    QVERIFY(writeFile(path, content));

    dropFiles(pair.client.window.get(), {path});
    QTRY_VERIFY_WITH_TIMEOUT(pair.client.window->session().isQueueActive(), StepTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!pair.client.window->session().isQueueActive(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!pair.server.window->session().isReceiving(), StepTimeoutMs);

    QCOMPARE(snapshot(pair.server.save()).keys(), QStringList{"looks-like-messages.bin"});
    QCOMPARE(readFile(pair.server.save() + "/looks-like-messages.bin"), content);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_integration_endtoend.moc"
