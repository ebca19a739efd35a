#pragma once

#include <QList>

#include "TransferLink.h"

namespace zelvo::bench {

// Passes every send on to the program's own link and notes when the
// messages of each file went out: the name message, the first data chunk
// after it and the end message.  Times are MonotonicClock micros taken just
// before the send.
class RecordingLink : public TransferLink {
public:
    // The connection sends go on to; nullptr while there is none.
    void setInner(TransferLink *inner) { m_inner = inner; }

    bool send(const QByteArray &bytes) override;
    qint64 bytesPending() const override;
    qint64 kernelPending() const override;
    void holdReading(bool held) override;
    void abort() override;

    const QList<qint64> &nameTimes() const { return m_names; }
    const QList<qint64> &firstDataTimes() const { return m_firstData; }
    const QList<qint64> &endTimes() const { return m_ends; }

private:
    TransferLink *m_inner = nullptr;
    bool m_awaitingData = false; // a name message went out, no data since
    QList<qint64> m_names;
    QList<qint64> m_firstData;
    QList<qint64> m_ends;
};

} // namespace zelvo::bench
