#include <QScopeGuard>
#include <QTest>

#include <algorithm>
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
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &original); });
        struct rlimit start = original;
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
};

QTEST_GUILESS_MAIN(DescriptorLimitTest)
#include "tst_descriptorlimit.moc"
