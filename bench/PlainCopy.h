#pragma once

#include <QString>

namespace zelvo::bench {

struct PlainCopyResult {
    bool ok = false;
    qint64 bytes = 0;  // bytes the receiving end got
    qint64 micros = 0; // from the start of the connection to the last byte handled
    QString error;
};

// The yardstick for throughput: the plainest way to move bytes over
// 127.0.0.1, with POSIX sockets and 1 MiB reads and writes, the sending end
// on a thread of its own.
class PlainCopy {
public:
    // Reads source and writes what arrives into target, as a file copy.
    static PlainCopyResult copyFile(const QString &source, const QString &target);
    // Sends bytes from memory and throws away what arrives.
    static PlainCopyResult memoryOnly(qint64 bytes);
};

} // namespace zelvo::bench
