#include <QTest>

#include <algorithm>
#include <memory>

#include "ClockAlarm.h"
#include "QtClock.h"

using namespace zelvo;

// The clock runs on real timers, so what the tests ask holds however late
// the event loop gets to them: nothing runs before it is due, and of two
// calls due at clearly different times the earlier one runs first (an
// event loop that was held up runs what fell due meanwhile in the order it
// fell due).  Which of two calls due within a few milliseconds of each
// other runs first is not asked.
class TestQtClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runsCallbacksInDueOrderAndCancels()
    {
        // Calls due this much apart run in due order (rounding of the
        // millisecond readings stays well inside it).
        constexpr qint64 ClearlyApartMs = 10;
        struct Run {
            int tag;
            qint64 dueMs;
            qint64 ranMs;
        };
        QtClock clock;
        QList<Run> runs;
        const auto record = [&](int tag, qint64 dueMs) { runs.append({tag, dueMs, clock.nowMs()}); };
        const qint64 start = clock.nowMs();
        clock.callAfter(60, [&, start]() { record(2, start + 60); });
        clock.callAfter(10, [&, start]() {
            record(1, start + 10);
            const qint64 now = clock.nowMs();
            clock.callAfter(0, [&, now]() { record(3, now); }); // scheduling from inside a callback
        });
        const int cancelled = clock.callAfter(30, [&]() { record(99, start + 30); });
        clock.cancel(cancelled);
        clock.cancel(cancelled); // twice is harmless

        QTRY_COMPARE(runs.size(), 3);
        QCOMPARE(runs.first().tag, 1);
        QList<int> tags;
        for (qsizetype i = 0; i < runs.size(); ++i) {
            const Run &run = runs.at(i);
            tags.append(run.tag);
            QVERIFY2(run.ranMs >= run.dueMs - 1, qPrintable(QStringLiteral("call %1 ran %2 ms early")
                                                                 .arg(run.tag)
                                                                 .arg(run.dueMs - run.ranMs))); // never early
            for (qsizetype j = i + 1; j < runs.size(); ++j)
                QVERIFY2(runs.at(j).dueMs + ClearlyApartMs > run.dueMs,
                         qPrintable(QStringLiteral("call %1 ran after call %2, which fell due later")
                                        .arg(run.tag)
                                        .arg(runs.at(j).tag)));
        }
        std::sort(tags.begin(), tags.end());
        QCOMPARE(tags, (QList<int>{1, 2, 3}));
    }

    // One alarm, started again and again: a call per start, at the time of
    // the last start, none once stopped; its call may start it again.
    void alarmCallsOncePerStartAndStops()
    {
        QtClock clock;
        QList<qint64> lateness; // per call: ms after it fell due
        qint64 dueMs = 0;
        int againFromInside = 2;
        std::unique_ptr<ClockAlarm> alarm;
        const auto startAlarm = [&](int ms) {
            dueMs = clock.nowMs() + ms;
            alarm->start(ms);
        };
        alarm = clock.makeAlarm([&]() {
            lateness.append(clock.nowMs() - dueMs);
            if (againFromInside-- > 0)
                startAlarm(5);
        });

        bool passed = false;
        startAlarm(200);
        startAlarm(10); // set anew: the call at 200 ms is gone
        clock.callAfter(300, [&]() { passed = true; });
        QTRY_COMPARE(lateness.size(), 3);
        QTRY_VERIFY(passed);
        QCOMPARE(lateness.size(), 3);
        for (const qint64 late : std::as_const(lateness))
            QVERIFY2(late >= -1, qPrintable(QString::number(late))); // never early

        passed = false;
        startAlarm(10);
        alarm->stop();
        clock.callAfter(30, [&]() { passed = true; });
        QTRY_VERIFY(passed);
        QCOMPARE(lateness.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestQtClock)
#include "tst_qtclock.moc"
