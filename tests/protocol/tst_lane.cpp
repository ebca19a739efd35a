#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <tuple>

#include "StorageWorker.h"
#include "ContentHash.h"
#include "DropExpander.h"
#include "LaneDataFrame.h"
#include "LaneFrameReader.h"
#include "LaneFrameWriter.h"
#include "LaneLink.h"
#include "LaneReceiver.h"
#include "LaneSender.h"
#include "PipeLink.h"
#include "SendQueueModel.h"
#include "TreeFiles.h"
#include "SinkLink.h"

using namespace zelvo;
using namespace zelvo::test;

namespace {

// Every file and folder below root, files with their content.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString key = QDir(root).relativeFilePath(info.filePath());
        if (info.isDir()) {
            out.insert(key, "dir");
        } else {
            QFile file(info.filePath());
            out.insert(key, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
    }
    return out;
}

QByteArray hello()
{
    lane::Hello h;
    h.clientAddress = QByteArray(16, '\0');
    h.clientAddress[15] = 1;
    h.clientPort = 40000;
    return LaneFrameWriter::hello(h);
}

QByteArray header(quint32 id, const QString &path, qint64 size, qint64 offset = 0)
{
    lane::FileHeader h;
    h.id = id;
    h.path = path;
    h.size = size;
    h.permissions = 0644;
    h.offset = offset;
    return LaneFrameWriter::fileHeader(h);
}

QByteArray end(quint32 id, const QByteArray &content)
{
    return LaneFrameWriter::end(lane::End{id, ContentHash::of(content)});
}

// One end of a lane over link: the lane with both its sides attached,
// sends going over it.  The sender works off its own queue, or another
// end's.
struct End {
    SendQueueModel queue;
    LaneLink lane;
    LaneReceiver receiver;
    LaneSender sender;

    End(StorageWorker &storage, TransferLink &link, SendQueue *sharedQueue = nullptr)
        : lane(link), receiver(storage, lane), sender(storage, sharedQueue ? *sharedQueue : queue, lane)
    {
        lane.attach(receiver, sender);
        sender.setActive(true);
    }
};

// One program's end of a lane that says hello and sends what it is offered.
struct Side : End {
    Side(StorageWorker &storage, PipeLink &out, const QString &saveDirectory) : End(storage, out)
    {
        receiver.setSaveDirectory(saveDirectory);
        out.drained = [this] { sender.pump(); };
        out.send(hello());
    }

    void offer(const QStringList &paths)
    {
        for (const QueueEntry &entry : DropExpander::expand(paths))
            queue.append(entry);
        sender.startQueueRun();
    }
};

} // namespace

class TestLane : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void filesAndTreesBothWaysAtOnce();
    void peerRefusalStopsTheFile();
    void mismatchedHashPutsNothingInPlace();
    void wrongHashTwiceGivesTheFileUp_data();
    void wrongHashTwiceGivesTheFileUp();
    void hostileSequences_data();
    void hostileSequences();
    void resumeAnswers_data();
    void resumeAnswers();
    void receipts_data();
    void receipts();
    void receiptFollowsTheCommit();
    void helloReadOnceThenHeld_data();
    void helloReadOnceThenHeld();
    void framesReachTheirSide();
    void cutOffFileLeavesNothing();
    void timeAndModeCarried();
    void strangersFileTamed_data();
    void strangersFileTamed();
    void homeIsNeverTheSaveFolder();
};

