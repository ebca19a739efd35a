#include <QDateTime>
#include <QDir>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "FakeLink.h"
#include "FakeTickTimer.h"
#include "LaneFrameWriter.h"
#include "LaneLink.h"
#include "LaneSender.h"
#include "PipeLink.h"
#include "SendQueueModel.h"
#include "Sha256.h"
#include "TransferMessages.h"
#include "TransferSession.h"
#include "TreeFiles.h"
#include "VirtualClock.h"

using namespace zelvo;
using namespace zelvo::test;

namespace {

// One program: its session, a legacy connection that records what it is
// given, and its end of a lane.
struct Side {
    VirtualClock clock;
    FakeTickTimer queueTimer{clock};
    FakeTickTimer chunkTimer{clock};
    FakeLink legacy{clock};
    PipeLink lane;
    QTemporaryDir save;
    TransferSession session{clock, queueTimer, chunkTimer};

    Side()
    {
        session.setSaveDirectory(save.path());
        session.addConnection(&legacy);
        lane.drained = [this] { session.linkDrained(&lane); };
        sayHello();
    }

    void sayHello()
    {
        lane::Hello hello;
        hello.clientAddress = QByteArray(16, '\0');
        hello.clientPort = 1;
        lane.send(LaneFrameWriter::hello(hello));
    }

    // Both connections go, as when the network fails.
    void cut()
    {
        lane.setCut();
        session.removeConnection(&legacy, QStringLiteral("cut: "));
    }

    // Both connections come again (the lane not yet added).
    void reconnect()
    {
        lane.cut = false;
        session.addConnection(&legacy);
        sayHello();
    }

    QStringList kept() const
    {
        return QDir(save.path()).entryList({QStringLiteral(".zelvo-kept-*")}, QDir::Files | QDir::Hidden);
    }
};

// Two sides whose lanes reach each other, each side knowing the other by
// a key (empty: unknown).
void join(Side &a, Side &b, const QByteArray &keyOfB = {}, const QByteArray &keyOfA = {})
{
    a.lane.arrive = [&b](const QByteArray &bytes) { b.session.handleArrival(&b.lane, bytes); };
    b.lane.arrive = [&a](const QByteArray &bytes) { a.session.handleArrival(&a.lane, bytes); };
    a.session.addLane(&a.legacy, std::make_unique<LaneLink>(a.lane), keyOfB);
    b.session.addLane(&b.legacy, std::make_unique<LaneLink>(b.lane), keyOfA);
}

void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(when, QFileDevice::FileModificationTime))
        qFatal("cannot date %s", qPrintable(path));
}

// A folder whose files share names, and a file of the same name beside it.
struct RepeatedNames {
    QTemporaryDir dir;
    RepeatedNames()
    {
        writeTreeFile(dir.filePath("相册/b.jpg"), treePattern(300, 1));
        writeTreeFile(dir.filePath("相册/子/b.jpg"), treePattern(200, 2));
        writeTreeFile(dir.filePath("相册/子/孙/README"), treePattern(100, 3));
        writeTreeFile(dir.filePath("b.jpg"), treePattern(50, 4));
    }
    QStringList drop() const { return {dir.filePath("相册"), dir.filePath("b.jpg")}; }
};

// The names the legacy connection announced, in order.
QStringList announcedNames(const FakeLink &link)
{
    QStringList names;
    const QByteArray prefix = TransferMessages::nameMessage(QByteArray());
    for (const FakeLink::Sent &sent : link.sent) {
        if (sent.bytes.startsWith(prefix))
            names.append(QStringDecoder("GBK").decode(sent.bytes.mid(prefix.size())));
    }
    return names;
}

} // namespace

class TestSessionLane : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sendsGoOverTheLane();
    void laneAfterTheLastFileEndsTheRun();
    void laneGoneMidFileFallsBackToLegacy();
    void peerClosesBothConnections_data();
    void peerClosesBothConnections();
    void cutFileComesAgain_data();
    void cutFileComesAgain();
    void keptContentExpires_data();
    void keptContentExpires();
    void folderWithoutLaneGoesFlat();
    void folderOverLaneKeepsItsTree();
    void backslashNamesGoStorable();
    void laneProgressTellsTheRun();
    void unreceiptedFilesGoAgain_data();
    void unreceiptedFilesGoAgain();
};

