#include <QSignalSpy>
#include <QTest>

#include "FakeTickTimer.h"
#include "ProgressMonitor.h"
#include "TransferSession.h"
#include "VirtualClock.h"

using namespace zelvo;

namespace {

// A session on virtual time whose progress the test reports itself.
struct Rig {
    test::VirtualClock clock;
    test::FakeTickTimer queueTimer{clock};
    test::FakeTickTimer chunkTimer{clock};
    TransferSession session{clock, queueTimer, chunkTimer};
    ProgressMonitor monitor{session, clock};

    void report(TransferDirection direction, qint64 done, qint64 total, bool resumed = false)
    {
        TransferProgress progress{direction, QStringLiteral("a.bin"), done, total,
                                  TransferProgress::percentOf(done, total), resumed};
        Q_EMIT session.progressChanged(progress);
    }
};

constexpr qint64 Pace = 512000; // bytes per second, in steps of 100 ms

} // namespace

class ProgressMonitorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The one rule every producer's percentage follows.
    void percentRule_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::newRow("first of two chunks") << qint64(102400) << qint64(150000) << 68;
        QTest::newRow("whole") << qint64(150000) << qint64(150000) << 100;
        QTest::newRow("truncated, not rounded") << qint64(999) << qint64(1000) << 99;
        QTest::newRow("nothing announced yet") << qint64(5000) << qint64(0) << 0;
        QTest::newRow("empty file") << qint64(0) << qint64(0) << 0;
        QTest::newRow("more than announced") << qint64(300) << qint64(100) << 300;
        QTest::newRow("below zero shows 0") << qint64(1) << qint64(-1) << 0;
        QTest::newRow("unreadable file's size") << qint64(-1) << qint64(-1) << 100;
        QTest::newRow("clipped at 32767") << qint64(1'000'000) << qint64(10) << 32767;
    }
    void percentRule()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QCOMPARE(TransferProgress::percentOf(done, total), percent);
    }

    // A file that goes on from bytes held of an earlier transfer: those
    // bytes are not speed, and the time left counts what is still to come.
    void heldBytesAreNoSpeed_data()
    {
        QTest::addColumn<qint64>("held");
        QTest::newRow("from the start") << qint64(0);
        QTest::newRow("resumed at 60%") << qint64(6 * Pace);
    }
    void heldBytesAreNoSpeed()
    {
        QFETCH(qint64, held);
        Rig rig;
        const qint64 total = 10 * Pace;
        Q_EMIT rig.session.transferStarted(TransferDirection::Receive, QStringLiteral("a.bin"));
        rig.report(TransferDirection::Receive, held, total, held > 0);
        qint64 done = held;
        for (int step = 0; step < 30; ++step) {
            rig.clock.advance(100);
            done += Pace / 10;
            rig.report(TransferDirection::Receive, done, total, held > 0);
        }
        const ProgressMonitor::File &file = rig.monitor.file(TransferDirection::Receive);
        QVERIFY(file.reported());
        QCOMPARE(file.rate.bytesPerSecond(), double(Pace));
        QCOMPARE(file.rate.remainingSeconds(), std::optional<qint64>((total - done) / Pace));
        QCOMPARE(file.last.resumed, held > 0);
        QCOMPARE(rig.monitor.lastReported(), TransferDirection::Receive);
    }

    // While a file moves, the figures are brought to now without reports:
    // a stall shows its speed falling to nothing.  After its reset the
    // refreshes stop.
    void stallShowsAndResetStops()
    {
        Rig rig;
        rig.monitor.setRefreshMs(250);
        QSignalSpy refreshed(&rig.monitor, &ProgressMonitor::refreshed);
        Q_EMIT rig.session.transferStarted(TransferDirection::Send, QStringLiteral("a.bin"));
        rig.clock.advance(1000);
        QCOMPARE(refreshed.count(), 0); // nothing reported yet: nothing to bring up to date
        rig.report(TransferDirection::Send, 0, 10 * Pace);
        for (int step = 1; step <= 20; ++step) {
            rig.clock.advance(100);
            rig.report(TransferDirection::Send, step * Pace / 10, 10 * Pace);
        }
        QCOMPARE(refreshed.count(), 8);
        QCOMPARE(rig.monitor.file(TransferDirection::Send).rate.bytesPerSecond(), double(Pace));
        rig.clock.advance(TransferRate::WindowMs);
        QCOMPARE(rig.monitor.file(TransferDirection::Send).rate.bytesPerSecond(), 0.0);

        Q_EMIT rig.session.progressReset(TransferDirection::Send);
        QVERIFY(!rig.monitor.file(TransferDirection::Send).active);
        const auto before = refreshed.count();
        rig.clock.advance(10000);
        QCOMPARE(refreshed.count(), before);
    }
};

QTEST_GUILESS_MAIN(ProgressMonitorTest)
#include "tst_progressmonitor.moc"