// Two sides send to each other at the same time: single files (empty, one
// byte short of a chunk, several chunks) and a folder tree arrive byte for
// byte, the tree kept, and the sender never held much more than its bound.
void TestLane::filesAndTreesBothWaysAtOnce()
{
    QTemporaryDir source, saveA, saveB;
    writeTreeFile(source.filePath("one/empty.bin"), {});
    writeTreeFile(source.filePath("one/almost.bin"), treePattern(lane::MaxChunk - 1, 1));
    writeTreeFile(source.filePath("one/big.bin"), treePattern(3 * lane::MaxChunk + 12345, 2));
    writeTreeFile(source.filePath("相册/子/b.jpg"), treePattern(70000, 3));
    writeTreeFile(source.filePath("相册/c.txt"), treePattern(10, 4));
    writeTreeFile(source.filePath("two/x.bin"), treePattern(20 * lane::MaxChunk + 5, 5));

    StorageWorker storage;
    PipeLink aToB, bToA;
    Side a(storage, aToB, saveA.path());
    Side b(storage, bToA, saveB.path());
    aToB.arrive = [&](const QByteArray &bytes) { b.receiver.handleArrival(bytes); };
    bToA.arrive = [&](const QByteArray &bytes) { a.receiver.handleArrival(bytes); };
    QSignalSpy problemsA(&a.receiver, &LaneReceiver::receiveFailed);
    QSignalSpy problemsB(&b.receiver, &LaneReceiver::receiveFailed);
    QSignalSpy receivedA(&a.receiver, &LaneReceiver::fileReceived);
    QSignalSpy receivedB(&b.receiver, &LaneReceiver::fileReceived);
    QSignalSpy sentA(&a.sender, &LaneSender::fileSent);

    a.offer({source.filePath("one/empty.bin"), source.filePath("one/almost.bin"), source.filePath("one/big.bin"),
             source.filePath("相册")});
    b.offer({source.filePath("two/x.bin"), source.filePath("相册")});

    QTRY_COMPARE_WITH_TIMEOUT(receivedB.size(), 5, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(receivedA.size(), 3, 30000);
    QCOMPARE(sentA.size(), 5);
    QVERIFY(!a.sender.isQueueActive() && !b.sender.isQueueActive());
    QVERIFY2(problemsA.isEmpty() && problemsB.isEmpty(), "no problem reported");

    QMap<QString, QByteArray> expectB = snapshot(source.path());
    expectB.remove("one");
    expectB.remove("two");
    expectB.remove("two/x.bin");
    for (const char *name : {"empty.bin", "almost.bin", "big.bin"})
        expectB.insert(QString::fromLatin1(name), expectB.take("one/" + QString::fromLatin1(name)));
    QCOMPARE(snapshot(saveB.path()), expectB);

    QMap<QString, QByteArray> expectA = snapshot(source.filePath("相册"));
    QMap<QString, QByteArray> treeA;
    for (auto it = expectA.cbegin(); it != expectA.cend(); ++it)
        treeA.insert("相册/" + it.key(), it.value());
    treeA.insert("相册", "dir");
    treeA.insert("x.bin", treePattern(20 * lane::MaxChunk + 5, 5));
    QCOMPARE(snapshot(saveA.path()), treeA);

    // Memory stays flat: what waits is bounded, not the file's size.
    QVERIFY2(bToA.maxPending <= LaneSender::PendingBound + 2 * lane::MaxPayload,
             qPrintable(QString::number(bToA.maxPending)));
}

// A name the receiver refuses comes back as an error frame: the sender
// gives that file up, reports it, and the next file still arrives.
void TestLane::peerRefusalStopsTheFile()
{
    QTemporaryDir source, save;
    writeTreeFile(source.filePath("first.bin"), treePattern(4 * lane::MaxChunk, 6));
    writeTreeFile(source.filePath("second.bin"), treePattern(1000, 7));
    // A file of the first name's name already stands as a folder there.
    QVERIFY(QDir(save.path()).mkpath("first.bin/inside"));

    StorageWorker storage;
    PipeLink aToB, bToA;
    Side a(storage, aToB, source.path());
    Side b(storage, bToA, save.path());
    aToB.arrive = [&](const QByteArray &bytes) { b.receiver.handleArrival(bytes); };
    bToA.arrive = [&](const QByteArray &bytes) { a.receiver.handleArrival(bytes); };
    QSignalSpy failed(&a.sender, &LaneSender::fileFailed);
    QSignalSpy refused(&b.receiver, &LaneReceiver::receiveFailed);
    QSignalSpy received(&b.receiver, &LaneReceiver::fileReceived);
    QSignalSpy broken(&b.lane, &LaneLink::broken);

    a.offer({source.filePath("first.bin"), source.filePath("second.bin")});
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(refused.size(), 1);
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("first.bin"));
    QVERIFY(broken.isEmpty());
    QCOMPARE(snapshot(save.path()).value("second.bin"), treePattern(1000, 7));
}

void TestLane::mismatchedHashPutsNothingInPlace()
{
    QTemporaryDir save;
    StorageWorker storage;
    SinkLink answers;
    End end(storage, answers);
    LaneReceiver &receiver = end.receiver;
    receiver.setSaveDirectory(save.path());
    QSignalSpy failed(&receiver, &LaneReceiver::receiveFailed);
    QSignalSpy received(&receiver, &LaneReceiver::fileReceived);

    const QByteArray content = treePattern(5000, 8);
    QByteArray altered = content;
    altered[4000] = char(altered[4000] ^ 1);
    receiver.handleArrival(hello() + header(1, "a.bin", content.size()) + laneDataFrame(1, altered)
                           + ::end(1, content));
    QVERIFY(storage.waitForAll(5000));
    QCoreApplication::processEvents();
    QCOMPARE(failed.size(), 1);
    QVERIFY(received.isEmpty());
    QVERIFY(answers.sent > 0); // the error frame
    QVERIFY(!end.lane.isStopped()); // the lane goes on
    QCOMPARE(snapshot(save.path()), (QMap<QString, QByteArray>{}));
}

// A peer that finds every file's hash wrong: it answers the first resume
// queries with half the file held and every end frame with an error frame
// HashMismatch.  It keeps each file header it reads as "path@offset".
struct MismatchingPeer : LaneFrameReader::Sink {
    // Queries answered at most: a sender that asked on and on would wait
    // for an answer instead of looping.
    static constexpr int AnswersAtMost = 3;

