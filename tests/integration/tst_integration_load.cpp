// A burst of 200 clients that connect and leave while the server window is
// in the middle of a transfer: its event loop keeps running, the transfer
// with the client that stays completes, and every socket is given back.

#include <QtTest>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <vector>

#include "IntegrationSupport.h"

using namespace integration;

namespace {

constexpr int BurstSize = 200;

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

// BurstSize connections to the server.  Each leaves at once when
// leaveOnConnect is set, otherwise when told to.
class Burst {
public:
    explicit Burst(bool leaveOnConnect)
    {
        for (int i = 0; i < BurstSize; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            if (leaveOnConnect)
                QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(),
                                 [s = socket.get()] { s->disconnectFromHost(); });
            m_sockets.push_back(std::move(socket));
        }
    }
    // All at once.
    void connectAll(quint16 port)
    {
        for (const auto &socket : m_sockets)
            socket->connectToHost(QHostAddress::LocalHost, port);
    }
    // In waves that each fit the server's listen queue; each wave is in
    // before the next one starts.
    bool connectInWaves(ServerSide &server, int wave)
    {
        for (int from = 0; from < BurstSize; from += wave) {
            for (int i = from; i < qMin(from + wave, BurstSize); ++i)
                m_sockets[size_t(i)]->connectToHost(QHostAddress::LocalHost, server.port());
            const int expected = qMin(from + wave, BurstSize);
            if (!QTest::qWaitFor([&] { return server.window->serverUnit().clientAddresses().size() >= expected; },
                                 StepTimeoutMs))
                return false;
        }
        return true;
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
};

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
    void burstWhileSendingToNewest();
};

// The burst comes and goes while the client that stays sends a file to the
// server; afterwards the server sends to the next client that enters.
void TestLoad::burstDuringReceive()
{
    ServerSide server;
    QVERIFY(warmUp(server));
    const int fdsBefore = openFdCount();
    QSignalSpy entered(&server.window->serverUnit(), &zelvo::TcpServerUnit::clientEntered);
    QSignalSpy left(&server.window->serverUnit(), &zelvo::TcpServerUnit::clientLeft);

    const QByteArray content = mixedContent(300 * 1024, 51);
    {
        RawClient stayer;
        QVERIFY(stayer.enter(*server.window));
        QVERIFY(stayer.send(nameMessage("during-burst.bin")));
        QVERIFY(stayer.send(sizeMessage(content.size())));

        LoopMeter meter;
        Burst burst(true);
        burst.connectAll(server.port());
        for (qsizetype at = 0; at < content.size(); at += ChunkSize)
            QVERIFY(stayer.send(content.mid(at, ChunkSize)));
        const int ticksBefore = meter.ticks();
        QTRY_VERIFY_WITH_TIMEOUT(burst.allGone() && left.count() == BurstSize, 60000);
        QCOMPARE(entered.count(), BurstSize + 1);
        QVERIFY(meter.ticks() > ticksBefore);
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
    QTRY_COMPARE_WITH_TIMEOUT(server.window->serverUnit().clientAddresses(), QStringList(), StepTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(openFdCount(), fdsBefore, StepTimeoutMs);
}

// All clients of a burst that stay connected are taken in, not only as many
// as the listen queue holds at once.
void TestLoad::burstOfClientsThatStay()
{
    ServerSide server;
    Burst burst(false);
    burst.connectAll(server.port());
    // Connections the server never takes in are given up by the system
    // within about 30 s; waiting longer changes nothing.
    const bool allIn =
        QTest::qWaitFor([&] { return server.window->serverUnit().clientAddresses().size() == BurstSize; }, 45000);
    if (!allIn)
        qInfo("clients taken in: %lld of %d", qlonglong(server.window->serverUnit().clientAddresses().size()),
              BurstSize);
    QCOMPARE(server.window->serverUnit().clientAddresses().size(), BurstSize);
    burst.leave();
    QTRY_VERIFY_WITH_TIMEOUT(burst.allGone(), StepTimeoutMs);
}

// The burst is in before the client that stays, which is then the newest
// one; the server sends it a file while the burst leaves.
void TestLoad::burstWhileSendingToNewest()
{
    ServerSide server;
    QVERIFY(warmUp(server));
    const int fdsBefore = openFdCount();
    const QByteArray content = mixedContent(300 * 1024, 53);
    QVERIFY(writeFile(server.src() + "/to-newest.bin", content));

    {
        Burst burst(false);
        QVERIFY(burst.connectInWaves(server, 25));
        RawClient stayer;
        QVERIFY(stayer.enter(*server.window));

        LoopMeter meter;
        dropFiles(server.window.get(), {server.src() + "/to-newest.bin"});
        QTRY_VERIFY_WITH_TIMEOUT(stayer.received.startsWith(nameMessage("to-newest.bin")), StepTimeoutMs);
        const int ticksBefore = meter.ticks();
        burst.leave();
        QTRY_VERIFY_WITH_TIMEOUT(burst.allGone(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(server.window->serverUnit().clientAddresses(), QStringList{stayer.address()},
                                  60000);
        QVERIFY(meter.ticks() > ticksBefore);
        qInfo("largest event loop gap during the burst: %lld ms", meter.largestGapMs());

        // The client that stays is still connected and still the newest.
        const QString port = QString::number(stayer.socket.localPort());
        QCOMPARE(unit<zelvo::ui::TransparentLabel>(server.window.get(), "透明标签3")->caption(),
                 QStringLiteral("已连接 [IP：127.0.0.1端口：") + port + QStringLiteral("]"));
        QTRY_COMPARE_WITH_TIMEOUT(stayer.received.size(), wireFor("to-newest.bin", content).size(), 60000);
        QCOMPARE(stayer.received, wireFor("to-newest.bin", content));
        QVERIFY(stayer.leave());
    }
    QTRY_COMPARE_WITH_TIMEOUT(openFdCount(), fdsBefore, StepTimeoutMs);
}

QTEST_MAIN(TestLoad)
#include "tst_integration_load.moc"