// With a lane, files go both ways over it and the session reports them as
// it reports legacy transfers; the legacy connection carries nothing.
void TestSessionLane::sendsGoOverTheLane()
{
    Side a, b;
    join(a, b);
    QTemporaryDir source;
    writeTreeFile(source.filePath("tree/sub/one.bin"), treePattern(2 * lane::MaxChunk + 3, 1));
    writeTreeFile(source.filePath("two.bin"), treePattern(777, 2));
    QSignalSpy startedA(&a.session, &TransferSession::transferStarted);
    QSignalSpy progressA(&a.session, &TransferSession::progressChanged);
    QSignalSpy sentA(&a.session, &TransferSession::fileSent);
    QSignalSpy finishedA(&a.session, &TransferSession::queueRunFinished);
    QSignalSpy receivedB(&b.session, &TransferSession::fileReceived);
    QSignalSpy startedB(&b.session, &TransferSession::transferStarted);
    QSignalSpy receivedA(&a.session, &TransferSession::fileReceived);
    QSignalSpy problems(&b.session, &TransferSession::problem);

    QCOMPARE(a.session.offer({source.filePath("tree")}), TransferSession::Offer::Queued);
    b.session.enqueue({source.filePath("two.bin")});
    QTRY_COMPARE(receivedB.size(), 1);
    QTRY_COMPARE(receivedA.size(), 1);
    QTRY_COMPARE(finishedA.size(), 1);
    QCOMPARE(sentA.size(), 1);
    QCOMPARE(startedA.at(0).at(0).value<TransferDirection>(), TransferDirection::Send);
    bool receiveShown = false;
    for (const QList<QVariant> &started : startedB)
        receiveShown |= started.at(0).value<TransferDirection>() == TransferDirection::Receive
            && started.at(1).toString() == QStringLiteral("tree/sub/one.bin");
    QVERIFY(receiveShown);
    QVERIFY(!progressA.isEmpty());
    QVERIFY(problems.isEmpty());
    QCOMPARE(readTreeFile(b.save.filePath("tree/sub/one.bin")), treePattern(2 * lane::MaxChunk + 3, 1));
    QCOMPARE(readTreeFile(a.save.filePath("two.bin")), treePattern(777, 2));
    QVERIFY(a.legacy.sent.isEmpty() && b.legacy.sent.isEmpty());
    QCOMPARE(a.session.state(), TransferSession::State::Idle);
}

// The lane comes up in the pause after the legacy run's last file: nothing
// is left for it to take, so the run ends there and then, its units
// released, instead of standing back for a lane run that never starts.
void TestSessionLane::laneAfterTheLastFileEndsTheRun()
{
    Side a, b;
    QTemporaryDir source;
    writeTreeFile(source.filePath("one.bin"), treePattern(10, 5));
    QSignalSpy sent(&a.session, &TransferSession::fileSent);
    QSignalSpy finished(&a.session, &TransferSession::queueRunFinished);
    QSignalSpy lock(&a.session, &TransferSession::lockChanged);
    a.session.enqueue({source.filePath("one.bin")});
    QVERIFY(a.clock.advanceUntil([&] { return sent.size() == 1; }, 5000));
    a.clock.advance(550); // past the pause after the end message, before the next queue tick
    QVERIFY(a.session.isQueueActive());
    QCOMPARE(finished.size(), 0);

    join(a, b);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!a.session.isQueueActive());
    QVERIFY(!lock.isEmpty());
    QCOMPARE(lock.last().at(0).toBool(), false);
    QCOMPARE(a.session.state(), TransferSession::State::Idle);
}