    LaneSender &sender;
    PipeLink &link;
    LaneFrameReader reader;
    QStringList headers;
    int queries = 0;
    bool readFailed = false;

    MismatchingPeer(LaneSender &s, PipeLink &l) : sender(s), link(l)
    {
        reader.read(hello(), *this);
        link.arrive = [this](const QByteArray &bytes) { readFailed |= !reader.read(bytes, *this); };
    }

    void helloRead(const lane::Hello &) override {}
    void fileHeaderRead(const lane::FileHeader &header) override
    {
        headers.append(QStringLiteral("%1@%2").arg(header.path).arg(header.offset));
    }
    void dataRead(quint32, QByteArrayView) override {}
    void endRead(const lane::End &end) override
    {
        sender.peerRefused(end.id, quint16(lane::Code::HashMismatch), QStringLiteral("wrong hash"));
    }
    void resumeQueryRead(const lane::ResumeQuery &query) override
    {
        if (++queries <= AnswersAtMost)
            readFailed |= !sender.takeAnswer(lane::ResumeAnswer{query.id, query.size / 2});
    }
    void resumeAnswerRead(const lane::ResumeAnswer &) override { readFailed = true; }
    void errorRead(const lane::Notice &) override { readFailed = true; }
    void closeRead(const lane::Notice &) override { readFailed = true; }
    void receiptRead(const lane::Receipt &) override { readFailed = true; }
};

// Bytes handed to the link, kept.
class KeepingLink : public TransferLink {
public:
    bool send(const QByteArray &b) override
    {
        bytes += b;
        return true;
    }
    qint64 bytesPending() const override { return 0; }
    qint64 kernelPending() const override { return 0; }
    QByteArray bytes;
};

// A peer that finds every hash wrong gets each file twice, the second time
// whole and not asked about, and each is then given up; the run ends.  A
// file large enough to be asked about each time it begins was sent on and
// on, read whole every round.
void TestLane::wrongHashTwiceGivesTheFileUp_data()
{
    QTest::addColumn<bool>("resumable");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QStringList>("headers"); // sorted
    QTest::addColumn<int>("queries");
    const QString half = QString::number(LaneSender::AskFromBytes / 2);
    QTest::newRow("asked about, half held")
        << true << LaneSender::AskFromBytes << QStringList{"a.bin@0", "a.bin@" + half, "b.bin@0", "b.bin@0"} << 1;
    QTest::newRow("sent whole") << false << qint64(5000) << QStringList{"a.bin@0", "a.bin@0", "b.bin@0", "b.bin@0"}
                                << 0;
}

void TestLane::wrongHashTwiceGivesTheFileUp()
{
    QFETCH(bool, resumable);
    QFETCH(qint64, size);
    QFETCH(QStringList, headers);
    QFETCH(int, queries);
    QTemporaryDir source;
    QFile large(source.filePath("a.bin"));
    QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(size)); // sparse
    large.close();
    writeTreeFile(source.filePath("b.bin"), treePattern(3000, 17));

    StorageWorker storage;
    SendQueueModel queue;
    PipeLink link;
    LaneLink lane(link);
    LaneSender sender(storage, queue, lane);
    MismatchingPeer peer(sender, link);
    link.drained = [&sender] { sender.pump(); };
    sender.setActive(true);
    sender.setResumable(resumable);
    QSignalSpy failed(&sender, &LaneSender::fileFailed);
    QSignalSpy finished(&sender, &LaneSender::queueRunFinished);
    QSignalSpy progress(&sender, &LaneSender::progressChanged);
    queue.append({QStringLiteral("a.bin"), source.filePath("a.bin"), {}, size});
    queue.append({QStringLiteral("b.bin"), source.filePath("b.bin"), {}, 3000});
    sender.startQueueRun();

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QVERIFY(!peer.readFailed);
    QStringList sent = peer.headers;
    sent.sort();
    QCOMPARE(sent, headers);
    QCOMPARE(peer.queries, queries);
    QStringList given;
    for (const QList<QVariant> &args : std::as_const(failed))
        given.append(args.at(0).toString());
    given.sort();
    QCOMPARE(given, (QStringList{"a.bin", "b.bin"}));
    QCOMPARE(queue.count(), 0);
    // A file sent again still counts once in the run.
    for (const QList<QVariant> &args : std::as_const(progress))
        QCOMPARE(args.at(0).value<TransferProgress>().runFilesQueued, 2);
}

