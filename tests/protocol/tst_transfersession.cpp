// The session among several connections: every connection has its own
// receive state, a connection that goes gives up its own file, the
// destination follows the connections, a quiet receive is given up, and
// messages that arrive joined are split where the bytes make it certain.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <utility>

#include "FakeLink.h"
#include "FakeTickTimer.h"
#include "GbkCodec.h"
#include "SendQueueModel.h"
#include "TransferSession.h"
#include "VirtualClock.h"

using namespace zelvo;
using namespace zelvo::test;

namespace {

QByteArray pattern(qint64 size, int seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        out[i] = char((i * 13 + seed * 7 + 1) % 256);
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The arrivals of one file as a sender that keeps to the protocol makes
// them: name, size, chunks, end.
QList<QByteArray> fileArrivals(const QString &name, const QByteArray &content, qsizetype chunk = 1000)
{
    QList<QByteArray> out{QByteArray("wjm12345") + GbkCodec::encode(name).value(),
                          QByteArray("sjcd12345") + QByteArray::number(content.size())};
    for (qsizetype at = 0; at < content.size(); at += chunk)
        out.append(content.mid(at, chunk));
    out.append(QByteArray("fswb12345"));
    return out;
}

// Everything a link was given, one send after another.
QByteArray wireOf(const FakeLink &link)
{
    QByteArray wire;
    for (const FakeLink::Sent &sent : link.sent)
        wire += sent.bytes;
    return wire;
}

// Two files to send, queued at 0: first.bin in three chunks (its name
// message at the first queue tick at 100 ms, its size at 200, chunks at 500,
// 700 and 900, the tick at 1100 finds its end, the end message goes at 1600
// and the pause after it lasts to 2100), then second.bin in one chunk from
// the queue tick at 2200.
struct TwoFiles {
    QTemporaryDir dir;
    const QByteArray first = pattern(2 * 102400 + 7, 3);
    const QByteArray second = pattern(500, 4);

    TwoFiles()
    {
        write(QStringLiteral("first.bin"), first);
        write(QStringLiteral("second.bin"), second);
    }
    void write(const QString &name, const QByteArray &content)
    {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(name));
    }
    QStringList paths() const { return {dir.filePath(QStringLiteral("first.bin")), dir.filePath(QStringLiteral("second.bin"))}; }
    // What a receiver gets of one file: name, size, content, end.
    static QByteArray wire(const QByteArray &name, const QByteArray &content)
    {
        return "wjm12345" + name + "sjcd12345" + QByteArray::number(content.size()) + content + "fswb12345";
    }
    QByteArray firstWire() const { return wire("first.bin", first); }
    QByteArray secondWire() const { return wire("second.bin", second); }
};

// A receiving session on virtual time saving into a temporary folder, with
// two peers' connections.
struct Rig {
    VirtualClock clock;
    FakeTickTimer queueTimer{clock};
    FakeTickTimer chunkTimer{clock};
    FakeLink a{clock};
    FakeLink b{clock};
    QTemporaryDir dir;
    TransferSession session{clock, queueTimer, chunkTimer};
    QStringList problems;
    QStringList received;

