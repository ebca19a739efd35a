#pragma once

#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QTest>
#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace headless {

// Watches the loopback interface for the TCP stream one side sends from a
// port (or to a port), and keeps for each segment the kernel's time stamp of when it
// crossed the interface.  On loopback that stamp is taken inside the
// sender's own send, so the gaps between messages are measured on the wire:
// however late this process reads, and however the receiving socket joins
// what waits in it, the stamps stay those of the moments the bytes were
// sent.  Needs packet capture (CAP_NET_RAW); error() says why not when it
// could not start.
class WireTap {
public:
    // Which end of the stream the port is: the sender's own (a server
    // sending to its client), or the one it sends to (a client sending to
    // a server, whose own port is not known before it connects).
    enum class Port { Source, Destination };

    explicit WireTap(quint16 port, Port which = Port::Source)
    {
        m_fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd < 0) {
            m_error = QStringLiteral("no packet capture: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        // The kernel keeps only TCP over IPv4 from the port, unfragmented,
        // and of each packet its first 128 bytes (the headers).  Offsets are
        // from the IPv4 header.
        sock_filter code[] = {
            {BPF_LD | BPF_B | BPF_ABS, 0, 0, 9},                // protocol
            {BPF_JMP | BPF_JEQ | BPF_K, 0, 6, IPPROTO_TCP},     // not TCP: drop
            {BPF_LD | BPF_H | BPF_ABS, 0, 0, 6},                // fragment offset
            {BPF_JMP | BPF_JSET | BPF_K, 4, 0, 0x1fff},         // a fragment: drop
            {BPF_LDX | BPF_B | BPF_MSH, 0, 0, 0},               // X: header length
            {BPF_LD | BPF_H | BPF_IND, 0, 0, which == Port::Source ? 0u : 2u}, // the port
            {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, port},            // another port: drop
            {BPF_RET | BPF_K, 0, 0, 128},
            {BPF_RET | BPF_K, 0, 0, 0},
        };
        const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
        const int on = 1;
        // Room for every packet of a transfer even if this process reads
        // none of them until the end.
        const int room = 16 * 1024 * 1024;
        sockaddr_ll where{};
        where.sll_family = AF_PACKET;
        where.sll_protocol = htons(ETH_P_IP);
        where.sll_ifindex = int(::if_nametoindex("lo"));
        if (::setsockopt(m_fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0
            || ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0
            || (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0
                && ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room) != 0)
            || ::bind(m_fd, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0) {
            m_error = QStringLiteral("packet capture on lo: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { collect(); });
    }
    ~WireTap()
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WireTap(const WireTap &) = delete;
    WireTap &operator=(const WireTap &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    QString error() const { return m_error; }

    // Takes in every packet the kernel holds for the tap.
    void collect()
    {
        if (m_fd < 0)
            return;
        for (;;) {
            unsigned char packet[128];
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            iovec part{packet, sizeof packet};
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t size = ::recvmsg(m_fd, &message, 0);
            if (size < 0)
                break;
            take(packet, size, stampOf(message));
        }
        tpacket_stats stats{};
        socklen_t length = sizeof stats;
        if (::getsockopt(m_fd, SOL_PACKET, PACKET_STATISTICS, &stats, &length) == 0)
            m_drops += stats.tp_drops; // the kernel counts afresh after each read
    }

    // When the segment holding the byte at offset of the stream was sent,
    // in milliseconds on the kernel's clock; -1 when no segment held it.
    double sentAtMs(qint64 offset) const
    {
        for (const Segment &segment : m_segments) {
            const qint64 from = qint64(quint32(segment.sequence - m_firstSequence));
            if (m_started && offset >= from && offset < from + segment.length)
                return segment.sentAtMs;
        }
        return -1;
    }
    // Packets the kernel could not keep for the tap.
    quint64 drops() const { return m_drops; }

private:
    struct Segment {
        quint32 sequence;
        qint64 length;
        double sentAtMs;
    };

    static double stampOf(msghdr &message)
    {
        for (cmsghdr *part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
            if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SO_TIMESTAMPNS) {
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(part), sizeof stamp);
                return double(stamp.tv_sec) * 1000.0 + double(stamp.tv_nsec) / 1e6;
            }
        }
        return -1;
    }

    void take(const unsigned char *packet, ssize_t size, double sentAtMs)
    {
        if (size < 20)
            return;
        const int ipHeader = (packet[0] & 0x0f) * 4;
        if (size < ipHeader + 14)
            return;
        const int total = (packet[2] << 8) | packet[3];
        const unsigned char *tcp = packet + ipHeader;
        const quint32 sequence = (quint32(tcp[4]) << 24) | (quint32(tcp[5]) << 16) | (quint32(tcp[6]) << 8) | tcp[7];
        const int tcpHeader = (tcp[12] >> 4) * 4;
        // The sender's SYN (a client's) or SYN-ACK (a server's).
        const bool syn = (tcp[13] & 0x02) != 0;
        if (syn) {
            // The stream's first byte follows the handshake's sequence number.
            m_firstSequence = sequence + 1;
            m_started = true;
            return;
        }
        const qint64 length = total - ipHeader - tcpHeader;
        if (length > 0)
            m_segments.append({sequence, length, sentAtMs});
    }

    int m_fd = -1;
    QString m_error;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QList<Segment> m_segments;
    quint32 m_firstSequence = 0;
    bool m_started = false;
    quint64 m_drops = 0;
};

// What the legacy sender puts on the wire for one file, checked on the
// tap's time stamps: the name message, 100 ms, the size message, 100 ms,
// the content in chunks, one per 200 ms chunk tick, 500 ms, the end
// message.  The pauses are lower bounds measured from the moments the
// sender sent each piece: a busy machine can only make them longer.
inline void verifyLegacyPauses(WireTap &wire, qint64 nameBytes, qint64 sizeBytes, qint64 contentBytes)
{
    wire.collect();
    QCOMPARE(wire.drops(), quint64(0));
    // Stamps are in nanoseconds; timers fire on whole milliseconds.
    constexpr double RoundingMs = 1;
    constexpr qint64 ChunkSize = 102400;
    const qint64 contentAt = nameBytes + sizeBytes;
    const qint64 endAt = contentAt + contentBytes;
    const double nameMs = wire.sentAtMs(0);
    const double sizeMs = wire.sentAtMs(nameBytes);
    const double lastContentMs = wire.sentAtMs(endAt - 1);
    const double endMs = wire.sentAtMs(endAt);
    for (const double sent : {nameMs, sizeMs, lastContentMs, endMs})
        QVERIFY(sent >= 0);
    QVERIFY2(sizeMs - nameMs >= 100 - RoundingMs, qPrintable(QString::number(sizeMs - nameMs)));
    QVERIFY2(endMs - lastContentMs >= 500 - RoundingMs, qPrintable(QString::number(endMs - lastContentMs)));
    // Chunk k goes at the k-th tick of a 200 ms timer started 100 ms after
    // the size message.  A tick the sender was late for does not move the
    // ticks after it, so each chunk is measured from the start of the
    // ticks, not from the chunk before it (a timer may fire up to 5% early).
    for (qint64 chunk = 0; chunk * ChunkSize < contentBytes; ++chunk) {
        const double sent = wire.sentAtMs(contentAt + chunk * ChunkSize);
        QVERIFY(sent >= 0);
        const double least = 100 + (chunk + 1) * 200 * 0.95 - RoundingMs;
        QVERIFY2(sent - sizeMs >= least,
                 qPrintable(QStringLiteral("chunk %1 sent %2 ms after the size message").arg(chunk).arg(sent - sizeMs)));
    }
}

} // namespace headless