// The lane goes while a file is half sent: the receiving side keeps
// nothing of it, and the sending side sends it again from its start over
// the legacy connection.
void TestSessionLane::laneGoneMidFileFallsBackToLegacy()
{
    Side a, b;
    join(a, b);
    QTemporaryDir source;
    writeTreeFile(source.filePath("big.bin"), treePattern(40 * lane::MaxChunk, 3));
    QSignalSpy progressB(&b.session, &TransferSession::progressChanged);
    QSignalSpy problemsB(&b.session, &TransferSession::problem);
    a.session.enqueue({source.filePath("big.bin")});
    QTRY_VERIFY(!progressB.isEmpty() && progressB.last().at(0).value<TransferProgress>().bytesDone > 0);

    a.lane.setCut();
    b.lane.setCut();
    a.session.removeLane(&a.lane, QStringLiteral("cut: "));
    b.session.removeLane(&b.lane, QStringLiteral("cut: "));
    QVERIFY(!(a.session.peerOf(&a.legacy) && a.session.peerOf(&a.legacy)->lane()));
    QCOMPARE(problemsB.last().at(0).toString(), QStringLiteral("cut: big.bin"));
    QVERIFY(QDir(b.save.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    QCOMPARE(a.session.queue().count(), 1);
    QVERIFY(a.session.isQueueActive());
    QVERIFY(a.clock.advanceUntil([&] { return !a.legacy.sent.isEmpty(); }, 1000));
    QVERIFY(a.legacy.sent.first().bytes.endsWith("big.bin"));
}

// A peer's two connections close together, whichever way it ends: a lane
// that breaks the framing, a lane that goes, a legacy connection that goes.
// Each link is closed once and the peer says so once.
void TestSessionLane::peerClosesBothConnections_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("broken lane") << "broken";
    QTest::newRow("lane gone") << "lane gone";
    QTest::newRow("legacy gone") << "legacy gone";
}

void TestSessionLane::peerClosesBothConnections()
{
    QFETCH(QString, how);
    Side a;
    QSignalSpy problems(&a.session, &TransferSession::problem);
    a.session.addLane(&a.legacy, std::make_unique<LaneLink>(a.lane));
    Peer *peer = a.session.peerOf(&a.legacy);
    QVERIFY(peer && &peer->lane()->link() == &a.lane);
    QCOMPARE(a.session.peerOf(&a.lane), peer);
    QSignalSpy closed(peer, &Peer::closed);
    if (how == "broken") {
        a.session.handleArrival(&a.lane, QByteArray::fromHex("000000010aff"));
        QCOMPARE(problems.size(), 1);
    } else if (how == "lane gone") {
        a.session.removeLane(&a.lane, QStringLiteral("gone: "));
    } else {
        a.session.removeConnection(&a.legacy, QStringLiteral("gone: "));
    }
    QCOMPARE(closed.size(), 1);
    QCOMPARE(a.lane.aborts, 1);
    QCOMPARE(a.legacy.aborts, 1);
    // The connections' closes come back as their owner reports them.
    a.session.removeLane(&a.lane, QStringLiteral("gone: "));
    a.session.removeConnection(&a.legacy, QStringLiteral("gone: "));
    QVERIFY(!a.session.peerOf(&a.legacy));
    QVERIFY(!a.session.peerOf(&a.lane));
    QVERIFY(!a.session.isConnected());
    QCOMPARE(a.lane.aborts, 1);
    QCOMPARE(a.legacy.aborts, 1);
}

// A file cut off at half on a lane between two peers that know each
// other's keys, sent again after both connections came back: the same file
// to the same peer goes on where it was cut (the sender sends at most 55%
// of it, and both sides show it as resumed); a source changed meanwhile or
// another peer gets the whole file; held content that is not the file's
// start fails the whole file's hash and the file goes once more, whole.
// Every time the result is byte for byte the source.
void TestSessionLane::cutFileComesAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("resumes");       // at most 55% sent the second time
    QTest::addColumn<bool>("shownResumed");  // a resumed file was on show
    QTest::addColumn<int>("keptAfter");      // kept files left afterwards
    QTest::newRow("same file, same peer") << QString() << true << true << 0;
    QTest::newRow("source touched since") << "mtime" << false << false << 1;
    QTest::newRow("source grown since") << "size" << false << false << 1;
    QTest::newRow("another peer") << "peer" << false << false << 1;
    QTest::newRow("held content differs") << "held" << false << true << 0;
}

