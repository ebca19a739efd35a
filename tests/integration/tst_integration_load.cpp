// Bursts of 200 clients against the server window: taken in all at once,
// coming and going while the server receives or streams a file.  Its event
// loop keeps running, the transfers complete, and every socket is given
// back.

#include <QtTest>

#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>
#include <QSignalSpy>
#include <QTimer>
#include <vector>

#include "FileSender.h"
#include "IntegrationSupport.h"

using namespace integration;

namespace {

constexpr int BurstSize = 200;
// Large enough that a burst cannot take the whole file at one chunk per
// 200 ms, small enough to stream the rest in a few seconds.
constexpr qsizetype StreamedSize = 2 * 1024 * 1024;

// Ticks of a short timer on the event loop: they keep coming while the loop
// runs.  The largest gap between two ticks is kept for the report only.
class LoopMeter {
public:
    LoopMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_largestGapMs = qMax(m_largestGapMs, now - m_lastMs);
            m_lastMs = now;
            ++m_ticks;
        });
        m_clock.start();
        m_timer.start();
    }
    int ticks() const { return m_ticks; }
    qint64 largestGapMs() const { return m_largestGapMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastMs = 0;
    qint64 m_largestGapMs = 0;
    int m_ticks = 0;
};

// BurstSize connections to the server.  They leave when told to, at once
// when connected, or soon after (5 to 150 ms, at random), reading nothing
// the server sends them meanwhile.
class Burst {
public:
    enum class Leave { WhenTold, AtOnce, Soon };

    explicit Burst(Leave leave)
    {
        for (int i = 0; i < BurstSize; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            if (leave != Leave::WhenTold) {
                const int delayMs = leave == Leave::Soon ? 5 + int(m_random.bounded(146)) : 0;
                QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(), [s = socket.get(), delayMs] {
                    QTimer::singleShot(delayMs, Qt::PreciseTimer, s, [s] { s->disconnectFromHost(); });
                });
            }
            m_sockets.push_back(std::move(socket));
        }
    }
    // All at once.
    void connectAll(quint16 port)
    {
        for (const auto &socket : m_sockets)
            socket->connectToHost(QHostAddress::LocalHost, port);
    }
    // Spread over spanMs at random moments, so that neither the entries nor
    // the leaves keep step with the server's timers.
    void connectSpread(quint16 port, int spanMs)
    {
        for (const auto &owned : m_sockets) {
            QTcpSocket *const socket = owned.get();
            QTimer::singleShot(int(m_random.bounded(spanMs)), Qt::PreciseTimer, socket,
                               [socket, port] { socket->connectToHost(QHostAddress::LocalHost, port); });
        }
    }
    void leave()
    {
        for (const auto &socket : m_sockets)
            socket->disconnectFromHost();
    }
    bool allGone() const
    {
        for (const auto &socket : m_sockets) {
            if (socket->state() != QAbstractSocket::UnconnectedState)
                return false;
        }
        return true;
    }

private:
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
    QRandomGenerator m_random{20240611u};
};

// Runs a plain event loop until done() holds or timeoutMs have passed.
// Unlike QTRY_* and qWait(), which sleep 10 ms between turns of the loop,
// events are handled as they come, as in the programs themselves.
bool runLoopUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

// One client that enters and leaves, so that whatever Qt opens on first use
// is open before the descriptors are counted.
bool warmUp(ServerSide &server)
{
    RawClient first;
    return first.enter(*server.window) && first.leave();
}

} // namespace

class TestLoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void burstDuringReceive();
    void burstOfClientsThatStay();
    void burstWhileStreaming();
};

