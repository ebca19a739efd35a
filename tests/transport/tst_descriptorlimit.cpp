/*
 * Checks DescriptorLimit: current() must report the process's soft descriptor limit, raiseToHard()
 * must lift the soft limit to the hard one and return it, and clientsWithin() must turn a limit
 * into a client count that, above one client, fits PerClient descriptors per client plus Reserve.
 */
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <limits>
#include <sys/resource.h>

#include "DescriptorLimit.h"

using namespace zelvo;

class DescriptorLimitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void raisesSoftToHard_data()
    {
        QTest::addColumn<bool>("lowerFirst");
        QTest::newRow("from a lowered soft limit") << true;
        QTest::newRow("already at the hard limit") << false;
    }

    void raisesSoftToHard()
    {
        QFETCH(bool, lowerFirst);
        struct rlimit original {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &original), 0);
        // Puts back the limits the test found, even when a check fails midway, so later tests see
        // the process unchanged.
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &original); });
        struct rlimit start = original;
        // min() keeps the lowered soft limit at or below the hard one; with hard at 256 or less
        // both rows start at the hard limit.
        start.rlim_cur = lowerFirst ? std::min<rlim_t>(original.rlim_max, 256) : original.rlim_max;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &start), 0);
        QCOMPARE(DescriptorLimit::current(), qint64(start.rlim_cur));

        const qint64 raised = DescriptorLimit::raiseToHard();
        struct rlimit now {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &now), 0);
        QCOMPARE(now.rlim_cur, now.rlim_max);
        QCOMPARE(now.rlim_max, original.rlim_max);
        QCOMPARE(raised, qint64(now.rlim_cur));
        QCOMPARE(DescriptorLimit::current(), raised);
    }

    void clientsWithin_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("clients");
        QTest::newRow("usual soft limit") << qint64(1024) << 240;
        // A negative limit is handled as if it were 1024, so it yields the same 240.
        QTest::newRow("unknown: as the usual") << qint64(-1) << 240;
        QTest::newRow("just one more client") << qint64(64 + 4 * 7 + 3) << 7;
        QTest::newRow("not even the reserve: one") << qint64(40) << 1;
        QTest::newRow("generous limit: the most") << qint64(1048576) << int(DescriptorLimit::MaxClients);
        QTest::newRow("no limit") << std::numeric_limits<qint64>::max() << int(DescriptorLimit::MaxClients);
    }

    // Every client taken can be in the middle of a file and the program
    // still has its own descriptors.
    void clientsWithin()
    {
        QFETCH(qint64, limit);
        QFETCH(int, clients);
        QCOMPARE(DescriptorLimit::clientsWithin(limit), clients);
        // Replaces an unknown limit with the 1024 that clientsWithin() assumes, so the fit check
        // has a number to test against.
        const qint64 known = limit < 0 ? 1024 : limit;
        if (clients > 1)
            QVERIFY(clients * DescriptorLimit::PerClient + DescriptorLimit::Reserve <= known);
    }
};

QTEST_GUILESS_MAIN(DescriptorLimitTest)
#include "tst_descriptorlimit.moc"