void TestSessionLane::cutFileComesAgain()
{
    QFETCH(QString, change);
    QFETCH(bool, resumes);
    QFETCH(bool, shownResumed);
    QFETCH(int, keptAfter);
    const QByteArray keyA = Sha256::hexOf("a"), keyB = Sha256::hexOf("b");
    Side a, b;
    QTemporaryDir source;
    const QString path = source.filePath("big.bin");
    const qint64 size = 40 * lane::MaxChunk;
    QByteArray content = treePattern(size, 11);
    writeTreeFile(path, content);

    // Both connections go once half the file has reached b.
    join(a, b, keyB, keyA);
    qint64 arrived = 0;
    a.lane.arrive = [&](const QByteArray &bytes) {
        b.session.handleArrival(&b.lane, bytes);
        arrived += bytes.size();
        if (arrived >= size / 2 && !a.lane.cut) {
            a.cut();
            b.cut();
        }
    };
    a.session.enqueue({path});
    QTRY_VERIFY(a.lane.cut);
    QCOMPARE(a.session.queue().count(), 1);
    QTRY_COMPARE(b.kept().size(), 1); // kept by storage once what came is written
    QVERIFY(!QFile::exists(b.save.filePath("big.bin")));

    QByteArray keyOfA = keyA;
    if (change == "mtime") {
        setModified(path, QDateTime::currentDateTime().addSecs(-3600));
    } else if (change == "size") {
        content += "more";
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append) && file.write("more") == 4);
    } else if (change == "peer") {
        keyOfA = Sha256::hexOf("c");
    } else if (change == "held") {
        QFile file(b.save.filePath(b.kept().first()));
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(1000) && file.write("?") == 1);
    }

    a.reconnect();
    b.reconnect();
    QSignalSpy progressB(&b.session, &TransferSession::progressChanged);
    QSignalSpy progressA(&a.session, &TransferSession::progressChanged);
    QSignalSpy receivedB(&b.session, &TransferSession::fileReceived);
    join(a, b, keyB, keyOfA);
    qint64 again = 0;
    a.lane.arrive = [&](const QByteArray &bytes) {
        again += bytes.size();
        b.session.handleArrival(&b.lane, bytes);
    };
    QTRY_COMPARE_WITH_TIMEOUT(receivedB.size(), 1, 30000);
    QTRY_VERIFY(!a.session.isQueueActive());
    QCOMPARE(readTreeFile(b.save.filePath("big.bin")), content);
    QVERIFY(a.legacy.sent.isEmpty());
    if (resumes)
        QVERIFY2(again <= size * 55 / 100, qPrintable(QString::number(again)));
    else
        QVERIFY2(again >= size, qPrintable(QString::number(again)));
    const auto anyResumed = [](const QSignalSpy &spy) {
        for (const QList<QVariant> &progress : spy) {
            if (progress.at(0).value<TransferProgress>().resumed)
                return true;
        }
        return false;
    };
    QCOMPARE(anyResumed(progressB), shownResumed);
    QCOMPARE(anyResumed(progressA), shownResumed);
    QTRY_COMPARE(b.kept().size(), keptAfter);
}

// Kept content older than a day goes when a session is given its save
// directory (a program's start), every hour while it runs, and when a lane
// from a known peer comes; younger kept content and the user's own files
// stay.
void TestSessionLane::keptContentExpires_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("rounds"); // of old files made, then the moment
    QTest::newRow("at start") << "start" << 1;
    QTest::newRow("each hour") << "hour" << 2;
    QTest::newRow("lane from a known peer") << "lane" << 1;
}

