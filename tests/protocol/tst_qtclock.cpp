#include <QTest>

#include "QtClock.h"

using namespace zelvo;

class TestQtClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runsCallbacksInOrderAndCancels()
    {
        QtClock clock;
        QList<int> order;
        const qint64 start = clock.nowMs();
        qint64 firedAt = -1;
        clock.callAfter(60, [&]() { order.append(2); firedAt = clock.nowMs(); });
        clock.callAfter(10, [&]() {
            order.append(1);
            clock.callAfter(0, [&]() { order.append(3); }); // scheduling from inside a callback
        });
        const int cancelled = clock.callAfter(30, [&]() { order.append(99); });
        clock.cancel(cancelled);
        clock.cancel(cancelled); // twice is harmless
        QTRY_COMPARE(order.size(), 3);
        QCOMPARE(order, (QList<int>{1, 3, 2}));
        QVERIFY(firedAt - start >= 59); // never early
    }
};

QTEST_GUILESS_MAIN(TestQtClock)
#include "tst_qtclock.moc"