// The burst comes and goes while the client that stays sends a file to the
// server; afterwards the server sends to the next client that enters.
void TestLoad::burstDuringReceive()
{
    ServerSide server;
    QVERIFY(warmUp(server));
    const int fdsBefore = openFdCount();
    zelvo::test::ClientsByAddress clients(zelvo::test::serverUnitOf(*server.window));
    QSignalSpy entered(&clients, &zelvo::test::ClientsByAddress::entered);
    QSignalSpy left(&clients, &zelvo::test::ClientsByAddress::left);

    const QByteArray content = mixedContent(300 * 1024, 51);
    {
        RawClient stayer;
        QVERIFY(stayer.enter(*server.window));
        QVERIFY(stayer.send(nameMessage("during-burst.bin")));
        QVERIFY(stayer.send(sizeMessage(content.size())));

        LoopMeter meter;
        Burst burst(Burst::Leave::AtOnce);
        burst.connectAll(server.port());
        for (qsizetype at = 0; at < content.size(); at += ChunkSize)
            QVERIFY(stayer.send(content.mid(at, ChunkSize)));
        QTRY_VERIFY_WITH_TIMEOUT(burst.allGone() && left.count() == BurstSize, 60000);
        QCOMPARE(entered.count(), BurstSize + 1);
        QVERIFY(meter.ticks() > 0);
        qInfo("largest event loop gap during the burst: %lld ms", meter.largestGapMs());

        QVERIFY(stayer.send(endMessage()));
        QCOMPARE(readFile(server.save() + "/during-burst.bin"), content);
        QVERIFY(stayer.leave());
    }

    // The server still sends: a new client enters and gets a dropped file.
    {
        RawClient next;
        QVERIFY(next.enter(*server.window));
        const QByteArray back = mixedContent(5000, 52);
        QVERIFY(writeFile(server.src() + "/back.bin", back));
        dropFiles(server.window.get(), {server.src() + "/back.bin"});
        QTRY_COMPARE_WITH_TIMEOUT(next.received, wireFor("back.bin", back), 30000);
        QVERIFY(next.leave());
    }
    QTRY_COMPARE_WITH_TIMEOUT(zelvo::test::ClientsByAddress::of(zelvo::test::serverUnitOf(*server.window)).addresses(), QStringList(),
                              StepTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(openFdCount(), fdsBefore, StepTimeoutMs);
}

// All clients of a burst that stay connected are taken in, not only as many
// as the listen queue holds at once.
void TestLoad::burstOfClientsThatStay()
{
    ServerSide server;
    Burst burst(Burst::Leave::WhenTold);
    burst.connectAll(server.port());
    // Connections the server never takes in are given up by the system
    // within about 30 s; waiting longer changes nothing.
    const auto taken = [&] { return zelvo::test::ClientsByAddress::of(zelvo::test::serverUnitOf(*server.window)).addresses().size(); };
    const bool allIn = QTest::qWaitFor([&] { return taken() == BurstSize; }, 45000);
    if (!allIn)
        qInfo("clients taken in: %lld of %d", qlonglong(taken()), BurstSize);
    QCOMPARE(taken(), BurstSize);
    burst.leave();
    QTRY_VERIFY_WITH_TIMEOUT(burst.allGone(), StepTimeoutMs);
}

// The server streams a file while a burst of clients enters and leaves.
// Each entry makes that client the destination, each leave stops the
// stream, and chunks go to clients that close without reading them; the
// server keeps up, gives every socket back, ends the burst
// unconnected (a client left last), and sends the file again from its
// name message to the next client that enters.
void TestLoad::burstWhileStreaming()
{
    ServerSide server;
    QVERIFY(warmUp(server));
    const int fdsBefore = openFdCount();
    const QByteArray content = mixedContent(StreamedSize, 53);
    QVERIFY(writeFile(server.src() + "/streamed.bin", content));
    zelvo::TcpServerUnit &unitOfServer = zelvo::test::serverUnitOf(*server.window);
    zelvo::test::ClientsByAddress clients(unitOfServer);
    QSignalSpy left(&clients, &zelvo::test::ClientsByAddress::left);

    // The stream starts to a first client, which leaves: the file is
    // paused part way when the burst comes.
    {
        RawClient first;
        QVERIFY(first.enter(*server.window));
        dropFiles(server.window.get(), {server.src() + "/streamed.bin"});
        QTRY_VERIFY_WITH_TIMEOUT(first.received.size() > nameMessage("streamed.bin").size() + ChunkSize,
                                 StepTimeoutMs);
        QVERIFY(first.leave());
    }

    LoopMeter meter;
    {
        // Clients enter and leave at random over two seconds; the
        // stream follows each one that enters and stops at each leave.
        Burst burst(Burst::Leave::Soon);
        burst.connectSpread(server.port(), 2000);
        QVERIFY(runLoopUntil([&] { return burst.allGone() && left.count() == 1 + BurstSize; }, 60000));
    }
    QVERIFY(meter.ticks() > 0);
    qInfo("largest event loop gap during the burst: %lld ms", meter.largestGapMs());

    // A client left last: not connected, although clients came after the
    // stream started.  The stream waits, part way through the file.
    auto *status = unit<zelvo::ui::TransparentLabel>(server.window.get(), "透明标签3");
    QCOMPARE(status->caption(), QStringLiteral("无连接"));
    QCOMPARE(status->textColor(), quint32(0x000000FF));
    QVERIFY(!server.window->session().isConnected());
    QCOMPARE(clients.addresses(), QStringList());
    QVERIFY2(server.window->session().sender().isSendingFile(), "the file was streamed out to the burst in full; "
                                                       "make it larger");

    {
        RawClient next;
        QVERIFY(next.enter(*server.window));
        QVERIFY(server.window->session().isConnected());
        // A file dropped now waits behind the streamed one.
        const QByteArray after = mixedContent(5000, 54);
        QVERIFY(writeFile(server.src() + "/after.bin", after));
        dropFiles(server.window.get(), {server.src() + "/after.bin"});
        QCOMPARE(server.messages, QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(!server.window->session().isQueueActive(), 60000);

        // The streamed file whole from its name message, then the dropped
        // file whole: never the rest of a file without its name.
        QVERIFY(next.received == wireFor("streamed.bin", content) + wireFor("after.bin", after));
        QVERIFY(next.leave());
    }
    QTRY_COMPARE_WITH_TIMEOUT(openFdCount(), fdsBefore, StepTimeoutMs);
}

QTEST_MAIN(TestLoad)
#include "tst_integration_load.moc"