void TestSessionLane::keptContentExpires()
{
    QFETCH(QString, when);
    QFETCH(int, rounds);
    Side a;
    const QString young = a.save.filePath(".zelvo-kept-" + QString(64, QLatin1Char('b')));
    const QString own = a.save.filePath("notes.txt");
    const QDateTime now = QDateTime::currentDateTime();
    for (const QString &file : {young, own})
        writeTreeFile(file, "content");
    setModified(young, now.addSecs(-23 * 3600));
    setModified(own, now.addSecs(-25 * 3600));
    std::unique_ptr<TransferSession> started;
    for (int round = 0; round < rounds; ++round) {
        const QString old = a.save.filePath(".zelvo-kept-" + QString(63, QLatin1Char('a')) + QString::number(round));
        writeTreeFile(old, "content");
        setModified(old, now.addSecs(-25 * 3600));
        if (when == "start") {
            started = std::make_unique<TransferSession>(a.clock, a.queueTimer, a.chunkTimer);
            started->setSaveDirectory(a.save.path());
        } else if (when == "hour") {
            a.clock.advance(60 * 60 * 1000);
        } else {
            a.session.addLane(&a.legacy, std::make_unique<LaneLink>(a.lane), Sha256::hexOf("b"));
        }
        QVERIFY2(!QFile::exists(old), qPrintable(when));
    }
    QVERIFY(QFile::exists(young));
    QVERIFY(QFile::exists(own));
}

// Without a lane a dropped folder's files go under their own names,
// numbered where they repeat within the drop; the file dropped beside the
// folder keeps its name.  The session says once per drop that the folders
// were not kept.
void TestSessionLane::folderWithoutLaneGoesFlat()
{
    Side a;
    RepeatedNames tree;
    QSignalSpy notices(&a.session, &TransferSession::notice);
    QSignalSpy problems(&a.session, &TransferSession::problem);
    QSignalSpy sent(&a.session, &TransferSession::fileSent);

    QCOMPARE(a.session.offer(tree.drop()), TransferSession::Offer::Queued);
    // The queue shows where each file lies.
    QCOMPARE(a.session.queue().name(0), QStringLiteral("相册\\b.jpg"));
    QVERIFY(a.clock.advanceUntil([&] { return sent.size() == 4; }, 60000));
    const QStringList flat{"b (2).jpg", "b (3).jpg", "README", "b.jpg"};
    QCOMPARE(announcedNames(a.legacy), flat);
    QStringList reported;
    for (const QList<QVariant> &args : sent)
        reported.append(args.at(0).toString());
    QCOMPARE(reported, flat);
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.at(0).at(0).toString(),
             QStringLiteral("文件夹未保留：文件夹中的文件以各自的文件名发送，重名的加了编号"));
    QVERIFY(problems.isEmpty());

    // Another drop is told again; a file dropped on its own says nothing.
    a.session.enqueue({tree.dir.filePath("b.jpg")});
    a.session.enqueue({tree.dir.filePath("相册/子")});
    QVERIFY(a.clock.advanceUntil([&] { return sent.size() == 7; }, 60000));
    QCOMPARE(announcedNames(a.legacy).mid(4), (QStringList{"b.jpg", "b.jpg", "README"}));
    QCOMPARE(notices.size(), 2);
}

// Over a lane the same drop goes whole, sub-folders and all, with no
// notice; the legacy connection carries nothing.
void TestSessionLane::folderOverLaneKeepsItsTree()
{
    Side a, b;
    join(a, b);
    RepeatedNames tree;
    QSignalSpy notices(&a.session, &TransferSession::notice);
    QSignalSpy received(&b.session, &TransferSession::fileReceived);

    QCOMPARE(a.session.offer(tree.drop()), TransferSession::Offer::Queued);
    QTRY_COMPARE(received.size(), 4);
    QCOMPARE(readTreeFile(b.save.filePath("相册/b.jpg")), treePattern(300, 1));
    QCOMPARE(readTreeFile(b.save.filePath("相册/子/b.jpg")), treePattern(200, 2));
    QCOMPARE(readTreeFile(b.save.filePath("相册/子/孙/README")), treePattern(100, 3));
    QCOMPARE(readTreeFile(b.save.filePath("b.jpg")), treePattern(50, 4));
    QVERIFY(notices.isEmpty());
    QVERIFY(a.legacy.sent.isEmpty());
}

