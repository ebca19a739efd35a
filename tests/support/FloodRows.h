#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QTest>

namespace zelvo::test {

// The arrivals a hostile peer sends to make a receiver work hard, each
// about 1 MiB, as rows of a data-driven test: the bytes ("flood") and how
// many end messages they hold that no file can own ("ends"; -1: not
// counted), each of which must be counted in the folded reports.
class FloodRows {
public:
    static constexpr qsizetype MiB = 1024 * 1024;

    static void add()
    {
        QTest::addColumn<QByteArray>("flood");
        QTest::addColumn<qint64>("ends");
        const QByteArray end("fswb12345");
        const QByteArray name("wjm12345");
        QTest::newRow("end messages") << repeated(end) << qint64(MiB / end.size());
        QTest::newRow("repeated names") << repeated(name) << qint64(-1);
        QTest::newRow("name and size pairs") << repeated(QByteArrayLiteral("wjm12345asjcd123451")) << qint64(-1);
        QTest::newRow("size of 10000 digits")
            << name + "huge.bin" + QByteArrayLiteral("sjcd12345") + QByteArray(10000, '9') + end << qint64(-1);
        QTest::newRow("name of 1 MiB") << name + QByteArray(MiB, 'n') + "sjcd123455" + "12345" + end << qint64(-1);
        QTest::newRow("only zero bytes") << QByteArray(MiB, '\0') << qint64(-1);
        QTest::newRow("marker soup") << markerSoup() << qint64(-1);
    }

private:
    // `unit` repeated as often as it fits whole in 1 MiB.
    static QByteArray repeated(const QByteArray &unit) { return unit.repeated(MiB / unit.size()); }

    // The three markers in a seeded random order, to about 1 MiB.
    static QByteArray markerSoup()
    {
        const QByteArray markers[] = {QByteArrayLiteral("wjm12345"), QByteArrayLiteral("sjcd12345"),
                                      QByteArrayLiteral("fswb12345")};
        QRandomGenerator random(41);
        QByteArray soup;
        soup.reserve(MiB + 16);
        while (soup.size() + 9 <= MiB)
            soup += markers[random.bounded(3)];
        return soup;
    }
};

} // namespace zelvo::test