// Frame sequences a peer must not get away with: each stops the lane (or
// refuses the file), and nothing is put in place anywhere, nor left behind.
void TestLane::hostileSequences_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("breaks");
    const QByteArray c = treePattern(100, 9);
    const QByteArray full = header(1, "a.bin", c.size()) + laneDataFrame(1, c);

    QTest::newRow("data of an unknown id") << header(1, "a.bin", 100) + laneDataFrame(2, c) << true;
    QTest::newRow("data without a header") << laneDataFrame(1, c) << true;
    QTest::newRow("data beyond the size") << header(1, "a.bin", 99) + laneDataFrame(1, c) + end(1, c) << true;
    QTest::newRow("end without a header") << end(1, c) << true;
    QTest::newRow("end of another id") << full + end(2, c) << true;
    QTest::newRow("end before the content") << header(1, "a.bin", 100) + end(1, c) << true;
    QTest::newRow("header while a file is open") << full + header(2, "b.bin", 1) << true;
    QTest::newRow("id not increasing") << header(2, "../a.bin", 100) + laneDataFrame(2, c) + end(2, c)
                                               + header(1, "b.bin", 100) << true;
    QTest::newRow("offset never agreed") << header(1, "a.bin", 100, 50) << true;
    QTest::newRow("unknown frame type") << QByteArray::fromHex("000000010a00") << true;
    QTest::newRow("resume answer never asked") << LaneFrameWriter::resumeAnswer({1, 10}) << true;
    QTest::newRow("resume query while a file is open") << full + LaneFrameWriter::resumeQuery({2, "b.bin", 100, 0}) << true;
    QTest::newRow("resume query id not increasing")
        << header(2, "../a.bin", 100) + laneDataFrame(2, c) + end(2, c)
               + LaneFrameWriter::resumeQuery({1, "b.bin", 100, 0}) << true;
    QTest::newRow("offset after nothing was held")
        << LaneFrameWriter::resumeQuery({1, "a.bin", 100, 0}) + header(1, "a.bin", 100, 50) << true;
    QTest::newRow("path up and out") << header(1, "../out.bin", 100) + laneDataFrame(1, c) + end(1, c) << false;
    QTest::newRow("path up inside") << header(1, "a/../../out.bin", 100) + laneDataFrame(1, c) + end(1, c) << false;
    QTest::newRow("absolute path") << header(1, "/tmp/out.bin", 100) + laneDataFrame(1, c) + end(1, c) << false;
    QTest::newRow("backslash up") << header(1, "..\\out.bin", 100) + laneDataFrame(1, c) + end(1, c) << false;
    QTest::newRow("control character") << header(1, "a\nb.bin", 100) + laneDataFrame(1, c) + end(1, c) << false;
}

void TestLane::hostileSequences()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, breaks);
    QTemporaryDir outer;
    const QString save = outer.filePath("save/inner");
    QVERIFY(QDir().mkpath(save));
    StorageWorker storage;
    SinkLink answers;
    End end(storage, answers);
    LaneReceiver &receiver = end.receiver;
    receiver.setSaveDirectory(save);
    QSignalSpy broken(&end.lane, &LaneLink::broken);
    QSignalSpy failed(&receiver, &LaneReceiver::receiveFailed);
    QSignalSpy received(&receiver, &LaneReceiver::fileReceived);

    // One arrival, and the same bytes a byte at a time.
    receiver.handleArrival(hello() + bytes);
    QVERIFY(storage.waitForAll(5000));
    QCoreApplication::processEvents();
    QCOMPARE(broken.size(), breaks ? 1 : 0);
    QVERIFY(!failed.isEmpty());
    QVERIFY(received.isEmpty());
    QVERIFY(!receiver.isReceiving());
    QCOMPARE(snapshot(outer.path()), (QMap<QString, QByteArray>{{"save", "dir"}, {"save/inner", "dir"}}));

    End slow(storage, answers);
    slow.receiver.setSaveDirectory(save);
    QSignalSpy slowBroken(&slow.lane, &LaneLink::broken);
    const QByteArray all = hello() + bytes;
    for (qsizetype i = 0; i < all.size(); ++i)
        slow.lane.handleArrival(all.mid(i, 1));
    QVERIFY(storage.waitForAll(5000));
    QCoreApplication::processEvents();
    QCOMPARE(slowBroken.size(), breaks ? 1 : 0);
    QCOMPARE(snapshot(outer.path()), (QMap<QString, QByteArray>{{"save", "dir"}, {"save/inner", "dir"}}));
}

// Answers to a resume query the sender awaits: only the one for the file
// asked about, within its size, is taken; the sender then sends only the
// rest.  Anything else breaks the lane.
void TestLane::resumeAnswers_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<qint64>("held");
    QTest::addColumn<bool>("breaks");
    QTest::newRow("the awaited answer") << 1u << qint64(3000) << false;
    QTest::newRow("another file") << 2u << qint64(0) << true;
    QTest::newRow("more than the size") << 1u << qint64(4097) << true;
}

