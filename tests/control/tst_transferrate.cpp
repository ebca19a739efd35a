#include <QTest>

#include "ProgressCaption.h"
#include "TransferRate.h"

using namespace zelvo;

namespace {

// The sender's pace: one 100 KiB chunk every 200 ms, 500 KiB/s.
constexpr qint64 ChunkBytes = 102400;
constexpr qint64 TickMs = 200;
constexpr double ProtocolPace = 512000.0;

// Reports steady progress at the protocol's pace from fromMs (exclusive)
// to toMs, one report per tick; returns the bytes done at toMs.
qint64 runSteady(TransferRate &rate, qint64 fromMs, qint64 toMs, qint64 done)
{
    for (qint64 t = fromMs + TickMs; t <= toMs; t += TickMs) {
        done += ChunkBytes;
        rate.update(t, done);
    }
    return done;
}

} // namespace

class TestTransferRate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatSpeed_data()
    {
        QTest::addColumn<double>("bytesPerSecond");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << 0.0 << "0 B/s";
        QTest::newRow("negative") << -5.0 << "0 B/s";
        QTest::newRow("not a number") << qQNaN() << "0 B/s";
        QTest::newRow("bytes") << 312.0 << "312 B/s";
        QTest::newRow("bytes round") << 311.6 << "312 B/s";
        QTest::newRow("just below a KB") << 1023.4 << "1023 B/s";
        QTest::newRow("rounds up to a KB") << 1023.6 << "1.0 KB/s";
        QTest::newRow("one decimal below ten") << 1.5 * 1024 << "1.5 KB/s";
        QTest::newRow("rounds up to ten") << 9.96 * 1024 << "10 KB/s";
        QTest::newRow("protocol pace") << ProtocolPace << "500 KB/s";
        QTest::newRow("slightly under the pace") << 510000.0 << "498 KB/s";
        QTest::newRow("rounds up to a MB") << 1023.7 * 1024 << "1.0 MB/s";
        QTest::newRow("megabytes") << 1.2 * 1024 * 1024 << "1.2 MB/s";
        QTest::newRow("whole megabytes") << 25.4 * 1024 * 1024 << "25 MB/s";
        QTest::newRow("gigabytes") << 2.26 * 1024 * 1024 * 1024 << "2.3 GB/s";
        QTest::newRow("beyond the largest unit") << 3000.0 * 1024 * 1024 * 1024 * 1024 << "3000 TB/s";
    }

    void formatSpeed()
    {
        QFETCH(double, bytesPerSecond);
        QFETCH(QString, text);
        QCOMPARE(TransferRate::formatSpeed(bytesPerSecond), text);
    }

    void formatRemaining_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "0:00";
        QTest::newRow("negative") << qint64(-3) << "0:00";
        QTest::newRow("seconds") << qint64(42) << "0:42";
        QTest::newRow("last before a minute") << qint64(59) << "0:59";
        QTest::newRow("a minute") << qint64(60) << "1:00";
        QTest::newRow("minutes") << qint64(12 * 60 + 5) << "12:05";
        QTest::newRow("last before an hour") << qint64(3599) << "59:59";
        QTest::newRow("an hour") << qint64(3600) << "1:00:00";
        QTest::newRow("hours") << qint64(3723) << "1:02:03";
        QTest::newRow("many hours") << qint64(100 * 3600 + 59) << "100:00:59";
    }

    void formatRemaining()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(TransferRate::formatRemaining(seconds), text);
    }

    // The caption grows as figures become known: nothing but the percentage
    // at first, the speed from MinSpanMs on, the remaining time from 2 s on.
    void progressCaption_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("caption");
        const qint64 total = 30 * ProtocolPace; // 30 s at the protocol's pace
        QTest::newRow("just started") << qint64(0) << total << 0 << "0%";
        QTest::newRow("too early for a speed") << qint64(400) << total << 1 << "1%";
        QTest::newRow("speed, no remaining time yet") << qint64(1000) << total << 3 << "3%  500 KB/s";
        QTest::newRow("just before 2 s") << qint64(1800) << total << 6 << "6%  500 KB/s";
        QTest::newRow("all figures") << qint64(2000) << total << 6 << "6%  500 KB/s  剩余 0:28";
        QTest::newRow("later") << qint64(9000) << total << 30 << "30%  500 KB/s  剩余 0:21";
        QTest::newRow("unknown size") << qint64(9000) << qint64(0) << 0 << "0%  500 KB/s";
    }

    void progressCaption()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QFETCH(QString, caption);
        TransferRate rate;
        QCOMPARE(ui::ProgressCaption::of(percent, rate), QString::number(percent) + "%"); // never started
        const qint64 startMs = 123456;
        rate.start(startMs, total);
        runSteady(rate, startMs, startMs + elapsedMs, 0);
        QCOMPARE(ui::ProgressCaption::of(percent, rate), caption);
    }

    // Whatever the report frequency, a steady pace gives that pace and the
    // remaining time follows from it.
    void steadyRate_data()
    {
        QTest::addColumn<qint64>("reportEveryMs");
        QTest::newRow("every tick") << TickMs;
        QTest::newRow("every 7 ms") << qint64(7);   // reports get merged into fewer samples
        QTest::newRow("every 1.3 s") << qint64(1300); // samples straddle the window's start
    }

    void steadyRate()
    {
        QFETCH(qint64, reportEveryMs);
        const qint64 total = 60 * qint64(ProtocolPace);
        TransferRate rate;
        rate.start(0, total);
        for (qint64 t = reportEveryMs; t <= 20000; t += reportEveryMs) {
            rate.update(t, t * qint64(ProtocolPace) / 1000);
            if (t >= TransferRate::MinSpanMs)
                QVERIFY2(qAbs(rate.bytesPerSecond() - ProtocolPace) < 1.0, qPrintable(QString::number(t)));
        }
        rate.update(20000, 20 * qint64(ProtocolPace));
        QCOMPARE(rate.remainingSeconds(), std::optional<qint64>(40));
        rate.update(59900, 59900 * qint64(ProtocolPace) / 1000);
        QCOMPARE(rate.remainingSeconds(), std::optional<qint64>(1)); // 0.1 s left shows as a second
        rate.update(60000, total);
        QCOMPARE(rate.remainingSeconds(), std::optional<qint64>(0));
        rate.update(61000, total + 1000); // more than announced
        QCOMPARE(rate.remainingSeconds(), std::optional<qint64>(0));
    }

    // After a change of pace the speed moves over to the new pace within
    // the window, and a stall as long as the window brings it to zero.
    void followsPaceWithinWindow()
    {
        TransferRate rate;
        rate.start(0, 1'000'000'000);
        qint64 done = runSteady(rate, 0, 10000, 0);
        QCOMPARE(rate.bytesPerSecond(), ProtocolPace);

        // Half the window stalled: half the speed.
        for (qint64 t = 10000 + TickMs; t <= 12500; t += TickMs)
            rate.update(t, done);
        rate.update(12500, done);
        QCOMPARE(rate.bytesPerSecond(), ProtocolPace / 2);
        QVERIFY(rate.remainingSeconds().has_value());

        rate.update(15000, done); // a report after a long silence still counts the silence
        QCOMPARE(rate.bytesPerSecond(), 0.0);
        QCOMPARE(rate.remainingSeconds(), std::nullopt);
        QCOMPARE(ui::ProgressCaption::of(40, rate), QStringLiteral("40%"));

        // Resuming at double pace: the speed climbs to it within the window.
        for (qint64 t = 15000 + TickMs; t <= 20000; t += TickMs) {
            done += 2 * ChunkBytes;
            rate.update(t, done);
        }
        QCOMPARE(rate.bytesPerSecond(), 2 * ProtocolPace);
    }

    // A clock that steps back does not break the figures; start() starts over.
    void oddReports()
    {
        TransferRate rate;
        QCOMPARE(rate.bytesPerSecond(), 0.0);
        QCOMPARE(rate.remainingSeconds(), std::nullopt);

        rate.update(1000, 5000); // without start(): taken as the start
        rate.update(3000, 5000 + 2 * qint64(ProtocolPace));
        QCOMPARE(rate.bytesPerSecond(), ProtocolPace);
        QCOMPARE(rate.remainingSeconds(), std::nullopt); // no total known

        rate.update(2500, 5000 + 3 * qint64(ProtocolPace)); // taken as at 3000
        QVERIFY(std::isfinite(rate.bytesPerSecond()));
        QVERIFY(rate.bytesPerSecond() > ProtocolPace);

        rate.start(50000, 1000);
        QCOMPARE(rate.bytesPerSecond(), 0.0);
        rate.update(51000, 100);
        QCOMPARE(rate.bytesPerSecond(), 100.0);
        QCOMPARE(rate.remainingSeconds(), std::nullopt); // less than 2 s since the new start
    }
};

QTEST_GUILESS_MAIN(TestTransferRate)
#include "tst_transferrate.moc"
