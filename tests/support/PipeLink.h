#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <functional>

#include "TransferLink.h"

namespace zelvo::test {

// One direction of an in-memory connection: bytes handed to send() wait
// (and count as pending) until the event loop delivers them to the peer in
// pieces of up to pieceBytes, as a socket's arrivals would come; drained is
// called after each delivery.  A cut link drops what waits and takes
// nothing more.
class PipeLink : public TransferLink {
public:
    bool send(const QByteArray &bytes) override
    {
        if (cut)
            return false;
        m_waiting.append(bytes);
        maxPending = qMax(maxPending, bytesPending());
        if (!m_scheduled) {
            m_scheduled = true;
            QMetaObject::invokeMethod(&m_context, [this] { deliver(); }, Qt::QueuedConnection);
        }
        return true;
    }
    qint64 bytesPending() const override { return m_waiting.size(); }
    qint64 kernelPending() const override { return 0; }
    void abort() override { ++aborts; }

    void setCut()
    {
        cut = true;
        m_waiting.clear();
    }

    std::function<void(const QByteArray &)> arrive;
    std::function<void()> drained;
    qsizetype pieceBytes = 96 * 1024 + 7; // not a frame boundary
    qint64 maxPending = 0;
    bool cut = false;
    int aborts = 0;

private:
    void deliver()
    {
        m_scheduled = false;
        const QByteArray bytes = std::exchange(m_waiting, {});
        for (qsizetype at = 0; at < bytes.size() && !cut; at += pieceBytes) {
            if (arrive)
                arrive(bytes.mid(at, pieceBytes));
        }
        if (drained)
            drained();
    }

    QObject m_context;
    QByteArray m_waiting;
    bool m_scheduled = false;
};

} // namespace zelvo::test
