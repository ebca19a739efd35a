/*
 * Moves the caller into a fresh network namespace and then brings that namespace's loopback up. If
 * either step fails, *why names the step and the system's error. Both steps need root, so both can
 * fail on an ordinary account.
 */
#include "PrivateNetwork.h"

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelvo::bench {

bool PrivateNetwork::enter(QString *why)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        *why = QStringLiteral("no private network namespace (unshare: %1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // A new namespace has only a loopback, and it is down.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first and IFF_UP is set on top of them, so the other flags are
    // written back unchanged. A failed socket skips both calls.
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0
                    && (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!up) {
        *why = QStringLiteral("cannot bring the private loopback up: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    return true;
}

} // namespace zelvo::bench
