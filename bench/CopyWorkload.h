#pragma once

#include <QString>
#include <QStringList>

namespace zelvo::bench {

// Files for the comparison with other copy tools: one top entry (a file or
// a folder) in a parent folder, every file under it listed relative to the
// parent ("top" or "top/sub/name"), so each tool copies the same entry and
// every copy ends up as the same relative paths below its target folder.
// The content is PatternFile's, so it does not compress; everything is
// made from fixed seeds, so two runs of the benchmark copy the same bytes.
struct CopyWorkload {
    QString label;
    QString parent;
    QString top;
    QStringList files;
    qint64 bytes = 0;

    // One file of size bytes.
    static CopyWorkload oneFile(const QString &parent, qint64 size, QString *error);
    // count files of size bytes in one folder.
    static CopyWorkload manyFiles(const QString &parent, int count, qint64 size, QString *error);
    // A source tree: count files in nested folders with sizes as a source
    // tree has them (a median of about 3 KiB, a tenth above 18 KiB, a
    // hundredth above 80 KiB, a few of some MiB, some empty).
    static CopyWorkload sourceTree(const QString &parent, int count, QString *error);

    // At most n of the files, spread evenly over the list.
    QStringList sample(int n) const;
    QString pathOf(const QString &relative) const { return parent + QLatin1Char('/') + relative; }
};

} // namespace zelvo::bench