    Rig()
    {
        session.setSaveDirectory(dir.path());
        QObject::connect(&session, &TransferSession::problem, &session,
                         [this](const QString &text) { problems.append(text); });
        QObject::connect(&session, &TransferSession::fileReceived, &session,
                         [this](const QString &path) { received.append(QFileInfo(path).fileName()); });
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    void arrive(FakeLink &from, const QByteArray &bytes) { session.handleArrival(&from, bytes); }
    // Waits until the files handed for commit are in place and reported.
    bool settle(int files) { return QTest::qWaitFor([&] { return received.size() >= files; }, 10000); }
    // No temporary file is left in the save folder.
    bool noPartFiles() const
    {
        return QDir(dir.path()).entryList({QStringLiteral(".zelvo-part-*")}, QDir::Files | QDir::Hidden).isEmpty();
    }
};

} // namespace

class TestTransferSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Two peers send a file each; their arrivals interleave in every way
    // and each file still arrives whole under its own name.
    void filesOfTwoPeersNeverMix_data()
    {
        QTest::addColumn<QString>("order"); // whose next arrival comes: 'a' or 'b'; the rest follows in turn
        QTest::newRow("one after the other") << QStringLiteral("aaaaaaaaaaaaabbbbbbbbbbbbb");
        QTest::newRow("alternating") << QStringLiteral("abababababababababababab");
        QTest::newRow("b inside a") << QStringLiteral("aaaabbbbbbbbbbbbbaaaaaaaa");
        QTest::newRow("names first, then both") << QStringLiteral("abaabbabab");
    }
    void filesOfTwoPeersNeverMix()
    {
        QFETCH(QString, order);
        Rig rig;
        rig.session.addConnection(&rig.a);
        rig.session.addConnection(&rig.b);
        const QByteArray contentA = pattern(10240, 1);
        const QByteArray contentB = pattern(10240, 2);
        QList<QByteArray> fromA = fileArrivals(QStringLiteral("a.bin"), contentA, 1024);
        QList<QByteArray> fromB = fileArrivals(QStringLiteral("b.bin"), contentB, 1024);
        QString turns = order;
        while (!fromA.isEmpty() || !fromB.isEmpty()) {
            const QChar who = turns.isEmpty() ? (fromA.isEmpty() ? u'b' : u'a') : turns.front();
            if (!turns.isEmpty())
                turns.remove(0, 1);
            if (who == u'a' && !fromA.isEmpty())
                rig.arrive(rig.a, fromA.takeFirst());
            else if (!fromB.isEmpty())
                rig.arrive(rig.b, fromB.takeFirst());
            else
                rig.arrive(rig.a, fromA.takeFirst());
        }
        QVERIFY(rig.settle(2));
        QCOMPARE(readAll(rig.path(QStringLiteral("a.bin"))), contentA);
        QCOMPARE(readAll(rig.path(QStringLiteral("b.bin"))), contentB);
        QCOMPARE(rig.problems, QStringList());
        QVERIFY(!rig.session.isReceiving());
    }

    // A peer goes away in the middle of a file: its file is given up at
    // once, the good file of that name stays, and an end message from
    // another peer later puts nothing in place.
    void connectionThatGoesGivesUpItsFile_data()
    {
        QTest::addColumn<int>("sent"); // arrivals of the file before the close
        QTest::addColumn<bool>("started"); // the file was under way
        // A name is whole only once its size message follows it: before
        // that no file was started, but the name cut off is still told.
        QTest::newRow("after the name") << 1 << false;
        QTest::newRow("after the size") << 2 << true;
        QTest::newRow("after two chunks") << 4 << true;
        QTest::newRow("after all content") << 12 << true;
    }
    void connectionThatGoesGivesUpItsFile()
    {
        QFETCH(int, sent);
        QFETCH(bool, started);
        Rig rig;
        QFile good(rig.path(QStringLiteral("report.txt")));
        QVERIFY(good.open(QIODevice::WriteOnly));
        good.write("the good report");
        good.close();
        rig.session.addConnection(&rig.a);
        const QList<QByteArray> file = fileArrivals(QStringLiteral("report.txt"), pattern(10000, 3));
        for (int i = 0; i < sent; ++i)
            rig.arrive(rig.a, file.at(i));
        QCOMPARE(rig.session.isReceiving(), started);
        rig.session.removeConnection(&rig.a, QStringLiteral("gone: "));
        QVERIFY(!rig.session.isReceiving());
        QCOMPARE(rig.problems, QStringList{QStringLiteral("gone: report.txt")});
        QVERIFY(rig.noPartFiles());

        rig.session.addConnection(&rig.b);
        rig.arrive(rig.b, "fswb12345");
        QCoreApplication::processEvents();
        QCOMPARE(readAll(rig.path(QStringLiteral("report.txt"))), QByteArray("the good report"));
        QCOMPARE(rig.received, QStringList());
    }