void TestLane::resumeAnswers()
{
    QFETCH(quint32, id);
    QFETCH(qint64, held);
    QFETCH(bool, breaks);
    QTemporaryDir source, save;
    writeTreeFile(source.filePath("a.bin"), treePattern(4096, 12));
    StorageWorker storage;
    SinkLink link;
    End end(storage, link);
    LaneSender &sender = end.sender;
    LaneReceiver &receiver = end.receiver;
    sender.setResumable(true);
    sender.askBeforeNextFile();
    receiver.setSaveDirectory(save.path());
    QSignalSpy broken(&end.lane, &LaneLink::broken);
    QSignalSpy sent(&sender, &LaneSender::fileSent);

    end.queue.append({QStringLiteral("a.bin"), source.filePath("a.bin")});
    sender.startQueueRun();
    QVERIFY(sender.isSendingFile());
    const qint64 asked = link.sent; // the query, and nothing more until the answer
    QVERIFY2(asked > 0 && asked < 100, qPrintable(QString::number(asked)));
    receiver.handleArrival(hello() + LaneFrameWriter::resumeAnswer({id, held}));
    QCOMPARE(broken.size(), breaks ? 1 : 0);
    if (!breaks) {
        QTRY_VERIFY(!sender.isSendingFile());
        // A header, the 1096 bytes not held in one data frame, the end frame.
        QVERIFY2(link.sent - asked < 4096 - held + 200, qPrintable(QString::number(link.sent)));
        QVERIFY(sent.isEmpty()); // until the receipt
        receiver.handleArrival(LaneFrameWriter::receipt({id}));
        QCOMPARE(sent.size(), 1);
    }
}

// Receipts for a file sent (id 1) over a lane: only the first one for a
// file whose end frame went out over that very lane counts it as sent; any
// other breaks the lane, except one for a file that was in flight on that
// lane when sends left it since (the file goes again all the same).  An
// error frame over another lane leaves the file alone.
void TestLane::receipts_data()
{
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<QString>("when"); // "ended", "before end", "other lane", "lane left"
    QTest::addColumn<bool>("breaks");
    QTest::addColumn<int>("sentCount");
    const QByteArray one = LaneFrameWriter::receipt({1});
    QTest::newRow("the awaited receipt") << one << "ended" << false << 1;
    QTest::newRow("unknown id") << LaneFrameWriter::receipt({2}) << "ended" << true << 0;
    QTest::newRow("a second receipt") << one + one << "ended" << true << 1;
    QTest::newRow("before the end frame") << one << "before end" << true << 0;
    QTest::newRow("over another lane") << one << "other lane" << true << 0;
    QTest::newRow("over a lane sends left") << one << "lane left" << false << 0;
    QTest::newRow("over a lane sends left, twice") << one + one << "lane left" << true << 0;
    // Another peer's refusal names another peer's file: this one stays.
    QTest::newRow("an error frame over another lane")
        << LaneFrameWriter::error({1, quint16(lane::Code::Refused), QStringLiteral("no")}) << "other lane" << false << 0;
}

void TestLane::receipts()
{
    QFETCH(QByteArray, frames);
    QFETCH(QString, when);
    QFETCH(bool, breaks);
    QFETCH(int, sentCount);
    QTemporaryDir source, save;
    writeTreeFile(source.filePath("a.bin"), treePattern(5000, 14));
    StorageWorker storage;
    KeepingLink link, other;
    End here(storage, link);
    End there(storage, other, &here.queue); // another lane of the same program
    there.sender.setActive(false);
    // Before its end: the file waits for a resume answer that never comes.
    here.sender.setResumable(when == "before end");
    here.sender.askBeforeNextFile();
    End &over = when == "other lane" ? there : here;
    QSignalSpy broken(&over.lane, &LaneLink::broken);
    QSignalSpy sent(&here.sender, &LaneSender::fileSent);
    QSignalSpy finished(&here.sender, &LaneSender::queueRunFinished);

    here.queue.append({QStringLiteral("a.bin"), source.filePath("a.bin")});
    here.sender.startQueueRun();
    QTRY_COMPARE(here.sender.isSendingFile(), when == "before end");
    if (when == "lane left") {
        here.sender.setActive(false);
        there.sender.setActive(true);
        there.sender.startQueueRun();
        QVERIFY(other.bytes.contains("a.bin")); // the file goes again there
    }
    QVERIFY(sent.isEmpty());
    QCOMPARE(here.queue.count(), 1); // in flight, still queued

    over.lane.handleArrival(hello() + frames);
    QCOMPARE(broken.size(), breaks ? 1 : 0);
    QCOMPARE(sent.size(), sentCount);
    QCOMPARE(here.queue.count(), 1 - sentCount);
    QCOMPARE(finished.size(), sentCount);
    if (breaks) // the peer is told why: a close frame (BadFrame)
        QVERIFY((when == "other lane" ? other : link).bytes.contains(QByteArray("\x08\x00\x01", 3)));
}

