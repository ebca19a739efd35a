/*
 * Moves bytes between two threads of this process over a loopback TCP connection, as the simplest
 * baseline copy. joinEnds sets up a listener on a kernel-chosen port, runs a sending lambda on a
 * new thread and a receiving lambda on the calling thread, and times both. run() supplies lambdas
 * that stream one source, a file or generated bytes, into one target or nowhere. copyFiles
 * supplies lambdas that frame several files as header plus content and rebuild them under the
 * target root, with an fsync for each file and then for each folder.
 */
#include "PlainCopy.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <ctime>
#include <thread>
#include <unistd.h>
#include <vector>

#include "MonotonicClock.h"

namespace zelvo::bench {

namespace {

constexpr size_t BlockSize = 1024 * 1024;

// Loops because write() may take fewer bytes than asked; an interrupted call is retried, and any
// other error ends it.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// A descriptor that closes itself.
class Fd {
public:
    // Owns fd alone: copying is deleted so no descriptor is closed twice, and reset() leaves -1 so
    // a second reset or the destructor does nothing.
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

QString systemError(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Joins a sending thread and this thread over 127.0.0.1: send(socket) runs
// on the thread, receive(socket, result) here; false from send() marks the
// sending end failed.  The time runs from before the connection to the end
// of receive(); each end's CPU time is its own thread's.
template <typename Send, typename Receive>
PlainCopyResult joinEnds(Send send, Receive receive)
{
    PlainCopyResult result;
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) {
        result.error = systemError("socket");
        return result;
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname then writes it back into address,
    // which the sender connects to.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener.get(), 1) != 0
        || ::getsockname(listener.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        result.error = systemError("listen");
        return result;
    }

    std::atomic<bool> sendFailed{false};
    std::atomic<qint64> senderCpu{0};
    // Taken before the thread starts, so thread start, connect and accept count in micros.
    const qint64 start = MonotonicClock::micros();
    const qint64 receiverCpuStart = MonotonicClock::threadCpuMicros();
    std::thread sender([&] {
        const qint64 cpuStart = MonotonicClock::threadCpuMicros();
        Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (socket.get() < 0
            || ::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            sendFailed = true;
            // Wakes the accept below, which would otherwise wait forever.
            ::shutdown(listener.get(), SHUT_RDWR);
            return;
        }
        if (!send(socket.get()))
            sendFailed = true;
        senderCpu = MonotonicClock::threadCpuMicros() - cpuStart;
    });

    Fd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (peer.get() < 0)
        result.error = systemError("accept");
    else
        receive(peer.get(), result);
    // Closed before the join, so a sender still writing after receive stopped early sees its
    // connection closed instead of waiting on a full socket.
    peer.reset();
    sender.join();
    result.micros = MonotonicClock::micros() - start;
    // This thread's CPU time covers accept as well as receive.
    result.receiverCpuMicros = MonotonicClock::threadCpuMicros() - receiverCpuStart;
    result.senderCpuMicros = senderCpu;
    // A receiving error takes precedence; the sender's failure is reported only when the receiver
    // saw none.
    if (sendFailed && result.error.isEmpty())
        result.error = QStringLiteral("the sending end failed");
    result.ok = result.error.isEmpty();
    return result;
}

// Reads exactly size bytes; false at an early end or an error.
bool readExact(int fd, char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        // EINTR is retried; zero, meaning the peer closed, before size bytes arrive is an early
        // end.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// sourceFd < 0: send memoryBytes from memory.  targetFd < 0: discard.
// syncTarget: fsync the target once everything has arrived.
PlainCopyResult run(int sourceFd, qint64 memoryBytes, int targetFd, bool syncTarget)
{
    const auto send = [&](int socket) {
        // In memory mode the block is filled once and sent as is; in file mode each read
        // overwrites it.
        std::vector<char> block(BlockSize, '\x5a');
        qint64 left = memoryBytes;
        for (;;) {
            ssize_t n;
            if (sourceFd >= 0) {
                n = ::read(sourceFd, block.data(), block.size());
                if (n < 0 && errno == EINTR)
                    continue;
            } else {
                // memoryBytes of 2.5 MiB sends 1, 1 and 0.5 MiB, then n = 0 ends the send.
                n = ssize_t(qMin<qint64>(left, qint64(block.size())));
                left -= n;
            }
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            if (!writeAll(socket, block.data(), size_t(n)))
                return false;
        }
    };
    const auto receive = [&](int peer, PlainCopyResult &result) {
        std::vector<char> block(BlockSize);
        for (;;) {
            const ssize_t n = ::read(peer, block.data(), block.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result.error = systemError("read");
                return;
            }
            if (n == 0)
                break;
            // Counted even when discarding, so memoryOnly still reports what arrived.
            result.bytes += n;
            if (targetFd >= 0 && !writeAll(targetFd, block.data(), size_t(n))) {
                result.error = systemError("write");
                return;
            }
        }
        // One fsync after the whole stream, inside the timed receive.
        if (targetFd >= 0 && syncTarget && ::fsync(targetFd) != 0)
            result.error = systemError("fsync");
    };
    return joinEnds(send, receive);
}

} // namespace

PlainCopyResult PlainCopy::copyFile(const QString &source, const QString &target, Sync sync)
{
    Fd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    Fd out(::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // A failed open returns before any connection, with micros and CPU left at zero and ok false.
    if (in.get() < 0 || out.get() < 0) {
        PlainCopyResult result;
        result.error = systemError("open");
        return result;
    }
    // Only Sync::Durable fsyncs the target; Sync::No leaves the data in the page cache.
    return run(in.get(), 0, out.get(), sync == Sync::Durable);
}

PlainCopyResult PlainCopy::memoryOnly(qint64 bytes)
{
    return run(-1, bytes, -1, false);
}


// The stream: for each file a header (u32 length of the relative path, the
// path, u64 size, all in host order: both ends are this process) and its
// content.
PlainCopyResult PlainCopy::copyFiles(const QString &sourceRoot, const QStringList &relativePaths,
                                     const QString &targetRoot)
{
    const auto send = [&](int socket) {
        std::vector<char> block(BlockSize);
        for (const QString &relative : relativePaths) {
            const QByteArray name = QFile::encodeName(relative);
            Fd in(::open(QFile::encodeName(sourceRoot + QLatin1Char('/') + relative).constData(),
                         O_RDONLY | O_CLOEXEC));
            struct stat st {};
            // A file that cannot be opened or stat'ed ends the send; joinEnds then reports the
            // sending end failed, unless the receiver broke first.
            if (in.get() < 0 || ::fstat(in.get(), &st) != 0)
                return false;
            const quint32 nameLength = quint32(name.size());
            // The size is fixed at fstat time; a file that shrinks while being sent hits read() =
            // 0 and ends the send, because the header already promised size bytes.
            const quint64 size = quint64(st.st_size);
            // For a/b.txt of 100 bytes the stream holds 4 length bytes holding 7, the 7 name
            // bytes, 8 size bytes and then 100 content bytes, 119 in all.
            QByteArray header;
            header.append(reinterpret_cast<const char *>(&nameLength), sizeof nameLength);
            header.append(name);
            header.append(reinterpret_cast<const char *>(&size), sizeof size);
            if (!writeAll(socket, header.constData(), size_t(header.size())))
                return false;
            quint64 left = size;
            while (left > 0) {
                const ssize_t n = ::read(in.get(), block.data(), size_t(qMin<quint64>(left, block.size())));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0 || !writeAll(socket, block.data(), size_t(n)))
                    return false;
                left -= quint64(n);
            }
        }
        return true;
    };
    const auto receive = [&](int peer, PlainCopyResult &result) {
        std::vector<char> block(BlockSize);
        QSet<QString> folders;
        for (;;) {
            quint32 nameLength = 0;
            char *const lengthBytes = reinterpret_cast<char *>(&nameLength);
            // A read of 0 here, before any byte of a header, is the only clean end; a partial read
            // of 1 to 3 bytes is completed by readExact below.
            const ssize_t first = ::read(peer, lengthBytes, sizeof nameLength);
            if (first == 0)
                break; // the sender is done
            if (first < 0 && errno == EINTR)
                continue;
            quint64 size = 0;
            // A failed read, a length cut short or a name length above 4096 bytes ends the receive
            // as a broken stream before the name is allocated.
            if (first < 0 || !readExact(peer, lengthBytes + first, sizeof nameLength - size_t(first))
                || nameLength > 4096) {
                result.error = QStringLiteral("broken stream");
                return;
            }
            QByteArray name(qsizetype(nameLength), '\0');
            if (!readExact(peer, name.data(), size_t(name.size()))
                || !readExact(peer, reinterpret_cast<char *>(&size), sizeof size)) {
                result.error = QStringLiteral("broken stream");
                return;
            }
            const QString path = targetRoot + QLatin1Char('/') + QFile::decodeName(name);
            const QString folder = path.section(QLatin1Char('/'), 0, -2);
            // mkpath runs once per new folder; the loop then marks that folder and each parent up
            // to targetRoot, stopping at one already known. With targetRoot /t, /t/top/a adds
            // /t/top/a, /t/top and /t; a later /t/top/b adds only itself.
            if (!folders.contains(folder)) {
                QDir().mkpath(folder);
                // A new folder's own name is durable once its parent is
                // synced: every folder up to the target's root is.
                for (QString up = folder; up.size() >= targetRoot.size() && !folders.contains(up);
                     up = up.section(QLatin1Char('/'), 0, -2))
                    folders.insert(up);
            }
            // O_TRUNC replaces a file left by an earlier run; a zero-size file is still created
            // and fsynced.
            Fd out(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            if (out.get() < 0) {
                result.error = systemError("open");
                return;
            }
            quint64 left = size;
            while (left > 0) {
                const ssize_t n = ::read(peer, block.data(), size_t(qMin<quint64>(left, block.size())));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    result.error = QStringLiteral("broken stream");
                    return;
                }
                if (!writeAll(out.get(), block.data(), size_t(n))) {
                    result.error = systemError("write");
                    return;
                }
                left -= quint64(n);
                // Only content bytes are counted, not headers.
                result.bytes += n;
            }
            // Each file is synced as soon as its content is written, before the next header is
            // read.
            if (::fsync(out.get()) != 0) {
                result.error = systemError("fsync");
                return;
            }
        }
        // The new names are durable once their folders are synced.
        for (const QString &folder : std::as_const(folders)) {
            // Each folder is synced once, after all files, in set order; the first folder that
            // cannot be opened or synced ends the receive.
            Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
                result.error = systemError("fsync of a folder");
                return;
            }
        }
    };
    return joinEnds(send, receive);
}

} // namespace zelvo::bench
