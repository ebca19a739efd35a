#include "PlainCopy.h"

#include <QFile>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "MonotonicClock.h"

namespace zelvo::bench {

namespace {

constexpr size_t BlockSize = 1024 * 1024;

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

// sourceFd < 0: send memoryBytes from memory.  targetFd < 0: discard.
// syncTarget: fsync the target once everything has arrived.
PlainCopyResult run(int sourceFd, qint64 memoryBytes, int targetFd, bool syncTarget)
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
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener.get(), 1) != 0
        || ::getsockname(listener.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        result.error = systemError("listen");
        return result;
    }

    std::atomic<bool> sendFailed{false};
    const qint64 start = MonotonicClock::micros();
    std::thread sender([&] {
        Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (socket.get() < 0
            || ::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            sendFailed = true;
            // Wakes the accept below, which would otherwise wait forever.
            ::shutdown(listener.get(), SHUT_RDWR);
            return;
        }
        std::vector<char> block(BlockSize, '\x5a');
        qint64 left = memoryBytes;
        for (;;) {
            ssize_t n;
            if (sourceFd >= 0) {
                n = ::read(sourceFd, block.data(), block.size());
                if (n < 0 && errno == EINTR)
                    continue;
            } else {
                n = ssize_t(qMin<qint64>(left, qint64(block.size())));
                left -= n;
            }
            if (n < 0)
                sendFailed = true;
            if (n <= 0)
                break;
            if (!writeAll(socket.get(), block.data(), size_t(n))) {
                sendFailed = true;
                break;
            }
        }
    });

    Fd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (peer.get() < 0) {
        result.error = systemError("accept");
    } else {
        std::vector<char> block(BlockSize);
        for (;;) {
            const ssize_t n = ::read(peer.get(), block.data(), block.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result.error = systemError("read");
                break;
            }
            if (n == 0)
                break;
            result.bytes += n;
            if (targetFd >= 0 && !writeAll(targetFd, block.data(), size_t(n))) {
                result.error = systemError("write");
                break;
            }
        }
    }
    peer.reset();
    sender.join();
    if (result.error.isEmpty() && targetFd >= 0 && syncTarget && ::fsync(targetFd) != 0)
        result.error = systemError("fsync");
    result.micros = MonotonicClock::micros() - start;
    if (sendFailed && result.error.isEmpty())
        result.error = QStringLiteral("the sending end failed");
    result.ok = result.error.isEmpty();
    return result;
}

} // namespace

PlainCopyResult PlainCopy::copyFile(const QString &source, const QString &target, Sync sync)
{
    Fd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    Fd out(::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (in.get() < 0 || out.get() < 0) {
        PlainCopyResult result;
        result.error = systemError("open");
        return result;
    }
    return run(in.get(), 0, out.get(), sync == Sync::Durable);
}

PlainCopyResult PlainCopy::memoryOnly(qint64 bytes)
{
    return run(-1, bytes, -1, false);
}

} // namespace zelvo::bench