    // Another peer that connects and leaves changes nothing about the file
    // in progress: a chunk of it that starts like a message is content.
    void anotherPeerDoesNotChangeHowAFileIsRead()
    {
        Rig rig;
        rig.session.addConnection(&rig.a);
        const QByteArray content = pattern(500, 4) + QByteArray("wjm12345x.txt") + pattern(487, 5);
        rig.arrive(rig.a, "wjm12345a.bin");
        rig.arrive(rig.a, "sjcd12345" + QByteArray::number(content.size()));
        rig.arrive(rig.a, content.left(500));
        rig.session.addConnection(&rig.b);
        rig.session.removeConnection(&rig.b, QStringLiteral("gone: "));
        rig.arrive(rig.a, content.mid(500));
        rig.arrive(rig.a, "fswb12345");
        QVERIFY(rig.settle(1));
        QCOMPARE(readAll(rig.path(QStringLiteral("a.bin"))), content);
        QCOMPARE(rig.problems, QStringList());
    }

    // A file whose end message comes before its announced size is broken:
    // the old file stays and both sizes are told.
    void shortFileKeepsTheOldOne()
    {
        Rig rig;
        QFile old(rig.path(QStringLiteral("a.txt")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        rig.session.addConnection(&rig.a);
        rig.arrive(rig.a, "wjm12345a.txt");
        rig.arrive(rig.a, "sjcd12345100");
        rig.arrive(rig.a, pattern(60, 6));
        rig.arrive(rig.a, "fswb12345");
        QCoreApplication::processEvents();
        QCOMPARE(readAll(rig.path(QStringLiteral("a.txt"))), QByteArray("old"));
        QCOMPARE(rig.problems.size(), 1);
        QVERIFY2(rig.problems.first().contains(QLatin1String("60")) && rig.problems.first().contains(QLatin1String("100")),
                 qPrintable(rig.problems.first()));
        QVERIFY(rig.noPartFiles());
    }

    // Sends go to the destination, the newest connection; when it goes in
    // the middle of a file the newest one left takes over, and the file
    // starts again there with its name message.
    void newDestinationGetsTheFileFromItsStart()
    {
        Rig rig;
        QTemporaryDir src;
        const QByteArray content = pattern(5 * 102400 + 7, 7);
        QFile file(src.filePath(QStringLiteral("big.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        rig.session.addConnection(&rig.a);
        rig.session.addConnection(&rig.b);
        rig.session.setDestination(rig.session.peerOf(&rig.a), TransferSession::Resume::RestartFile);
        QCOMPARE(rig.session.offer({file.fileName()}), TransferSession::Offer::Queued);
        rig.clock.advance(800); // name, size and two chunks to a
        QVERIFY(rig.a.sent.size() >= 3);
        // The newest connection left takes over.
        rig.session.removeConnection(&rig.a, QStringLiteral("gone: "));
        QCOMPARE(&rig.session.destination()->legacy(), &rig.b);
        rig.clock.advance(5000);
        QByteArray wire;
        for (const FakeLink::Sent &s : std::as_const(rig.b.sent))
            wire += s.bytes;
        QCOMPARE(wire, QByteArray("wjm12345big.binsjcd12345") + QByteArray::number(content.size()) + content
                           + QByteArray("fswb12345"));
        QCOMPARE(rig.b.sent.first().bytes, QByteArray("wjm12345big.bin"));
    }

    // A client that connects while a file goes to another one becomes the
    // destination from the next file on: the file under way finishes to its
    // own client, end message included, at the times it would have had
    // anyway.  Should that client leave before the end message, the file
    // goes again from its start to the newest one.
    void fileUnderWayFinishesToItsClient_data()
    {
        QTest::addColumn<int>("enterAt"); // b connects (the files are queued at 0)
        QTest::addColumn<int>("leaveAt"); // a leaves; 0: it stays
        QTest::newRow("between name and size") << 150 << 0;
        QTest::newRow("mid-stream") << 600 << 0;
        QTest::newRow("in the pause before the end message") << 1300 << 0;
        QTest::newRow("in the pause after the end message") << 1800 << 0;
        QTest::newRow("mid-stream, then a leaves mid-stream") << 600 << 800;
        QTest::newRow("mid-stream, then a leaves before the end message") << 600 << 1300;
    }
    void fileUnderWayFinishesToItsClient()
    {
        QFETCH(int, enterAt);
        QFETCH(int, leaveAt);
        Rig rig;
        TwoFiles files;
        rig.session.addConnection(&rig.a);
        QCOMPARE(rig.session.offer(files.paths()), TransferSession::Offer::Queued);
        rig.clock.advance(enterAt);
        rig.session.addConnection(&rig.b);
        QCOMPARE(&rig.session.destination()->legacy(), &rig.b);
        if (leaveAt) {
            rig.clock.advance(leaveAt - enterAt);
            rig.a.setConnected(false);
            rig.session.removeConnection(&rig.a, QStringLiteral("gone: "));
        }
        QVERIFY(rig.clock.advanceUntil([&] { return !rig.session.isQueueActive(); }, 20000, 10));

        if (!leaveAt) {
            QCOMPARE(wireOf(rig.a), files.firstWire());
            QCOMPARE(rig.a.sent.last().at, 1600);
            // The next file is the newest client's, after the pause.
            QCOMPARE(wireOf(rig.b), files.secondWire());
            QCOMPARE(rig.b.sent.first().at, 2200);
        } else {
            QVERIFY(!wireOf(rig.a).endsWith("fswb12345"));
            QCOMPARE(wireOf(rig.b), files.firstWire() + files.secondWire());
            QCOMPARE(rig.b.sent.first().at, leaveAt);
        }
        QVERIFY(rig.problems.isEmpty());
    }

    // A hold stops every file from beginning, whatever the sender is doing
    // when it starts: nothing is queued yet, the queue tick is due, a file
    // is under way to an older client (it finishes there), the sender rests
    // between two files, or a file lost its client and would go again from
    // its start to the new one.  Released, the next file goes to the
    // destination at the next queue tick.
    void holdStopsTheNextFile_data()
    {
        QTest::addColumn<int>("queueAt");
        QTest::addColumn<int>("holdAt");
        QTest::addColumn<bool>("newClient"); // b connects as the hold starts, as a client with a lane does
        QTest::addColumn<bool>("firstBegun"); // first.bin began before the hold
        QTest::addColumn<bool>("aLeaves");    // a leaves just before the hold
        QTest::newRow("idle") << 300 << 200 << false << false << false;
        QTest::newRow("idle, new client") << 300 << 200 << true << false << false;
        QTest::newRow("waiting for the queue tick") << 0 << 50 << false << false << false;
        QTest::newRow("mid-file to another client") << 0 << 600 << true << true << false;
        QTest::newRow("before the end message to another client") << 0 << 1300 << true << true << false;
        QTest::newRow("in the pause between two files") << 0 << 1800 << false << true << false;
        QTest::newRow("in the pause between two files, new client") << 0 << 1800 << true << true << false;
        QTest::newRow("mid-file, its client gone") << 0 << 600 << true << true << true;
        QTest::newRow("before the end message, its client gone") << 0 << 1300 << true << true << true;
    }
    void holdStopsTheNextFile()
    {
        QFETCH(int, queueAt);
        QFETCH(int, holdAt);
        QFETCH(bool, newClient);
        QFETCH(bool, firstBegun);
        QFETCH(bool, aLeaves);
        const bool firstDone = firstBegun && !aLeaves;
        Rig rig;
        TwoFiles files;
        rig.session.addConnection(&rig.a);
        const auto queue = [&] { QCOMPARE(rig.session.offer(files.paths()), TransferSession::Offer::Queued); };
        if (queueAt < holdAt) {
            rig.clock.advance(queueAt);
            queue();
        }
        rig.clock.advance(holdAt - rig.clock.nowMs());
        if (aLeaves) {
            rig.a.setConnected(false);
            rig.session.removeConnection(&rig.a, QStringLiteral("gone: "));
        }
        rig.session.setSendsHeld(true);
        if (newClient)
            rig.session.addConnection(&rig.b);
        if (queueAt > holdAt) {
            rig.clock.advance(queueAt - holdAt);
            queue();
        }
        rig.clock.advance(12000);

        // Only the file under way went out meanwhile, to its own client.
        if (aLeaves)
            QVERIFY(!wireOf(rig.a).endsWith("fswb12345"));
        else
            QCOMPARE(wireOf(rig.a), firstDone ? files.firstWire() : QByteArray());
        QCOMPARE(wireOf(rig.b), QByteArray());
        QCOMPARE(rig.session.queue().count(), firstDone ? 1 : 2);

        const qint64 released = rig.clock.nowMs();
        const qsizetype before = rig.a.sent.size();
        rig.session.setSendsHeld(false);
        QVERIFY(rig.clock.advanceUntil([&] { return !rig.session.isQueueActive(); }, 20000, 10));
        FakeLink &destination = newClient ? rig.b : rig.a;
        const QByteArray rest = firstDone ? files.secondWire() : files.firstWire() + files.secondWire();
        QCOMPARE(wireOf(destination), (newClient || !firstDone ? QByteArray() : files.firstWire()) + rest);
        QCOMPARE(destination.sent.at(newClient ? 0 : before).at, released + 100);
    }

    // A peer that stops in the middle of a file no longer holds the
    // program: after a minute without a byte the file is given up and
    // reported; the connection stays and can send the next file.
    void quietReceiveIsGivenUp()
    {
        Rig rig;
        QSignalSpy locks(&rig.session, &TransferSession::lockChanged);
        rig.session.addConnection(&rig.a);
        rig.arrive(rig.a, "wjm12345slow.bin");
        rig.arrive(rig.a, "sjcd1234510");
        rig.arrive(rig.a, "12345");
        rig.clock.advance(59000);
        QVERIFY(rig.session.isReceiving());
        rig.clock.advance(2000);
        QVERIFY(!rig.session.isReceiving());
        QCOMPARE(rig.problems.size(), 1);
        QVERIFY(rig.problems.first().endsWith(QLatin1String("slow.bin")));
        QCOMPARE(locks.last().at(0).toBool(), false);
        QVERIFY(rig.noPartFiles());

        const QByteArray content = pattern(30, 8);
        for (const QByteArray &arrival : fileArrivals(QStringLiteral("next.bin"), content))
            rig.arrive(rig.a, arrival);
        QVERIFY(rig.settle(1));
        QCOMPARE(readAll(rig.path(QStringLiteral("next.bin"))), content);
    }

    // A file whose bytes went past its announced size waits for an end
    // message that cannot make it whole; when it is given up, the report
    // says why, not that the peer went quiet.
    void quietFileWithTooManyBytesSaysWhy()
    {
        Rig rig;
        rig.session.addConnection(&rig.a);
        rig.arrive(rig.a, "wjm12345long.bin");
        rig.arrive(rig.a, "sjcd123455");
        rig.arrive(rig.a, "hello, and more");
        rig.clock.advance(61000);
        QVERIFY(!rig.session.isReceiving());
        QCOMPARE(rig.problems.size(), 1);
        QVERIFY2(rig.problems.first().startsWith(QStringLiteral("收到的数据多于文件大小")), qPrintable(rig.problems.first()));
        QVERIFY(rig.noPartFiles());
    }

    // Thousands of broken messages in one arrival are one report with a
    // count, and the other connection's file comes in as usual.
    void floodInOneArrivalIsOneReport()
    {
        Rig rig;
        rig.session.addConnection(&rig.a);
        rig.session.addConnection(&rig.b);
        rig.arrive(rig.a, QByteArray("fswb12345").repeated(116508));
        QCOMPARE(rig.problems, QStringList{QStringLiteral("收到结束消息，但之前没有文件名，未写入文件 (×116508)")});
        const QByteArray content = pattern(3000, 12);
        for (const QByteArray &arrival : fileArrivals(QStringLiteral("after.bin"), content))
            rig.arrive(rig.b, arrival);
        QVERIFY(rig.settle(1));
        QCOMPARE(readAll(rig.path(QStringLiteral("after.bin"))), content);
        QCOMPARE(rig.problems.size(), 1);
    }

    // Messages that arrive joined at any boundary of two files are split
    // where the bytes make it certain: both files arrive whole and right.
    void joinedMessagesAreSplit_data()
    {
        QTest::addColumn<int>("boundary"); // arrival i and i+1 arrive as one; -1: all in one
        for (int i = 0; i < 8; ++i)
            QTest::newRow(qPrintable(QStringLiteral("boundary %1").arg(i))) << i;
        QTest::newRow("everything in one arrival") << -1;
    }
    void joinedMessagesAreSplit()
    {
        QFETCH(int, boundary);
        Rig rig;
        rig.session.addConnection(&rig.a);
        const QByteArray first = "A" + pattern(1999, 9);
        const QByteArray second = "B" + pattern(999, 10);
        QList<QByteArray> arrivals = fileArrivals(QStringLiteral("件07.bin"), first);
        arrivals += fileArrivals(QStringLiteral("second.bin"), second);
        QCOMPARE(arrivals.size(), 9);
        if (boundary < 0) {
            QByteArray all;
            for (const QByteArray &arrival : std::as_const(arrivals))
                all += arrival;
            arrivals = {all};
        } else {
            arrivals[boundary] += arrivals.takeAt(boundary + 1);
        }
        for (const QByteArray &arrival : std::as_const(arrivals))
            rig.arrive(rig.a, arrival);
        QVERIFY(rig.settle(2));
        QCOMPARE(readAll(rig.path(QStringLiteral("件07.bin"))), first);
        QCOMPARE(readAll(rig.path(QStringLiteral("second.bin"))), second);
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
        QCOMPARE(rig.problems, QStringList());
    }

    // Names that hold the size marker followed by a digit or "-", sent by a
    // peer that keeps the protocol's pauses (each send one arrival, the size
    // message 100 ms after the name), or through a link that joins the name
    // and the size message into one arrival: the file arrives whole under
    // its own name.
    void namesHoldingTheSizeMarkerArrive_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("joinNameAndSize");
        for (const QString &name : {QStringLiteral("report_sjcd123452.pdf"), QStringLiteral("sjcd12345-1.txt")}) {
            QTest::newRow(qPrintable(name)) << name << false;
            QTest::newRow(qPrintable(name + QStringLiteral(", joined to its size"))) << name << true;
        }
    }
    void namesHoldingTheSizeMarkerArrive()
    {
        QFETCH(QString, name);
        QFETCH(bool, joinNameAndSize);
        Rig rig;
        QTemporaryDir src;
        const QByteArray content = pattern(150000, 12);
        QFile f(src.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();

        struct WireLink : TransferLink {
            Rig &rig;
            bool join;
            QList<FakeLink::Sent> sends;
            QByteArray heldName;
            WireLink(Rig &r, bool j) : rig(r), join(j) {}
            bool send(const QByteArray &bytes) override
            {
                sends.append({rig.clock.nowMs(), bytes});
                if (join && sends.size() == 1)
                    heldName = bytes;
                else
                    rig.arrive(rig.a, std::exchange(heldName, {}) + bytes);
                return true;
            }
            qint64 bytesPending() const override { return 0; }
            qint64 kernelPending() const override { return 0; }
        } link(rig, joinNameAndSize);
        FakeTickTimer queueTimer(rig.clock), chunkTimer(rig.clock);
        TransferSession sender(rig.clock, queueTimer, chunkTimer);
        rig.session.addConnection(&rig.a);
        sender.addConnection(&link);
        sender.offer({f.fileName()});
        QVERIFY(rig.clock.advanceUntil([&] { return !sender.isQueueActive(); }, 60000, 10));

        // The peer's side of the wire: the name unchanged, the size 100 ms later.
        QVERIFY(link.sends.size() >= 3);
        QCOMPARE(link.sends.at(0).bytes, "wjm12345" + GbkCodec::encode(name).value());
        QCOMPARE(link.sends.at(1).bytes, QByteArray("sjcd12345150000"));
        QCOMPARE(link.sends.at(1).at - link.sends.at(0).at, 100);
        QVERIFY(rig.settle(1));
        QCOMPARE(rig.received, QStringList{name});
        QCOMPARE(readAll(rig.path(name)), content);
        QCOMPARE(rig.problems, QStringList());
    }

    // A size message joined to content that starts with digits has no
    // certain boundary: the file is not put in place, and that is said.
    void uncertainBoundaryFailsSafe()
    {
        Rig rig;
        rig.session.addConnection(&rig.a);
        const QByteArray content = QByteArray("42") + pattern(1998, 11);
        rig.arrive(rig.a, "wjm12345digits.bin");
        rig.arrive(rig.a, "sjcd12345" + QByteArray::number(content.size()) + content.left(1000));
        rig.arrive(rig.a, content.mid(1000));
        rig.arrive(rig.a, "fswb12345");
        rig.clock.advance(61000); // a size read too large waits for content that never comes
        QCoreApplication::processEvents();
        QVERIFY(!QFileInfo::exists(rig.path(QStringLiteral("digits.bin"))));
        QCOMPARE(rig.problems.size(), 1);
        QVERIFY(rig.noPartFiles());
    }

    // A lossy link: now and then a write is held back 200-300 ms and
    // everything written meanwhile arrives in one piece.  At the protocol's
    // pace every file arrives whole or is absent and reported, never under
    // a wrong name or with wrong content.
    void lossyLinkNeverPutsAWrongFileInPlace()
    {
        Rig rig;
        QTemporaryDir src;
        QStringList paths;
        QMap<QString, QByteArray> sent;
        QRandomGenerator random(20261213);
        for (int i = 0; i < 40; ++i) {
            const QString name = QStringLiteral("件%1.bin").arg(i, 2, 10, QLatin1Char('0'));
            const QByteArray content = pattern(random.bounded(1, 250000), i);
            QFile f(src.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
            paths.append(f.fileName());
            sent.insert(name, content);
        }
        // The sending side: its sends reach the receiving session through a
        // link that holds back 8% of the writes.
        VirtualClock &clock = rig.clock;
        struct LossyLink : TransferLink {
            Rig &rig;
            QRandomGenerator random{7};
            QByteArray held;
            bool holding = false;
            explicit LossyLink(Rig &r) : rig(r) {}
            bool send(const QByteArray &bytes) override
            {
                if (holding) {
                    held += bytes;
                } else if (random.bounded(100) < 8) {
                    holding = true;
                    held = bytes;
                    rig.clock.callAfter(200 + int(random.bounded(101)), [this] {
                        holding = false;
                        rig.arrive(rig.a, std::exchange(held, {}));
                    });
                } else {
                    rig.arrive(rig.a, bytes);
                }
                return true;
            }
            qint64 bytesPending() const override { return 0; }
            qint64 kernelPending() const override { return 0; }
        } lossy(rig);
        FakeTickTimer queueTimer(clock), chunkTimer(clock);
        TransferSession sender(clock, queueTimer, chunkTimer);
        rig.session.addConnection(&rig.a);
        sender.addConnection(&lossy, TransferSession::Resume::ContinueFile);
        sender.offer(paths);
        QVERIFY(clock.advanceUntil([&] { return !sender.isQueueActive(); }, 3600 * 1000, 50));
        clock.advance(70000);
        QVERIFY(!rig.session.isReceiving());
        QVERIFY(QTest::qWaitFor([&] { return rig.received.size() + rig.problems.size() >= 40; }, 10000));

        int intact = 0;
        const QStringList present = QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : present) {
            QVERIFY2(sent.contains(name), qPrintable(QStringLiteral("unexpected file ") + name));
            QVERIFY2(readAll(rig.path(name)) == sent.value(name), qPrintable(QStringLiteral("wrong content ") + name));
            ++intact;
        }
        qInfo("lossy link: %d of 40 files intact, %lld problems reported", intact, qlonglong(rig.problems.size()));
        QVERIFY(intact + rig.problems.size() >= 40);
        QVERIFY(intact >= 39);
    }

    // A name 2000 folders deep is handled in time linear in its length
    // (the time is printed, not asserted).
    void deepNameIsHandled()
    {
        Rig rig;
        rig.session.addConnection(&rig.a);
        QByteArray name("wjm12345");
        for (int i = 0; i < 2000; ++i)
            name += "q\\";
        name += "f.txt";
        QElapsedTimer timer;
        timer.start();
        rig.arrive(rig.a, name);
        qInfo("a name of %d components handled in %lld ms", 2001, qlonglong(timer.elapsed()));
        rig.arrive(rig.a, "sjcd123452");
        rig.arrive(rig.a, "ok");
        rig.arrive(rig.a, "fswb12345");
        QVERIFY(rig.settle(1));
        QCOMPARE(rig.problems, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestTransferSession)
#include "tst_transfersession.moc"
