#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace zelvo::bench {

// Small helpers the measurements share.
class BenchFigures {
public:
    // The median; 0 for no values.
    static double median(QList<double> values)
    {
        if (values.isEmpty())
            return 0.0;
        std::sort(values.begin(), values.end());
        const qsizetype mid = values.size() / 2;
        return values.size() % 2 ? values.at(mid) : (values.at(mid - 1) + values.at(mid)) / 2.0;
    }

    // Writes one line per item (a side's list of files to send).
    static bool writeList(const QString &path, const QStringList &lines)
    {
        QFile list(path);
        if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        for (const QString &line : lines)
            list.write(line.toUtf8() + '\n');
        return list.flush();
    }
};

} // namespace zelvo::bench
