#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace zelvo::bench {

// The arrivals a hostile peer can send to make a receiver work hard: each
// shape is one arrival of about 1 MiB (or as the shape describes it).
class FloodShapes {
public:
    struct Shape {
        QString name;
        QByteArray (*make)();
    };

    static const QList<Shape> &all();
};

} // namespace zelvo::bench
