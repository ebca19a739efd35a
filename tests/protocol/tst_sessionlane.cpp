#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "FakeLink.h"
#include "FakeTickTimer.h"
#include "LaneFrameWriter.h"
#include "LaneSender.h"
#include "PipeLink.h"
#include "SendQueueModel.h"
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
        lane::Hello hello;
        hello.clientAddress = QByteArray(16, '\0');
        hello.clientPort = 1;
        lane.send(LaneFrameWriter::hello(hello));
    }
};

// Two sides whose lanes reach each other.
void join(Side &a, Side &b)
{
    a.lane.arrive = [&b](const QByteArray &bytes) { b.session.handleArrival(&b.lane, bytes); };
    b.lane.arrive = [&a](const QByteArray &bytes) { a.session.handleArrival(&a.lane, bytes); };
    a.session.addLane(&a.legacy, &a.lane);
    b.session.addLane(&b.legacy, &b.lane);
}

} // namespace

class TestSessionLane : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sendsGoOverTheLane();
    void laneGoneMidFileFallsBackToLegacy();
    void brokenLaneIsReported();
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
    QVERIFY(!a.session.hasLane(&a.legacy));
    QCOMPARE(problemsB.last().at(0).toString(), QStringLiteral("cut: big.bin"));
    QVERIFY(QDir(b.save.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    QCOMPARE(a.session.queue().count(), 1);
    QVERIFY(a.session.isQueueActive());
    QVERIFY(a.clock.advanceUntil([&] { return !a.legacy.sent.isEmpty(); }, 1000));
    QVERIFY(a.legacy.sent.first().bytes.endsWith("big.bin"));
}

// A peer that breaks the framing ends the lane: the session says so, for
// its owner to close both connections.
void TestSessionLane::brokenLaneIsReported()
{
    Side a;
    QList<TransferLink *> ended;
    connect(&a.session, &TransferSession::laneEnded, this, [&](TransferLink *lane) { ended.append(lane); });
    QSignalSpy problems(&a.session, &TransferSession::problem);
    a.session.addLane(&a.legacy, &a.lane);
    QVERIFY(a.session.hasLane(&a.legacy));
    a.session.handleArrival(&a.lane, QByteArray::fromHex("0000000109ff"));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.at(0), static_cast<TransferLink *>(&a.lane));
    QCOMPARE(problems.size(), 1);
    a.session.removeConnection(&a.legacy, QStringLiteral("gone: "));
    QVERIFY(!a.session.hasLane(&a.legacy));
    QVERIFY(!a.session.isConnected());
}

QTEST_GUILESS_MAIN(TestSessionLane)
#include "tst_sessionlane.moc"
