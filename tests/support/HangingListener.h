#pragma once

#include <QHostAddress>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace zelvo::test {

// A loopback listener whose accept queue is full, so a further connect to
// it is neither accepted nor refused: it hangs until the caller gives up
// (the system's own time-out would take minutes).  Made with filled false,
// its queue takes one connection before fill().  port: the loopback port
// to listen on (0: any free one; port() is 0 when it cannot be had).
class HangingListener {
public:
    explicit HangingListener(bool filled = true, quint16 port = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return;
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        where.sin_port = htons(port);
        socklen_t length = sizeof where;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&where), &length) != 0 || ::listen(m_fd, 0) != 0)
            return;
        m_port = ntohs(where.sin_port);
        if (filled)
            fill();
    }
    ~HangingListener()
    {
        m_fillers.clear();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HangingListener(const HangingListener &) = delete;
    HangingListener &operator=(const HangingListener &) = delete;

    // Connects until a connect no longer completes; whether one hangs.
    bool fill()
    {
        for (int i = 0; m_port != 0 && i < 8 && !m_full; ++i) {
            m_fillers.push_back(std::make_unique<QTcpSocket>());
            m_fillers.back()->connectToHost(QHostAddress::LocalHost, m_port);
            m_full = !m_fillers.back()->waitForConnected(300);
        }
        return m_full;
    }

    // False when this system completes handshakes beyond the backlog.
    bool hangs() const { return m_full; }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    bool m_full = false;
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
};

} // namespace zelvo::test