// A Linux file name may hold "\", which the legacy wire's receivers take
// for a folder: there it goes with "_" in its place, numbered like a
// folder's flat names, and the session says so once per drop, besides the
// folders not kept.  The lane is not told anything new.
void TestSessionLane::backslashNamesGoStorable()
{
    QTemporaryDir src;
    writeTreeFile(src.filePath("a\\b.txt"), treePattern(10, 1));
    writeTreeFile(src.filePath("a_b.txt"), treePattern(20, 2));
    writeTreeFile(src.filePath("f/x\\y.txt"), treePattern(30, 3));
    writeTreeFile(src.filePath("c\\d.txt"), treePattern(40, 4));
    const QString backslashNotice = QStringLiteral("对方会把文件名中的“\\”当作文件夹：这些文件名中的“\\”已改为“_”发送，重名的加了编号");
    const QString folderNotice = QStringLiteral("文件夹未保留：文件夹中的文件以各自的文件名发送，重名的加了编号");

    Side a;
    QSignalSpy notices(&a.session, &TransferSession::notice);
    QSignalSpy sent(&a.session, &TransferSession::fileSent);
    QCOMPARE(a.session.offer({src.filePath("a\\b.txt"), src.filePath("a_b.txt"), src.filePath("f")}),
             TransferSession::Offer::Queued);
    QCOMPARE(a.session.queue().name(0), QStringLiteral("a\\b.txt"));
    QVERIFY(a.clock.advanceUntil([&] { return sent.size() == 3; }, 60000));
    a.session.enqueue({src.filePath("c\\d.txt")});
    QVERIFY(a.clock.advanceUntil([&] { return sent.size() == 4; }, 60000));
    QCOMPARE(announcedNames(a.legacy), (QStringList{"a_b (2).txt", "a_b.txt", "x_y.txt", "c_d.txt"}));
    QStringList told;
    for (const QList<QVariant> &args : std::as_const(notices))
        told.append(args.at(0).toString());
    QCOMPARE(told, (QStringList{backslashNotice, folderNotice, backslashNotice}));

    Side b, c;
    join(b, c);
    QSignalSpy laneNotices(&b.session, &TransferSession::notice);
    QSignalSpy received(&c.session, &TransferSession::fileReceived);
    QCOMPARE(b.session.offer({src.filePath("c\\d.txt")}), TransferSession::Offer::Queued);
    QTRY_COMPARE(received.size(), 1);
    QVERIFY(laneNotices.isEmpty());
    QVERIFY(b.legacy.sent.isEmpty());
}

// A send over the lane reports its run besides the file in hand: files
// done of files queued (which grows when files are queued during the run)
// and the run's bytes; a new run counts from nothing again.  The legacy
// wire reports no run.
void TestSessionLane::laneProgressTellsTheRun()
{
    Side a, b;
    join(a, b);
    QTemporaryDir source;
    // More than the sender hands the lane in one go: it is still going
    // when the next files are queued.
    const qint64 big = LaneSender::PendingBound + 4 * lane::MaxChunk;
    writeTreeFile(source.filePath("one.bin"), treePattern(big, 1));
    writeTreeFile(source.filePath("two.bin"), treePattern(1000, 2));
    writeTreeFile(source.filePath("three.bin"), treePattern(500, 3));
    QList<TransferProgress> reports;
    // Files reported sent (receipted) when each report came.
    int sentSoFar = 0;
    QList<int> sentAtReport;
    connect(&a.session, &TransferSession::fileSent, this, [&] { ++sentSoFar; });
    connect(&a.session, &TransferSession::progressChanged, this, [&](const TransferProgress &progress) {
        reports.append(progress);
        sentAtReport.append(sentSoFar);
    });
    QSignalSpy finished(&a.session, &TransferSession::queueRunFinished);

    a.session.enqueue({source.filePath("one.bin")});
    // Queued while the first file is still going.
    QVERIFY(!reports.isEmpty() && reports.last().bytesDone < big);
    a.session.enqueue({source.filePath("two.bin"), source.filePath("three.bin")});
    QTRY_COMPARE(finished.size(), 1);

    const TransferProgress &first = reports.first();
    QCOMPARE(first.runFilesDone, 0);
    QCOMPARE(first.runFilesQueued, 1);
    QCOMPARE(first.runBytesTotal, big);
    // The last receipt is told too: every file done.
    const TransferProgress &last = reports.last();
    QCOMPARE(last.name, QStringLiteral("three.bin"));
    QCOMPARE(last.runFilesDone, 3);
    QCOMPARE(last.runFilesQueued, 3);
    QCOMPARE(last.runBytesDone, big + 1500);
    QCOMPARE(last.runBytesTotal, big + 1500);
    for (qsizetype i = 1; i < reports.size(); ++i) {
        QVERIFY(reports.at(i).runBytesDone >= reports.at(i - 1).runBytesDone);
        QVERIFY(reports.at(i).runBytesDone <= reports.at(i).runBytesTotal);
        // A file is done once, when its receipt has come.
        QCOMPARE(reports.at(i).runFilesDone, sentAtReport.at(i));
    }

    reports.clear();
    a.session.enqueue({source.filePath("two.bin")});
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(reports.first().runFilesDone, 0);
    QCOMPARE(reports.last().runFilesDone, 1);
    QCOMPARE(reports.last().runFilesQueued, 1);
    QCOMPARE(reports.last().runBytesDone, 1000);

    // Without the lane the wire reports the file alone, as it always has.
    a.session.removeLane(&a.lane, QStringLiteral("gone: "));
    reports.clear();
    a.session.enqueue({source.filePath("two.bin")});
    QVERIFY(a.clock.advanceUntil([&] { return finished.size() == 3; }, 20000));
    QVERIFY(!reports.isEmpty());
    for (const TransferProgress &progress : std::as_const(reports))
        QVERIFY(!progress.hasRun() && progress.runBytesTotal == 0);
}

