/*
 * Installs handlers that write each caught signal's number as one byte into a socket pair. A
 * QSocketNotifier on the other end wakes the event loop, and readPending emits caught() for each
 * byte. The file-scope handlerFd links the static handler to the catcher.
 */
#include "SignalCatcher.h"

#include <QSocketNotifier>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace zelvo::cli {

namespace {

// The end the handler writes to; -1 while no catcher exists.
volatile sig_atomic_t handlerFd = -1;

} // namespace

SignalCatcher::SignalCatcher(const QList<int> &signalNumbers, QObject *parent) : QObject(parent)
{
    int fds[2];
    // Non-blocking on both ends: a flood of signals never blocks the
    // handler, and reading stops when the pair is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    m_writeFd = fds[0];
    m_readFd = fds[1];
    handlerFd = m_writeFd;

    m_notifier = std::make_unique<QSocketNotifier>(m_readFd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalCatcher::readPending);

    for (const int number : signalNumbers) {
        struct sigaction action = {};
        action.sa_handler = &SignalCatcher::onSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART makes system calls interrupted by the signal resume rather than fail with
        // EINTR.
        action.sa_flags = SA_RESTART;
        struct sigaction previous = {};
        // Only handlers actually replaced are remembered, so the destructor restores just those,
        // in reverse order.
        if (::sigaction(number, &action, &previous) == 0)
            m_previous.emplace_back(number, previous);
    }
}

SignalCatcher::~SignalCatcher()
{
    for (auto it = m_previous.rbegin(); it != m_previous.rend(); ++it)
        ::sigaction(it->first, &it->second, nullptr);
    // Cleared before the descriptors close, so a late signal writes nowhere rather than to a
    // closed descriptor.
    handlerFd = -1;
    m_notifier.reset(); // before its descriptor is closed
    if (m_readFd >= 0)
        ::close(m_readFd);
    if (m_writeFd >= 0)
        ::close(m_writeFd);
}

bool SignalCatcher::isValid() const
{
    return m_notifier != nullptr;
}

void SignalCatcher::onSignal(int signalNumber)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const int fd = handlerFd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void SignalCatcher::readPending()
{
    unsigned char bytes[16];
    ssize_t count;
    // Reads until the non-blocking socket is empty, so signals that arrived together are all
    // delivered.
    while ((count = ::read(m_readFd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            Q_EMIT caught(bytes[i]);
    }
}

} // namespace zelvo::cli
