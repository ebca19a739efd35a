/*
 * Tests FileReceiver, which turns a stream of arrivals (name message, size message, content
 * chunks, end message) into files under a save directory. The receiver is built on a
 * StorageWorker, whose commits finish later and are counted by pendingCommits, and it reports
 * progress, status and problems to a view. Rig wires one receiver to its StorageWorker and to a
 * FakeView that records those calls, and gives each test a fresh <tmp>/in with <tmp>/out beside
 * it. Tests feed joined, split, oversized, short, malformed and hostile messages. They check the
 * disk through snapshot, check that no .zelvo-part-* files or open descriptors remain, and check
 * the signals and problems reported.
 */
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "FakeView.h"
#include "StorageWorker.h"
#include "FileReceiver.h"
#include "GbkCodec.h"

using namespace zelvo;
using namespace zelvo::test;

namespace {

// Deterministic bytes: byte i is (i*13 + seed) mod 256, so for i = 20 and seed 0 it is 260 mod 256
// = 4; different seeds give different content of the same size.
QByteArray pattern(qint64 size, int seed = 0)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        out[i] = char((i * 13 + seed) % 256);
    return out;
}

QByteArray nameMessage(const QString &name)
{
    // The name marker followed by the name's GBK bytes.
    return QByteArray("wjm12345") + GbkCodec::encode(name).value();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // The placeholder keeps a missing file distinct from an empty one in comparisons.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Everything below a folder: files with their content, folders, links with
// their targets.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> out;
    // Hidden and system entries are included so dot files, part files and sockets show up as
    // differences.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Keys are relative to root with '/' separators, such as "kept/full/x.txt".
        const QString key = QDir(root).relativeFilePath(info.filePath());
        // Links are checked first so a link is recorded by its target and never followed into
        // another tree.
        if (info.isSymLink())
            out.insert(key, "link:" + info.symLinkTarget().toUtf8());
        else if (info.isDir())
            out.insert(key, "dir");
        else
            out.insert(key, readAll(info.filePath()));
    }
    return out;
}