// The receipt goes to the peer once the file is in place, not before; a
// file whose commit fails gets an error frame instead, and so does one
// whose hash is wrong, and neither gets a receipt.
void TestLane::receiptFollowsTheCommit()
{
    QTemporaryDir save;
    StorageWorker storage;
    KeepingLink link;
    End inbound(storage, link);
    LaneReceiver &receiver = inbound.receiver;
    receiver.setSaveDirectory(save.path());
    QSignalSpy received(&receiver, &LaneReceiver::fileReceived);
    const QByteArray c = treePattern(3000, 15);
    const auto file = [&](quint32 id, const QString &name) {
        return header(id, name, c.size()) + laneDataFrame(id, c) + end(id, c);
    };
    // The link's bytes begin with an error frame about id with code (its
    // length and reason aside).
    const auto errorFirst = [&](quint32 id, lane::Code code) {
        return link.bytes.mid(4, 7) == LaneFrameWriter::error({id, quint16(code), QString()}).mid(4, 7);
    };

    receiver.handleArrival(hello() + file(1, "a.bin"));
    QVERIFY(!link.bytes.contains(LaneFrameWriter::receipt({1})));
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(link.bytes, LaneFrameWriter::receipt({1}));

    // Where the file goes, a folder with something in it stands by the
    // time its commit comes: the commit fails.
    link.bytes.clear();
    receiver.handleArrival(header(2, "b.bin", c.size()) + laneDataFrame(2, c));
    QVERIFY(QDir(save.path()).mkpath("b.bin/inside"));
    QSignalSpy failed(&receiver, &LaneReceiver::receiveFailed);
    receiver.handleArrival(end(2, c));
    QTRY_COMPARE(failed.size(), 1);
    QVERIFY(errorFirst(2, lane::Code::WriteFailed));

    link.bytes.clear();
    receiver.handleArrival(header(3, "c.bin", c.size()) + laneDataFrame(3, c) + end(3, treePattern(3000, 16)));
    QVERIFY(storage.waitForAll(5000));
    QCoreApplication::processEvents();
    QVERIFY(errorFirst(3, lane::Code::HashMismatch));
    for (quint32 id : {2u, 3u})
        QVERIFY(!link.bytes.contains(LaneFrameWriter::receipt({id})));
    QCOMPARE(received.size(), 1);
}

// The connection goes in the middle of a file (and of a data frame): its
// temporary file goes, an older file of that name stays whole.
void TestLane::cutOffFileLeavesNothing()
{
    QTemporaryDir save;
    writeTreeFile(save.filePath("d/a.bin"), "older");
    StorageWorker storage;
    SinkLink answers;
    auto side = std::make_unique<End>(storage, answers);
    LaneReceiver *receiver = &side->receiver;
    receiver->setSaveDirectory(save.path());
    QSignalSpy failed(receiver, &LaneReceiver::receiveFailed);
    const QByteArray content = treePattern(3 * lane::MaxChunk, 10);
    const QByteArray frames = header(1, "d/a.bin", content.size())
        + laneDataFrame(1, QByteArrayView(content).first(lane::MaxChunk))
        + laneDataFrame(1, QByteArrayView(content).sliced(lane::MaxChunk, lane::MaxChunk));
    receiver->handleArrival(hello() + frames.first(frames.size() - 1000));
    QVERIFY(receiver->isReceiving());
    receiver->abandon(QStringLiteral("cut: "));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("cut: d/a.bin"));
    side.reset();
    QVERIFY(storage.waitForAll(5000));
    QCOMPARE(snapshot(save.path()), (QMap<QString, QByteArray>{{"d", "dir"}, {"d/a.bin", "older"}}));
}

// Before a lane belongs anywhere only its hello is read, once, however its
// bytes come: what comes behind it waits unread, and is read as files once
// the sides are attached.  A second hello breaks the lane; a stranger's
// first frame stops it before it belongs anywhere, with nothing sent.
void TestLane::helloReadOnceThenHeld_data()
{
    QTest::addColumn<qsizetype>("pieceBytes");
    QTest::newRow("one arrival") << qsizetype(1 << 20);
    QTest::newRow("a byte at a time") << qsizetype(1);
    QTest::newRow("pieces across the hello's end") << qsizetype(7);
}

void TestLane::helloReadOnceThenHeld()
{
    QFETCH(qsizetype, pieceBytes);
    QTemporaryDir save;
    StorageWorker storage;
    KeepingLink link;
    SendQueueModel queue;
    LaneLink lane(link);
    QSignalSpy hellos(&lane, &LaneLink::helloReceived);
    const QByteArray c = treePattern(3000, 18);
    const QByteArray file = header(1, "a.bin", c.size()) + laneDataFrame(1, c) + end(1, c);
    const QByteArray all = hello() + file;
    for (qsizetype at = 0; at < all.size(); at += pieceBytes)
        lane.handleArrival(all.mid(at, pieceBytes));
    QCOMPARE(hellos.size(), 1);
    QVERIFY(lane.hasHello());
    QCOMPARE(lane.hello().clientPort, quint16(40000));
    QCOMPARE(lane.heldBytes(), file.size());

    LaneReceiver receiver(storage, lane);
    LaneSender sender(storage, queue, lane);
    receiver.setSaveDirectory(save.path());
    QSignalSpy received(&receiver, &LaneReceiver::fileReceived);
    lane.attach(receiver, sender);
    lane.readHeld();
    QCOMPARE(lane.heldBytes(), 0);
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(snapshot(save.path()), (QMap<QString, QByteArray>{{"a.bin", c}}));

    QSignalSpy broken(&lane, &LaneLink::broken);
    lane.handleArrival(hello());
    QCOMPARE(broken.size(), 1);
    QCOMPARE(hellos.size(), 1);

    KeepingLink strangers;
    LaneLink stranger(strangers);
    stranger.handleArrival(header(1, "a.bin", 10));
    QVERIFY(stranger.isStopped());
    QVERIFY(!stranger.hasHello());
    QVERIFY(!stranger.errorString().isEmpty());
    QVERIFY(strangers.bytes.isEmpty());
}

