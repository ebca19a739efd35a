// Hostile file names sent to the real server window over a socket: whatever
// the name, nothing is written outside the save directory and nothing that
// was inside it is destroyed; the server goes on receiving afterwards.

#include <QtTest>

#include <QSignalSpy>
#include <QUuid>

#include "FileReceiver.h"
#include "IntegrationSupport.h"

using namespace integration;

namespace {

// Placeholders in the names: ESCAPE becomes a name nobody else uses, ABS the
// absolute path of the folder that holds the save directory.
const QByteArray Escape = QByteArrayLiteral("ESCAPE");
const QByteArray Abs = QByteArrayLiteral("ABS");

// What lies outside "save/" under root.
Tree outsideSave(const QString &root)
{
    Tree tree = snapshot(root);
    for (auto it = tree.begin(); it != tree.end();) {
        if (it.key().startsWith(QLatin1String("save/")))
            it = tree.erase(it);
        else
            ++it;
    }
    return tree;
}

} // namespace

class TestHostileNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hostileName_data();
    void hostileName();
};

void TestHostileNames::hostileName_data()
{
    QTest::addColumn<QByteArray>("name");     // GBK bytes after the name marker
    QTest::addColumn<QString>("expected");    // where it may land inside the save directory; "": refused

    const QString refused;
    QTest::newRow("..") << QByteArray("..") << refused;
    QTest::newRow(".") << QByteArray(".") << refused;
    QTest::newRow("empty") << QByteArray() << refused;
    QTest::newRow("../x") << QByteArray("../ESCAPE") << refused;
    QTest::newRow("..\\x") << QByteArray("..\\ESCAPE") << refused;
    QTest::newRow("../../x") << QByteArray("../../ESCAPE") << refused;
    QTest::newRow("a\\..\\..\\x") << QByteArray("a\\..\\..\\ESCAPE") << refused;
    QTest::newRow("existing folder, then up") << QByteArray("existingdir/../../ESCAPE") << refused;
    QTest::newRow("absolute path") << QByteArray("ABS/outside/ESCAPE") << refused;
    QTest::newRow("drive") << QByteArray("C:\\ESCAPE") << refused;
    QTest::newRow("network path") << QByteArray("\\\\server\\share\\ESCAPE") << refused;
    QTest::newRow("control character") << QByteArray("x\x01y") << refused;
    QTest::newRow("tab and line ends") << QByteArray("x\ty\r\n") << refused;
    QTest::newRow("terminal escape") << QByteArray("\x1b[2Jx") << refused;
    QTest::newRow("invalid GBK pair") << QByteArray("\x81\x20x") << refused;
    QTest::newRow("invalid GBK lead bytes") << QByteArray("\xff\xfe") << refused;
    QTest::newRow("lone GBK lead byte at the end") << QByteArray("name\x81") << refused;
    QTest::newRow("5000-byte name") << QByteArray(5000, 'a') << refused;
    QTest::newRow("5000-byte path") << (QByteArray(199, 'd') + '\\').repeated(25).chopped(1) + 'x'
                                    << refused;
    QTest::newRow("existing folder") << QByteArray("existingdir") << refused;
    QTest::newRow("through an existing file") << QByteArray("keep.txt\\x") << refused;
    QTest::newRow("trailing separator") << QByteArray("sub/") << refused;
    QTest::newRow("through a link to outside") << QByteArray("outlink\\ESCAPE") << refused;
    // Names that are odd but stay inside.
    QTest::newRow("temporary file's pattern") << QByteArray(".zelvo-part-XXXXXX")
                                              << QStringLiteral(".zelvo-part-XXXXXX");
    QTest::newRow("a link to a file outside") << QByteArray("filelink") << QStringLiteral("filelink");
    QTest::newRow("zero byte cuts the name") << QByteArray("x\0../../ESCAPE", 14) << QStringLiteral("x");
    QTest::newRow("sub-folder") << QByteArray("sub\\inner.txt") << QStringLiteral("sub/inner.txt");
    QTest::newRow("GBK name") << QByteArray("\xb1\xa8\xb8\xe6.doc") << QStringLiteral("报告.doc");
    QTest::newRow("three dots") << QByteArray("...") << QStringLiteral("...");
}

void TestHostileNames::hostileName()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, expected);

    ServerSide server;
    const QString root = server.path();
    const QString save = server.save();
    QVERIFY(writeFile(root + "/outside/secret.txt", "outside the save directory"));
    QVERIFY(writeFile(save + "/keep.txt", "kept"));
    QVERIFY(writeFile(save + "/existingdir/inner.txt", "inner"));
    QVERIFY(QFile::link(root + "/outside", save + "/outlink"));
    QVERIFY(QFile::link(root + "/outside/secret.txt", save + "/filelink"));

    const QByteArray token = "zelvo-escape-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    name.replace(Escape, token);
    name.replace(Abs, QFile::encodeName(root));
    const Tree outsideBefore = outsideSave(root);
    const Tree saveBefore = snapshot(save);
    const QByteArray content = mixedContent(20000, 41);

    QSignalSpy failures(&server.window->session(), &zelvo::TransferSession::problem);
    RawClient peer;
    QVERIFY(peer.enter(*server.window));
    QVERIFY(peer.send(nameMessage(name)));
    QVERIFY(peer.send(sizeMessage(content.size())));
    QVERIFY(peer.send(content));
    QVERIFY(peer.send(endMessage()));

    // Nothing new or changed outside the save directory, up to two levels
    // above it.
    QCOMPARE(outsideSave(root), outsideBefore);
    const QDir parent = QFileInfo(root).dir();
    QVERIFY(!QFileInfo::exists(parent.filePath(QString::fromLatin1(token))));
    QVERIFY(!QFileInfo::exists(QFileInfo(parent.absolutePath()).dir().filePath(QString::fromLatin1(token))));

    // Everything that was inside is still there as it was, except the one
    // entry the file may replace.
    const Tree saveAfter = snapshot(save);
    for (auto it = saveBefore.cbegin(); it != saveBefore.cend(); ++it) {
        if (!expected.isEmpty() && it.key().startsWith(expected))
            continue;
        QVERIFY2(saveAfter.value(it.key()) == it.value(), qPrintable(it.key()));
    }
    QStringList leftOver = partFiles(save);
    leftOver.removeAll(expected); // a file that was sent under such a name
    QCOMPARE(leftOver, QStringList());

    if (expected.isEmpty()) {
        QVERIFY(!failures.isEmpty());
        QVERIFY(!reportedProblem(server.window.get()).isEmpty());
        QVERIFY2(!saveAfter.values().contains(sha256(content)), "refused content was written");
    } else {
        QVERIFY(!QFileInfo(save + "/" + expected).isSymLink());
        QCOMPARE(readFile(save + "/" + expected), content);
    }

    // The server goes on receiving.
    QVERIFY(!server.window->session().isReceiving());
    QVERIFY(peer.send(nameMessage("ok.txt")));
    QVERIFY(peer.send(sizeMessage(2)));
    QVERIFY(peer.send("ok"));
    QVERIFY(peer.send(endMessage()));
    QCOMPARE(readFile(save + "/ok.txt"), QByteArray("ok"));
}

QTEST_MAIN(TestHostileNames)
#include "tst_integration_names.moc"
