#include "RecordingLink.h"

#include "MonotonicClock.h"
#include "TransferMessages.h"

namespace zelvo::bench {

bool RecordingLink::send(const QByteArray &bytes)
{
    // The benchmark's files are pseudo-random, so content that starts like
    // a message is not a concern here; the marker tests stay cheap.
    const qint64 now = MonotonicClock::micros();
    if (bytes.startsWith(TransferMessages::nameMarker())) {
        m_names.append(now);
        m_awaitingData = true;
    } else if (bytes.startsWith(TransferMessages::sizeMarker())) {
        // announced size: nothing to note
    } else if (bytes == TransferMessages::endMessage()) {
        m_ends.append(now);
        m_awaitingData = false;
    } else if (m_awaitingData) {
        m_firstData.append(now);
        m_awaitingData = false;
    }
    return m_inner && m_inner->send(bytes);
}

qint64 RecordingLink::bytesPending() const
{
    return m_inner ? m_inner->bytesPending() : 0;
}

qint64 RecordingLink::kernelPending() const
{
    return m_inner ? m_inner->kernelPending() : 0;
}

void RecordingLink::holdReading(bool held)
{
    if (m_inner)
        m_inner->holdReading(held);
}

void RecordingLink::abort()
{
    if (m_inner)
        m_inner->abort();
}

} // namespace zelvo::bench