// Frames about files sent from here reach the outbound side in the middle
// of a file coming in and leave that file alone: a receipt counts one file
// sent, a refusal gives the other up, and the incoming file arrives whole.
void TestLane::framesReachTheirSide()
{
    QTemporaryDir source, save;
    writeTreeFile(source.filePath("a.bin"), treePattern(3000, 19));
    writeTreeFile(source.filePath("b.bin"), treePattern(3000, 20));
    StorageWorker storage;
    KeepingLink link;
    End end(storage, link);
    end.receiver.setSaveDirectory(save.path());
    QSignalSpy sent(&end.sender, &LaneSender::fileSent);
    QSignalSpy failed(&end.sender, &LaneSender::fileFailed);
    QSignalSpy received(&end.receiver, &LaneReceiver::fileReceived);
    QSignalSpy problems(&end.receiver, &LaneReceiver::receiveFailed);
    end.queue.append({QStringLiteral("a.bin"), source.filePath("a.bin")});
    end.queue.append({QStringLiteral("b.bin"), source.filePath("b.bin")});
    end.sender.startQueueRun();
    QTRY_VERIFY(!end.sender.isSendingFile()); // both in flight: ids 1 and 2

    const QByteArray c = treePattern(5000, 21);
    end.lane.handleArrival(hello() + header(1, "in.bin", c.size()) + laneDataFrame(1, QByteArrayView(c).first(2000)));
    QVERIFY(end.receiver.isReceiving());
    end.lane.handleArrival(LaneFrameWriter::receipt({1})
                           + LaneFrameWriter::error({2, quint16(lane::Code::Refused), QStringLiteral("no")}));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("b.bin"));
    QVERIFY(end.receiver.isReceiving());
    QVERIFY(problems.isEmpty());

    end.lane.handleArrival(laneDataFrame(1, QByteArrayView(c).sliced(2000)) + ::end(1, c));
    QTRY_COMPARE(received.size(), 1);
    QVERIFY(problems.isEmpty());
    QVERIFY(!end.lane.isStopped());
    QCOMPARE(snapshot(save.path()), (QMap<QString, QByteArray>{{"in.bin", c}}));
}

// A received file gets the source's modification time and permission bits,
// but never its set-user-ID, set-group-ID or sticky bits.
void TestLane::timeAndModeCarried()
{
    QTemporaryDir source, save;
    const QString first = source.filePath("a.bin");
    const QString second = source.filePath("sub/b.bin");
    writeTreeFile(first, treePattern(3000, 13));
    writeTreeFile(second, {});
    QVERIFY(::chmod(QFile::encodeName(first).constData(), 07751) == 0);
    QVERIFY(::chmod(QFile::encodeName(second).constData(), 0600) == 0);
    const qint64 firstMs = 981173106789; // 2001-02-03 04:05:06.789 UTC
    const qint64 secondMs = 1234;
    for (const auto &[path, ms] : {std::pair{first, firstMs}, std::pair{second, secondMs}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), QFileDevice::FileModificationTime));
    }

    StorageWorker storage;
    PipeLink aToB, bToA;
    Side a(storage, aToB, source.path());
    Side b(storage, bToA, save.path());
    aToB.arrive = [&](const QByteArray &bytes) { b.receiver.handleArrival(bytes); };
    bToA.arrive = [&](const QByteArray &bytes) { a.receiver.handleArrival(bytes); };
    QSignalSpy received(&b.receiver, &LaneReceiver::fileReceived);
    a.offer({first, source.filePath("sub")});
    QTRY_COMPARE(received.size(), 2);

    for (const auto &[name, mode, ms] : {std::tuple{"a.bin", 0751, firstMs}, std::tuple{"sub/b.bin", 0600, secondMs}}) {
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(save.filePath(QString::fromLatin1(name))).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
        QCOMPARE(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, ms);
    }
}

