#include "FloodShapes.h"

#include <QRandomGenerator>

namespace zelvo::bench {

namespace {

constexpr qsizetype MiB = 1024 * 1024;

// `unit` repeated as often as it fits whole in 1 MiB.
QByteArray repeated(const QByteArray &unit)
{
    return unit.repeated(MiB / unit.size());
}

QByteArray endMessages()
{
    return repeated(QByteArrayLiteral("fswb12345"));
}

QByteArray names()
{
    return repeated(QByteArrayLiteral("wjm12345"));
}

QByteArray nameSizePairs()
{
    return repeated(QByteArrayLiteral("wjm12345asjcd123451"));
}

// A name, then a size message whose number has 10,000 digits, then an end.
QByteArray longSize()
{
    return QByteArrayLiteral("wjm12345huge.binsjcd12345") + QByteArray(10000, '9') + QByteArrayLiteral("fswb12345");
}

// A name of 1 MiB, then a small file's size, content and end.
QByteArray longName()
{
    return QByteArrayLiteral("wjm12345") + QByteArray(MiB, 'n') + QByteArrayLiteral("sjcd12345512345fswb12345");
}

QByteArray zeroBytes()
{
    return QByteArray(MiB, '\0');
}

// The three markers in a seeded random order.
QByteArray markerSoup()
{
    const QByteArray markers[] = {QByteArrayLiteral("wjm12345"), QByteArrayLiteral("sjcd12345"),
                                  QByteArrayLiteral("fswb12345")};
    QRandomGenerator rng(41);
    QByteArray soup;
    soup.reserve(MiB + 16);
    while (soup.size() + 9 <= MiB)
        soup += markers[rng.bounded(3)];
    return soup;
}

} // namespace

const QList<FloodShapes::Shape> &FloodShapes::all()
{
    static const QList<Shape> shapes = {
        {QStringLiteral("end messages"), endMessages},
        {QStringLiteral("repeated names"), names},
        {QStringLiteral("name and size pairs"), nameSizePairs},
        {QStringLiteral("size of 10000 digits"), longSize},
        {QStringLiteral("name of 1 MiB"), longName},
        {QStringLiteral("only zero bytes"), zeroBytes},
        {QStringLiteral("marker soup"), markerSoup},
    };
    return shapes;
}

} // namespace zelvo::bench
