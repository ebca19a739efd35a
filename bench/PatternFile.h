#pragma once

#include <QString>

namespace zelvo::bench {

// Test files: written fast from a pseudo-random block of 1 MiB that is
// repeated with each block's index stamped into its first 8 bytes, so no
// two blocks of a file are alike and a misplaced block shows.  Every byte
// is written (no sparse files), and the file is flushed to disk.
class PatternFile {
public:
    static bool write(const QString &path, qint64 size, quint64 seed);

    // -1 when both files hold the same bytes; otherwise the first offset at
    // which they differ (the shorter length when one is a prefix of the
    // other); -2 when either cannot be read.
    static qint64 firstDifference(const QString &a, const QString &b);
};

} // namespace zelvo::bench