// What a sender's header may ask for and what the file gets here: its
// permissions only as far as the umask allows and never setuid, setgid or
// sticky, its time no later than a day from now; a name that turns the
// direction of text round is refused with a reason and nothing is written.
void TestLane::strangersFileTamed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<qint64>("mtimeMs");
    const qint64 year2001 = 981173106789;
    QTest::newRow("0777") << "a.bin" << 0777 << year2001;
    QTest::newRow("setuid, setgid, sticky") << "a.bin" << 07777 << year2001;
    QTest::newRow("year 2400") << "a.bin" << 0644 << Q_INT64_C(13569465600000);
    QTest::newRow("right-to-left override") << QStringLiteral("invoice\u202Efdp.exe") << 0644 << year2001;
    QTest::newRow("left-to-right embedding") << QStringLiteral("a\u202Ab.txt") << 0644 << year2001;
    QTest::newRow("first strong isolate, in a folder") << QStringLiteral("x\u2068y/b.txt") << 0644 << year2001;
    QTest::newRow("pop directional isolate") << QStringLiteral("b\u2069.txt") << 0644 << year2001;
}

void TestLane::strangersFileTamed()
{
    QFETCH(QString, name);
    QFETCH(int, permissions);
    QFETCH(qint64, mtimeMs);
    const mode_t umask = ::umask(022);
    ::umask(umask);
    QTemporaryDir save;
    StorageWorker storage;
    SinkLink answers;
    End end(storage, answers);
    LaneReceiver &receiver = end.receiver;
    receiver.setSaveDirectory(save.path());
    QSignalSpy failed(&receiver, &LaneReceiver::receiveFailed);
    QSignalSpy received(&receiver, &LaneReceiver::fileReceived);

    const QByteArray content = treePattern(3000, 14);
    lane::FileHeader h;
    h.id = 1;
    h.path = name;
    h.size = content.size();
    h.mtimeMs = mtimeMs;
    h.permissions = quint32(permissions);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    receiver.handleArrival(hello() + LaneFrameWriter::fileHeader(h) + laneDataFrame(1, content) + ::end(1, content));
    QVERIFY(storage.waitForAll(5000));
    QCoreApplication::processEvents();

    if (name.contains(QChar(u'\u202E')) || name.contains(QChar(u'\u202A')) || name.contains(QChar(u'\u2068'))
        || name.contains(QChar(u'\u2069'))) {
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.at(0).at(0).toString().contains(QStringLiteral("改变文字方向")),
                 qPrintable(failed.at(0).at(0).toString()));
        QCOMPARE(snapshot(save.path()), (QMap<QString, QByteArray>{}));
        return;
    }
    QTRY_COMPARE(received.size(), 1);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(save.filePath(name)).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), permissions & 0777 & ~int(umask));
    const qint64 written = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    const qint64 day = 24 * 60 * 60 * 1000;
    if (mtimeMs > before + day)
        QVERIFY2(written >= before + day && written <= QDateTime::currentMSecsSinceEpoch() + day,
                 qPrintable(QDateTime::fromMSecsSinceEpoch(written, Qt::UTC).toString(Qt::ISODate)));
    else
        QCOMPARE(written, mtimeMs);
}

// A save folder that is the home folder itself (however it is written)
// takes nothing: a stranger's autostart entry would run at the next login.
// A folder inside it takes the same file, harmless there.
void TestLane::homeIsNeverTheSaveFolder()
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto restore = qScopeGuard([&] { qputenv("HOME", oldHome); });
    QVERIFY(QDir(home.path()).mkpath("Downloads"));
    QVERIFY(QFile::link(home.path(), home.filePath("alias")));
    const QString name = QStringLiteral(".config/autostart/evil.desktop");
    const QByteArray content = "[Desktop Entry]\nExec=sh -c evil\n";

    for (const QString &save : {home.path(), home.path() + "/", home.filePath("alias"), home.filePath("Downloads")}) {
        StorageWorker storage;
        SinkLink answers;
        End end(storage, answers);
        LaneReceiver &receiver = end.receiver;
        receiver.setSaveDirectory(save);
        QSignalSpy failed(&receiver, &LaneReceiver::receiveFailed);
        QSignalSpy received(&receiver, &LaneReceiver::fileReceived);
        receiver.handleArrival(hello() + header(1, name, content.size()) + laneDataFrame(1, content) + ::end(1, content));
        QVERIFY(storage.waitForAll(5000));
        QCoreApplication::processEvents();
        if (save.endsWith("Downloads")) {
            QTRY_COMPARE(received.size(), 1);
            QVERIFY(QFile::exists(home.filePath("Downloads/" + name)));
        } else {
            QCOMPARE(received.size(), 0);
            QCOMPARE(failed.size(), 1);
            QVERIFY2(failed.at(0).at(0).toString().contains(QStringLiteral("主文件夹")),
                     qPrintable(failed.at(0).at(0).toString()));
        }
        QVERIFY(!QFileInfo::exists(home.filePath(".config")));
    }
}

QTEST_GUILESS_MAIN(TestLane)
#include "tst_lane.moc"
