#pragma once

#include <QString>
#include <QStringList>

namespace zelvo::bench {

struct PlainCopyResult {
    bool ok = false;
    qint64 bytes = 0;  // bytes the receiving end got
    // From the start of the connection to the last byte handled (and, for
    // a durable copy, to the end of the target's fsync).
    qint64 micros = 0;
    // CPU time of the sending and of the receiving thread.
    qint64 senderCpuMicros = 0;
    qint64 receiverCpuMicros = 0;
    QString error;
};

// The yardstick for throughput: the plainest way to move bytes over
// 127.0.0.1, with POSIX sockets and 1 MiB reads and writes, the sending end
// on a thread of its own.
class PlainCopy {
public:
    // Whether the copy ends with its data on disk.
    enum class Sync { No, Durable };

    // Reads source and writes what arrives into target, as a file copy.
    // Durable: the target is fsynced before the copy counts as done, as
    // the receiving program does before it puts a file in place.
    static PlainCopyResult copyFile(const QString &source, const QString &target, Sync sync = Sync::No);
    // Copies the files (paths relative to sourceRoot) into the same places
    // below targetRoot over one connection, the plainest synced copy of a
    // tree: each file written and fsynced as it completes, then every
    // folder that took a file fsynced.
    static PlainCopyResult copyFiles(const QString &sourceRoot, const QStringList &relativePaths,
                                     const QString &targetRoot);
    // Sends bytes from memory and throws away what arrives.
    static PlainCopyResult memoryOnly(qint64 bytes);
};

} // namespace zelvo::bench