// Every file reached the peer and was put in place, but no receipt came
// back before both connections went: none is reported sent, all stay
// queued, and all go again, in their order, over the next connection (its
// lane, or its legacy wire when it has none); each is reported sent once.
void TestSessionLane::unreceiptedFilesGoAgain_data()
{
    QTest::addColumn<bool>("nextHasLane");
    QTest::newRow("over the next lane") << true;
    QTest::newRow("over the legacy wire") << false;
}

void TestSessionLane::unreceiptedFilesGoAgain()
{
    QFETCH(bool, nextHasLane);
    Side a, b;
    join(a, b);
    QCoreApplication::processEvents(); // the hellos
    // What b says back (its receipts) is lost on the way.
    b.lane.arrive = [](const QByteArray &) {};
    QTemporaryDir source;
    const QStringList names{"1.bin", "2.bin", "3.bin"};
    QStringList paths;
    for (int i = 0; i < names.size(); ++i) {
        paths.append(source.filePath(names.at(i)));
        writeTreeFile(paths.last(), treePattern(1000 * (i + 1), i + 20));
    }
    QSignalSpy sent(&a.session, &TransferSession::fileSent);
    QSignalSpy finished(&a.session, &TransferSession::queueRunFinished);
    QSignalSpy receivedB(&b.session, &TransferSession::fileReceived);
    a.session.enqueue(paths);
    QTRY_COMPARE(receivedB.size(), 3);
    QCoreApplication::processEvents();
    QVERIFY(sent.isEmpty());
    QVERIFY(finished.isEmpty());
    QVERIFY(a.session.isQueueActive());
    QCOMPARE(a.session.queue().count(), 3);

    a.cut();
    b.cut();
    QVERIFY(sent.isEmpty());
    QCOMPARE(a.session.queue().count(), 3);
    for (const QString &name : names)
        QVERIFY(QFile::remove(b.save.filePath(name)));

    a.reconnect();
    b.reconnect();
    if (nextHasLane) {
        join(a, b);
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(a.legacy.sent.isEmpty());
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(readTreeFile(b.save.filePath(names.at(i))), treePattern(1000 * (i + 1), i + 20));
    } else {
        QVERIFY(a.clock.advanceUntil([&] { return finished.size() == 1; }, 60000));
        QCOMPARE(announcedNames(a.legacy), names);
    }
    QStringList reported;
    for (const QList<QVariant> &args : std::as_const(sent))
        reported.append(args.at(0).toString());
    QCOMPARE(reported, names);
    QCOMPARE(a.session.queue().count(), 0);
}

QTEST_GUILESS_MAIN(TestSessionLane)
#include "tst_sessionlane.moc"