QStringList partFiles(const QString &root)
{
    QStringList out;
    // Finds leftover .zelvo-part-* files at any depth, hidden ones included.
    QDirIterator it(root, {QStringLiteral(".zelvo-part-*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(it.next());
    return out;
}

// Files this process holds open below root; a temporary file that was
// never given a name shows up here too.
int openFilesUnder(const QString &root)
{
    // Descriptor targets are resolved paths, so root is canonicalised to match; the trailing '/'
    // keeps a sibling such as ".../tmpX2" from matching ".../tmpX".
    const QString prefix = QFileInfo(root).canonicalFilePath() + QLatin1Char('/');
    int count = 0;
    // On Linux each entry here is a link from one of this process's descriptors to what it has
    // open.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.startsWith(prefix) && !QFileInfo(target).isDir()) // a folder held to make files in is no file
            ++count;
    }
    return count;
}

// A receiver saving into <tmp>/in, with <tmp>/out as the outside world.
struct Rig {
    // Holds in and out, and removes both with the Rig.
    QTemporaryDir tmp;
    // Ends in a separator; saveDirectoryWithoutTrailingSeparator checks the form without one.
    QString saveDir = tmp.filePath(QStringLiteral("in")) + QLatin1Char('/');
    FakeView view;
    // Declared before receiver, so it is built first and destroyed last, outliving the receiver
    // that is given a reference to it.
    StorageWorker storage;
    FileReceiver receiver{storage};

    Rig()
    {
        receiver.setSaveDirectory(saveDir);
        // Makes the view record the receiver's status, progress captions, button calls and
        // problems.
        view.watch(receiver);
        QDir(tmp.path()).mkdir(QStringLiteral("in"));
        QDir(tmp.path()).mkdir(QStringLiteral("out"));
    }
    QString in(const QString &relative) const { return tmp.filePath(QStringLiteral("in/") + relative); }
    // One arrival; a file it ends is in place (and reported) on return.
    void arrive(const QByteArray &bytes)
    {
        receiver.handleArrival(bytes);
        // Waits up to 10 s for storage to finish; on timeout it only warns, leaving the following
        // checks to fail.
        if (!QTest::qWaitFor([this] { return receiver.pendingCommits() == 0; }, 10000))
            qWarning("a commit did not finish");
    }
    void receiveFile(const QString &name, const QByteArray &content)
    {
        arrive(nameMessage(name));
        arrive("sjcd12345" + QByteArray::number(content.size()));
        // Content goes in 102400-byte chunks: 254800 bytes arrive as 102400, 102400 and 50000.
        for (qsizetype offset = 0; offset < content.size(); offset += 102400)
            arrive(content.mid(offset, 102400));
        arrive("fswb12345");
    }
};

} // namespace

class TestFileReceiver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void receivesAFileShowingProgress()
    {
        Rig rig;
        QSignalSpy received(&rig.receiver, &FileReceiver::fileReceived);
        // 254800 bytes make the chunks read as 102400/254800 ≈ 40.2% and 204800/254800 ≈ 80.4%,
        // hence the captions 40%, 80% and 100%.
        const QByteArray content = pattern(254800);
        rig.arrive(nameMessage(QStringLiteral("报告.doc")));
        // The name is whole once its size message follows it.
        rig.arrive("sjcd12345254800");
        QVERIFY(rig.receiver.isReceiving());
        QCOMPARE(rig.receiver.receiveName(), QStringLiteral("报告.doc"));
        QCOMPARE(rig.view.status, QStringLiteral("正在接收文件：\r\n报告.doc"));
        // One call with false when receiving begins; the end of the transfer adds a call with
        // true.
        QCOMPARE(rig.view.buttonCalls, QList<bool>{false});
        QCOMPARE(rig.receiver.expectedSize(), 254800);
        rig.arrive(content.left(102400));
        rig.arrive(content.mid(102400, 102400));
        rig.arrive(content.mid(204800));
        QCOMPARE(rig.view.captions, (QStringList{"40%", "80%", "100%"}));
        rig.arrive("fswb12345");
        QCOMPARE(rig.view.captions.last(), QStringLiteral("进度"));
        QCOMPARE(rig.view.status, QString());
        QCOMPARE(rig.view.buttonCalls, (QList<bool>{false, true}));
        QVERIFY(!rig.receiver.isReceiving());
        QCOMPARE(readAll(rig.in(QStringLiteral("报告.doc"))), content);
        QCOMPARE(received.size(), 1);
        // fileReceived carries the file's canonical path.
        QCOMPARE(received.at(0).at(0).toString(), QFileInfo(rig.in(QStringLiteral("报告.doc"))).canonicalFilePath());
        QVERIFY(rig.view.problems.isEmpty());
        QVERIFY(partFiles(rig.tmp.path()).isEmpty());
        // A new file reads as the umask allows, not private like a temporary file.
        QVERIFY(QFileInfo(rig.in(QStringLiteral("报告.doc"))).permissions() & QFileDevice::ReadGroup);
    }

    void emptyFileReplacesAnExistingOne()
    {
        Rig rig;
        writeFile(rig.in(QStringLiteral("a.txt")), "old content");
        rig.arrive(nameMessage(QStringLiteral("a.txt")));
        // Announces a size of 0, so the end message alone completes the file.
        rig.arrive("sjcd123450");
        QCOMPARE(readAll(rig.in(QStringLiteral("a.txt"))), QByteArray("old content")); // not yet
        rig.arrive("fswb12345");
        QCOMPARE(readAll(rig.in(QStringLiteral("a.txt"))), QByteArray());
    }

    void secondNameMessageStartsOver()
    {
        Rig rig;
        rig.arrive(nameMessage(QStringLiteral("first.txt")));
        // Announces 5 bytes, which "xxxxx" fills exactly; only after that is a name message a new
        // start.
        rig.arrive("sjcd123455");
        rig.arrive("xxxxx");
        // Once the announced content is in, a name message starts over.
        rig.arrive(nameMessage(QStringLiteral("second.txt")));
        rig.arrive("sjcd123453");
        // One file is open under tmp: the second transfer's, while nothing of first.txt is still
        // held.
        QTRY_COMPARE(openFilesUnder(rig.tmp.path()), 1);
        rig.arrive("yyy");
        rig.arrive("fswb12345");
        // Hidden entries are listed too, so a leftover part file of first.txt would fail this.
        QCOMPARE(QDir(rig.in(QString())).entryList(QDir::Files | QDir::Hidden), QStringList{"second.txt"});
        QCOMPARE(readAll(rig.in(QStringLiteral("second.txt"))), QByteArray("yyy"));
    }

    void percentageIsClippedNotOverflowed_data()
    {
        QTest::addColumn<QByteArray>("size");
        QTest::addColumn<QString>("caption");
        // Bytes past the announced size are not content: they never count.
        QTest::newRow("far more than announced") << QByteArray("sjcd123451") << QStringLiteral("100%");
        // A negative size starts no progress, so no caption is ever set.
        QTest::newRow("negative size") << QByteArray("sjcd12345-5") << QStringLiteral("none");
        // 10^10 exceeds 2^32; 100000 of 10^10 bytes is 0.001%, shown as 0% and not as a wrapped
        // value.
        QTest::newRow("beyond 4 GiB") << QByteArray("sjcd1234510000000000") << QStringLiteral("0%");
        // Twenty nines exceed 2^63 − 1 (about 9.22 × 10^18), so no size is taken and no caption
        // appears.
        QTest::newRow("at the 64-bit limit") << QByteArray("sjcd1234599999999999999999999") << QStringLiteral("none");
    }
    void percentageIsClippedNotOverflowed()
    {
        QFETCH(QByteArray, size);
        QFETCH(QString, caption);
        Rig rig;
        rig.arrive(nameMessage(QStringLiteral("a.bin")));
        rig.arrive(size);
        rig.arrive(pattern(100000));
        QCOMPARE(rig.view.captions.isEmpty() ? QStringLiteral("none") : rig.view.captions.last(), caption);
    }

    // A folder name starting with ":" is an ordinary name here, created
    // inside the save directory and not relative to the working directory.
    void folderNameStartingWithColonStaysInside()
    {
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString before = QDir::currentPath();
        // The working directory moves to an empty folder, so anything created relative to it shows
        // up in the final emptiness check.
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        Rig rig;
        rig.arrive(nameMessage(QStringLiteral(":x\\a.txt")));
        rig.arrive("sjcd123453");
        rig.arrive("abc");
        rig.arrive("fswb12345");
        // Restored before the checks so a failing comparison does not leave the process in the
        // other folder.
        QDir::setCurrent(before);
        QCOMPARE(readAll(rig.in(QStringLiteral(":x/a.txt"))), QByteArray("abc"));
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }

    // The last chunk and the end message in one arrival.
    void lastChunkJoinedWithEnd_data()
    {
        QTest::addColumn<bool>("announce");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("receiving");
        // 150000 bytes arrive as 102400 and then 47600 followed by the tail.
        QTest::newRow("end right at the announced size") << true << QByteArray("fswb12345") << true << false;
        // Without a size message everything is still taken for the name.
        QTest::newRow("no size announced") << false << QByteArray("fswb12345") << false << false;
        // The last digit differs, so the tail is not an end message but bytes past the size, and
        // the transfer stays open.
        QTest::newRow("other bytes past the size") << true << QByteArray("fswb12346") << false << true;
        // One extra byte puts the end marker past the size boundary, where it is not taken as an
        // end.
        QTest::newRow("end past the size") << true << QByteArray("Xfswb12345") << false << true;
    }
    void lastChunkJoinedWithEnd()
    {
        QFETCH(bool, announce);
        QFETCH(QByteArray, tail);
        QFETCH(bool, written);
        QFETCH(bool, receiving);
        Rig rig;
        const QByteArray content = pattern(150000);
        rig.arrive(nameMessage(QStringLiteral("a.bin")));
        if (announce)
            rig.arrive("sjcd12345150000");
        rig.arrive(content.left(102400));
        rig.arrive(content.mid(102400) + tail);
        QCOMPARE(rig.receiver.isReceiving(), receiving);
        QCOMPARE(QFileInfo::exists(rig.in(QStringLiteral("a.bin"))), written);
        if (written)
            QCOMPARE(readAll(rig.in(QStringLiteral("a.bin"))), content);
    }

    // An arrival that starts with a marker while the announced content is
    // still coming: content (a peer sends no message in the middle of a
    // file), a message outside the announced content.  Arrivals: name
    // of a.bin, the size (announce), A, the marker arrival M, B, end.
    void markersInsideAnnouncedContent_data()
    {
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<QString>("announce"); // "inside": A+M+B, "reached": A, "none": no size message
        QTest::addColumn<QStringList>("written"); // "file=pieces"
        QTest::addColumn<int>("problems");
        // 17 bytes: the 8-byte marker plus "other.txt".
        const QByteArray name("wjm12345other.txt");
        // 12 bytes, announcing 999.
        const QByteArray size("sjcd12345999");
        // 14 bytes: the end marker, a zero byte and "more".
        const QByteArray endWithMore = QByteArray("fswb12345\0more", 14);
        const QByteArray end("fswb12345");
        const QString in = QStringLiteral("inside");
        // With "inside" the announced size is 200 plus the marker's length, for example 217 for
        // the name marker, so A, M and B fill it exactly.
        QTest::newRow("name") << name << in << QStringList{"a.bin=AMB"} << 0;
        QTest::newRow("size") << size << in << QStringList{"a.bin=AMB"} << 0;
        QTest::newRow("end and more") << endWithMore << in << QStringList{"a.bin=AMB"} << 0;
        // The file ends short of its announced size: broken, not kept; B
        // then comes without a file and the last end reports it too.
        QTest::newRow("exact end") << end << in << QStringList() << 2;
        // A name where the end message belongs: a.bin never ended, and
        // other.txt never gets a size (B and the end are taken for its name).
        QTest::newRow("name once the size is reached") << name << QStringLiteral("reached") << QStringList() << 2;
        QTest::newRow("name without a size") << name << QStringLiteral("none") << QStringList() << 2;
    }
    void markersInsideAnnouncedContent()
    {
        QFETCH(QByteArray, marker);
        QFETCH(QString, announce);
        QFETCH(QStringList, written);
        QFETCH(int, problems);
        // Maps each letter used in the "file=pieces" column to the bytes sent for it.
        const QMap<QChar, QByteArray> pieces{{'A', pattern(100, 1)}, {'M', marker}, {'B', pattern(100, 2)}};
        Rig rig;
        rig.arrive(nameMessage(QStringLiteral("a.bin")));
        // For the exact end marker this announces 209 bytes, of which only A's 100 precede it.
        if (announce == QLatin1String("inside"))
            rig.arrive("sjcd12345" + QByteArray::number(200 + marker.size()));
        else if (announce == QLatin1String("reached"))
            rig.arrive("sjcd12345100");
        rig.arrive(pieces['A']);
        rig.arrive(pieces['M']);
        rig.arrive(pieces['B']);
        rig.arrive("fswb12345");

        QMap<QString, QByteArray> expected;
        // Builds the expected folder, such as "a.bin=AMB" giving a.bin with A, marker and B
        // joined.
        for (const QString &entry : written) {
            const QStringList nameAndPieces = entry.split(QLatin1Char('='));
            QByteArray content;
            for (const QChar piece : nameAndPieces.at(1))
                content += pieces.value(piece);
            expected.insert(nameAndPieces.at(0), content);
        }
        // Compares the whole save folder, so a stray other.txt or part file fails the row.
        QCOMPARE(snapshot(rig.in(QString())), expected);
        QCOMPARE(rig.view.problems.size(), problems);
        QVERIFY(!rig.receiver.isReceiving());
    }

    // Messages that a lossy link joins or splits: the file is put in place
    // whole, or not at all (the existing file stays and the reason is told).
    void joinedOrSplitMessagesNeverGiveAWrongFile_data()
    {
        QTest::addColumn<QList<QByteArray>>("arrivals");
        QTest::addColumn<QByteArray>("placed"); // what a.bin holds afterwards
        QTest::addColumn<QString>("problem");   // the start of the one problem reported, if any
        const QByteArray old("old content");
        const QByteArray name("wjm12345a.bin");
        const QByteArray end("fswb12345");
        // The end marker plus 41713 bytes is 41722 bytes, exactly the size joined in front of it.
        const QByteArray startsWithEnd = end + pattern(41713);
        const QByteArray content = pattern(3013);
        using L = QList<QByteArray>;
        QTest::newRow("size joined to content that starts with the end marker")
            << L{name, "sjcd1234541722" + startsWithEnd, end} << startsWithEnd << QString();
        // "sjcd1234" + "5" completes the marker across arrivals, leaving size 3013 for the
        // 3013-byte content.
        QTest::newRow("size cut in its marker") << L{name, "sjcd1234", "53013", content, end} << content << QString();
        // The second arrival "13" comes after size 30 is already read; the expected outcome is the
        // old file kept and the joined-messages problem reported.
        QTest::newRow("size cut in its digits") << L{name, "sjcd1234530", "13", content, end} << old
                                                << QStringLiteral("消息连在一起到达");
        // The name completes across arrivals as "a.bin" before the size message.
        QTest::newRow("name cut over two arrivals") << L{"wjm12345a.", "bin", "sjcd123453013", content, end} << content
                                                    << QString();
        QTest::newRow("size -1") << L{name, "sjcd12345-1", end} << old << QStringLiteral("发送方无法读取这个文件");
        QTest::newRow("more content than announced") << L{name, "sjcd1234510", pattern(15), end} << old
                                                     << QStringLiteral("收到的数据多于文件大小");
        QTest::newRow("less content than announced") << L{name, "sjcd1234520", pattern(15), end} << old
                                                     << QStringLiteral("文件不完整");
        // Size 5 followed by content "12345" runs together as "512345", which cannot be told apart
        // from a size of 512345; the old file must stay.
        QTest::newRow("content of digits joined to the size") << L{name, "sjcd12345" "5" "12345", end} << old
                                                              << QStringLiteral("消息连在一起到达");
        QTest::newRow("no size message") << L{name, end} << old << QStringLiteral("没有收到文件大小");
    }
    void joinedOrSplitMessagesNeverGiveAWrongFile()
    {
        QFETCH(QList<QByteArray>, arrivals);
        QFETCH(QByteArray, placed);
        QFETCH(QString, problem);
        Rig rig;
        writeFile(rig.in(QStringLiteral("a.bin")), "old content");
        for (const QByteArray &arrival : arrivals)
            rig.arrive(arrival);
        // Only a.bin may exist afterwards, so part files and extra names fail the row too.
        QCOMPARE(snapshot(rig.in(QString())), (QMap<QString, QByteArray>{{QStringLiteral("a.bin"), placed}}));
        QCOMPARE(rig.view.problems.size(), problem.isEmpty() ? 0 : 1);
        if (!problem.isEmpty())
            QVERIFY2(rig.view.problems.first().startsWith(problem), qPrintable(rig.view.problems.first()));
        QVERIFY(!rig.receiver.isReceiving());
        // Whatever the outcome, no descriptor may stay open under tmp.
        QTRY_COMPARE(openFilesUnder(rig.tmp.path()), 0);
    }

    // A file whose name makes a folder where an earlier file is still on
    // its way into place: the earlier file keeps its place, the later name
    // is refused as it would be once the earlier file is there.
    void folderWhereAFileIsOnItsWay()
    {
        // handleArrival is called without waiting, so x's commit can still be pending when "x\\y"
        // needs x to be a folder.
        Rig rig;
        for (const QByteArray &arrival : {nameMessage(QStringLiteral("x")), QByteArray("sjcd123451"), QByteArray("a"),
                                          QByteArray("fswb12345"), nameMessage(QStringLiteral("x\\y")),
                                          QByteArray("sjcd123451"), QByteArray("b"), QByteArray("fswb12345")})
            rig.receiver.handleArrival(arrival);
        QVERIFY(QTest::qWaitFor([&] { return rig.receiver.pendingCommits() == 0; }, 10000));
        QCOMPARE(snapshot(rig.in(QString())), (QMap<QString, QByteArray>{{QStringLiteral("x"), "a"}}));
        QCOMPARE(rig.view.problems.size(), 1);
    }

    // A file that is given up takes the folders made for it along, as far
    // as they are empty; folders that were there stay.
    void givenUpFileLeavesNoNewFolders()
    {
        Rig rig;
        QVERIFY(QDir(rig.in(QString())).mkpath(QStringLiteral("kept/full")));
        writeFile(rig.in(QStringLiteral("kept/full/x.txt")), "x");
        rig.arrive(nameMessage(QStringLiteral("new\\deeper\\a.txt")));
        rig.arrive("sjcd12345100");
        rig.arrive(pattern(10));
        // The folders for new\\deeper\\a.txt already exist while its content is coming.
        QVERIFY(QFileInfo::exists(rig.in(QStringLiteral("new/deeper"))));
        rig.receiver.abandon(QStringLiteral("gone"));
        rig.arrive(nameMessage(QStringLiteral("kept\\made\\b.txt")));
        rig.arrive("sjcd12345100");
        rig.arrive(pattern(10));
        rig.arrive("fswb12345"); // short of its size
        rig.arrive(nameMessage(QStringLiteral("kept\\full\\c.txt")));
        rig.arrive("fswb12345"); // no size
        // The folders go once storage has removed the files given up.
        QTRY_COMPARE(snapshot(rig.in(QString())),
                     (QMap<QString, QByteArray>{{"kept", "dir"}, {"kept/full", "dir"}, {"kept/full/x.txt", "x"}}));
        // Three problems: the abandon, the file short of its size, and the one with no size.
        QCOMPARE(rig.view.problems.size(), 3);
    }

    // Every chunk of a file starts with a marker, the last one joined with
    // the end message: the file arrives whole.
    void fileWhoseChunksStartWithMarkers()
    {
        Rig rig;
        // The content pieces are 9 + 102391, 13 + 102387 and 10 + 490 bytes, 205300 in all.
        const QByteArray content = QByteArray("sjcd12345") + pattern(102391) // 102400 bytes each
                                   + QByteArray("wjm12345x.txt") + pattern(102387)
                                   + QByteArray("fswb12345\0", 10) + pattern(490);
        rig.arrive(nameMessage(QStringLiteral("a.bin")));
        rig.arrive("sjcd12345" + QByteArray::number(content.size()));
        rig.arrive(content.left(102400));
        rig.arrive(content.mid(102400, 102400));
        // The last arrival is 500 content bytes followed by the end message.
        rig.arrive(content.mid(204800) + "fswb12345");
        QVERIFY(!rig.receiver.isReceiving());
        QCOMPARE(readAll(rig.in(QStringLiteral("a.bin"))), content);
        QVERIFY(rig.view.problems.isEmpty());
    }

    // The connection closed while a file came: nothing is written, the
    // units are unlocked, and the next transfer works.
    void abandonDiscardsTheFileBeingReceived()
    {
        Rig rig;
        writeFile(rig.in(QStringLiteral("a.txt")), "old content");
        QSignalSpy failed(&rig.receiver, &FileReceiver::receiveFailed);
        QSignalSpy received(&rig.receiver, &FileReceiver::fileReceived);
        rig.arrive(nameMessage(QStringLiteral("a.txt")));
        rig.arrive("sjcd12345300");
        rig.arrive(pattern(100));
        // One file is open under tmp: the one being received.
        QTRY_COMPARE(openFilesUnder(rig.tmp.path()), 1);

        const QString reason = QStringLiteral("连接已断开，文件未接收完：a.txt");
        // The reason passed is a prefix; the receiver appends the file name, giving the reason
        // above.
        rig.receiver.abandon(QStringLiteral("连接已断开，文件未接收完："));
        QVERIFY(!rig.receiver.isReceiving());
        QCOMPARE(rig.view.status, QString());
        QCOMPARE(rig.view.captions.last(), QStringLiteral("进度"));
        QCOMPARE(rig.view.buttonCalls, (QList<bool>{false, true}));
        QCOMPARE(rig.view.problems, QStringList{reason});
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), reason);
        QVERIFY(partFiles(rig.tmp.path()).isEmpty());
        QTRY_COMPARE(openFilesUnder(rig.tmp.path()), 0);
        QCOMPARE(readAll(rig.in(QStringLiteral("a.txt"))), QByteArray("old content"));

        // A second call finds nothing to give up.
        rig.receiver.abandon(QStringLiteral("连接已断开，文件未接收完："));
        // No further receiveFailed after the second call.
        QCOMPARE(failed.size(), 1);

        rig.receiveFile(QStringLiteral("a.txt"), pattern(300, 5));
        QCOMPARE(readAll(rig.in(QStringLiteral("a.txt"))), pattern(300, 5));
        QCOMPARE(received.size(), 1);
        // Still one problem: the later transfer adds none.
        QCOMPARE(rig.view.problems.size(), 1);
    }

    void abandonDoesNothingWhenIdle()
    {
        Rig rig;
        rig.receiveFile(QStringLiteral("a.txt"), "hello");
        // Copies of the recorded view state, to show abandon leaves it unchanged when nothing is
        // being received.
        const QStringList statuses = rig.view.statuses;
        const QStringList captions = rig.view.captions;
        const QList<bool> buttons = rig.view.buttonCalls;
        QSignalSpy failed(&rig.receiver, &FileReceiver::receiveFailed);
        rig.receiver.abandon(QStringLiteral("gone"));
        QCOMPARE(failed.size(), 0);
        QVERIFY(rig.view.problems.isEmpty());
        QCOMPARE(rig.view.statuses, statuses);
        QCOMPARE(rig.view.captions, captions);
        QCOMPARE(rig.view.buttonCalls, buttons);
        QCOMPARE(readAll(rig.in(QStringLiteral("a.txt"))), QByteArray("hello"));
    }

    void endWithoutNameWritesNothing()
    {
        Rig rig;
        QSignalSpy failed(&rig.receiver, &FileReceiver::receiveFailed);
        // Bytes with no name message before them.
        rig.arrive("some data");
        rig.arrive("fswb12345");
        QVERIFY(QDir(rig.in(QString())).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(rig.view.problems.size(), 1);
        QVERIFY(!rig.receiver.isReceiving());
    }

    // A sender that resumes towards a new peer sends data and an end
    // message without a name: the earlier file must not be rewritten.
    void dataWithoutNameLeavesEarlierFileAlone()
    {
        Rig rig;
        rig.receiveFile(QStringLiteral("a.txt"), "hello");
        rig.arrive("rest of another file");
        rig.arrive("fswb12345");
        QCOMPARE(readAll(rig.in(QStringLiteral("a.txt"))), QByteArray("hello"));
        QCOMPARE(QDir(rig.in(QString())).entryList(QDir::Files | QDir::Hidden), QStringList{"a.txt"});
        // One problem for the nameless data, and no new file.
        QCOMPARE(rig.view.problems.size(), 1);
    }

    // What follows an end message's zero byte in its arrival is not read:
    // zero padding goes without a word, a file hidden there does not.
    void filesHiddenAfterAnEndMessagesZeroByteAreReported()
    {
        Rig rig;
        QSignalSpy failed(&rig.receiver, &FileReceiver::receiveFailed);
        rig.arrive(nameMessage(QStringLiteral("a.txt")));
        rig.arrive("sjcd123455");
        // 16 bytes: "hello", the end marker and two zero bytes of padding.
        rig.arrive(QByteArray("hellofswb12345\0\0", 16));
        rig.receiver.abandon(QStringLiteral("gone"));
        // Nothing is in progress after the padding, so abandon reports nothing.
        QCOMPARE(failed.size(), 0);
        rig.arrive(nameMessage(QStringLiteral("b.txt")));
        rig.arrive("sjcd123455");
        // 15 bytes, "world", the end marker and a zero byte, followed by a whole c.txt transfer
        // that is not read.
        rig.arrive(QByteArray("worldfswb12345\0", 15) + nameMessage(QStringLiteral("c.txt")) + "sjcd123450fswb12345");
        QCOMPARE(failed.size(), 0);
        rig.receiver.abandon(QStringLiteral("gone"));
        // The c.txt transfer hidden after the zero byte is reported once abandon is called.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(readAll(rig.in(QStringLiteral("a.txt"))), QByteArray("hello"));
        QCOMPARE(readAll(rig.in(QStringLiteral("b.txt"))), QByteArray("world"));
        QVERIFY(!QFile::exists(rig.in(QStringLiteral("c.txt"))));
    }

    void refusesNamesThatLeaveTheSaveDirectory_data()
    {
        QTest::addColumn<QByteArray>("wireName");
        const auto n = [](const char *text) { return QByteArray(text); };
        QTest::newRow("dot dot") << n("..");
        QTest::newRow("dot") << n(".");
        QTest::newRow("../x") << n("../x");
        QTest::newRow("..\\x") << n("..\\x");
        QTest::newRow("../out/x") << n("../out/x");
        QTest::newRow("absolute") << n("/abs/x");
        QTest::newRow("absolute backslash") << n("\\x");
        QTest::newRow("drive") << n("C:\\x");
        QTest::newRow("drive relative") << n("c:x");
        QTest::newRow("climbs in the middle") << n("a\\..\\..\\x");
        QTest::newRow("dot component") << n("a\\.\\x");
        QTest::newRow("empty component") << n("a\\\\x");
        QTest::newRow("trailing separator") << n("a\\");
        QTest::newRow("tab") << n("a\tb");
        QTest::newRow("newline") << n("a\nb");
        QTest::newRow("escape") << n("a\x1b[0m");
        QTest::newRow("delete") << n("a\x7f");
        QTest::newRow("invalid GBK") << QByteArray::fromHex("ff41");
        // "a" followed by a single byte, which cannot complete a GBK character.
        QTest::newRow("cut GBK") << QByteArray("a") + QByteArray::fromHex("b1");
        QTest::newRow("empty") << QByteArray();
        // A 5000-byte name.
        QTest::newRow("5000 bytes") << QByteArray(5000, 'a');
        // Names a folder that already exists; the file must not replace it.
        QTest::newRow("existing folder") << n("existing");
        QTest::newRow("through link to outside") << n("link\\x.txt");
        // Would need a new folder created under the link that leads outside.
        QTest::newRow("through link to outside, deeper") << n("link\\new\\x.txt");
        // Goes through a link to a file, which cannot hold a folder.
        QTest::newRow("through link to a file") << n("filelink\\x.txt");
    }
    void refusesNamesThatLeaveTheSaveDirectory()
    {
        QFETCH(QByteArray, wireName);
        Rig rig;
        QDir(rig.in(QString())).mkpath(QStringLiteral("existing/inner"));
        writeFile(rig.in(QStringLiteral("existing/inner/keep.txt")), "keep");
        // in/x and out/x have different content, so a write that lands outside shows up.
        writeFile(rig.in(QStringLiteral("x")), "inside x");
        writeFile(rig.tmp.filePath(QStringLiteral("out/x")), "outside x");
        QVERIFY(QFile::link(rig.tmp.filePath(QStringLiteral("out")), rig.in(QStringLiteral("link"))));
        QVERIFY(QFile::link(rig.tmp.filePath(QStringLiteral("out/x")), rig.in(QStringLiteral("filelink"))));
        // The snapshot covers all of tmp, so changes under out count too.
        const auto before = snapshot(rig.tmp.path());
        QSignalSpy failed(&rig.receiver, &FileReceiver::receiveFailed);
        QSignalSpy received(&rig.receiver, &FileReceiver::fileReceived);

        rig.arrive("wjm12345" + wireName);
        rig.arrive("sjcd123454");
        QVERIFY(rig.receiver.isReceiving()); // the transfer still runs its course
        rig.arrive("EVIL");
        rig.arrive("fswb12345");

        // Nothing anywhere under tmp changed, links included.
        QCOMPARE(snapshot(rig.tmp.path()), before);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(rig.view.problems.size(), 1);
        QCOMPARE(received.size(), 0);
        QVERIFY(!rig.receiver.isReceiving());
        QCOMPARE(rig.view.buttonCalls, (QList<bool>{false, true}));
    }

    void namesWithFoldersCreateThemInside()
    {
        Rig rig;
        QDir(rig.in(QString())).mkdir(QStringLiteral("real"));
        QVERIFY(QFile::link(rig.in(QStringLiteral("real")), rig.in(QStringLiteral("alias"))));
        rig.receiveFile(QStringLiteral("photos\\2024\\a.jpg"), "jpeg");
        // '/' also separates folders.
        rig.receiveFile(QStringLiteral("photos/2024/b.jpg"), "b");
        rig.receiveFile(QStringLiteral("乗.txt"), "second byte 0x5C"); // one component, not two
        // A link inside the save folder that leads to a folder inside it is followed.
        rig.receiveFile(QStringLiteral("alias\\c.txt"), "through an inside link");
        QCOMPARE(readAll(rig.in(QStringLiteral("photos/2024/a.jpg"))), QByteArray("jpeg"));
        QCOMPARE(readAll(rig.in(QStringLiteral("photos/2024/b.jpg"))), QByteArray("b"));
        QCOMPARE(readAll(rig.in(QStringLiteral("乗.txt"))), QByteArray("second byte 0x5C"));
        QCOMPARE(readAll(rig.in(QStringLiteral("real/c.txt"))), QByteArray("through an inside link"));
        QVERIFY(rig.view.problems.isEmpty());
    }

    void saveDirectoryWithoutTrailingSeparator()
    {
        Rig rig;
        rig.saveDir.chop(1); // ".../in"
        rig.receiver.setSaveDirectory(rig.saveDir);
        rig.receiveFile(QStringLiteral("a.txt"), "x");
        QCOMPARE(readAll(rig.in(QStringLiteral("a.txt"))), QByteArray("x"));
        // "ina.txt" is the name a plain join of ".../in" and "a.txt" would give.
        QVERIFY(!QFileInfo::exists(rig.tmp.filePath(QStringLiteral("ina.txt"))));
    }

    void failedWritesAreReportedAndKeepTheOldFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("save directory gone") << QStringLiteral("gone");
        QTest::newRow("no permission") << QStringLiteral("permission");
        QTest::newRow("disk full") << QStringLiteral("full");
    }
    void failedWritesAreReportedAndKeepTheOldFile()
    {
        QFETCH(QString, how);
        // The superuser writes regardless of mode, so the permission row cannot fail for root.
        if (how == QLatin1String("permission") && ::geteuid() == 0)
            QSKIP("permissions do not stop the superuser");
        Rig rig;
        writeFile(rig.in(QStringLiteral("a.txt")), "old content");
        const QByteArray content = pattern(300000);
        // Saved so the file size limit can be restored after the transfer.
        struct rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Exceeding RLIMIT_FSIZE sends SIGXFSZ, which by default ends the process; ignoring it
        // makes the write fail instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (how == QLatin1String("gone")) {
            // The folder "nowhere" does not exist.
            rig.saveDir = rig.tmp.filePath(QStringLiteral("nowhere/"));
            rig.receiver.setSaveDirectory(rig.saveDir);
        } else if (how == QLatin1String("permission")) {
            // Read and search only, so nothing can be created in "in".
            QFile::setPermissions(rig.in(QString()), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        } else {
            struct rlimit small = saved;
            // 64 KiB is far below the 300000-byte content, so the write fails partway.
            small.rlim_cur = 64 * 1024; // writes past 64 KiB fail as on a full disk
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        rig.receiveFile(QStringLiteral("a.txt"), content);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QFile::setPermissions(rig.in(QString()), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QCOMPARE(readAll(rig.in(QStringLiteral("a.txt"))), QByteArray("old content"));
        QCOMPARE(rig.view.problems.size(), 1);
        QVERIFY(partFiles(rig.tmp.path()).isEmpty());
        QTRY_COMPARE(openFilesUnder(rig.tmp.path()), 0);
        QVERIFY(!rig.receiver.isReceiving());
    }

    // Leaving the inner scope destroys the receiver, then the storage, with a file half received.
    void unfinishedFileIsDiscardedWithTheReceiver()
    {
        QTemporaryDir tmp;
        {
            StorageWorker storage;
            FileReceiver receiver(storage);
            receiver.setSaveDirectory(tmp.path());
            receiver.handleArrival(nameMessage(QStringLiteral("a.txt")));
            receiver.handleArrival("sjcd12345100");
            receiver.handleArrival("partial");
            // The partial file is open once storage has started it.
            QTRY_COMPARE(openFilesUnder(tmp.path()), 1);
        }
        // After destruction the file is closed, its part file removed and a.txt never created.
        QTRY_COMPARE(openFilesUnder(tmp.path()), 0);
        QVERIFY(partFiles(tmp.path()).isEmpty());
        QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("a.txt"))));
    }
};

// Runs the tests under a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestFileReceiver)
#include "tst_filereceiver.moc"
