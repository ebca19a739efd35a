#pragma once

#include <QByteArray>
#include <QList>

#include "TransferLink.h"
#include "VirtualClock.h"

namespace zelvo::test {

// A link that records every send with the virtual time it was made at.
// bytesPending and kernelPending are whatever the test sets; with
// accumulate on, each send adds its size to bytesPending, as a connection
// that nobody reads would.
class FakeLink : public TransferLink {
public:
    struct Sent {
        qint64 at;
        QByteArray bytes;
    };

    explicit FakeLink(const VirtualClock &clock) : m_clock(clock) {}

    bool send(const QByteArray &bytes) override
    {
        if (!m_connected) {
            ++refusedSends;
            return false;
        }
        sent.append({m_clock.nowMs(), bytes});
        if (accumulate)
            pending += bytes.size();
        maxPending = qMax(maxPending, pending);
        return true;
    }
    qint64 bytesPending() const override { return pending; }
    qint64 kernelPending() const override { return kernelQueue; }
    void abort() override { ++aborts; }

    // A disconnected link takes nothing and records nothing but the count
    // of sends it refused.
    void setConnected(bool connected) { m_connected = connected; }

    QList<Sent> sent;
    qint64 pending = 0;
    qint64 kernelQueue = 0;
    qint64 maxPending = 0;
    qint64 refusedSends = 0;
    int aborts = 0;
    bool accumulate = false;

private:
    const VirtualClock &m_clock;
    bool m_connected = true;
};

} // namespace zelvo::test
