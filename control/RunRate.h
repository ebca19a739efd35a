#pragma once

#include <QtGlobal>

#include "TransferProgress.h"
#include "TransferRate.h"

namespace zelvo {

// A send run over the lane as its progress reports tell it: files done of
// files queued, and the rate of the run's bytes, which gives the run's
// speed and remaining time.  The rate counts from the run's first report,
// with what was done by then, and follows the run's total as files are
// queued during it.  Time is passed in as TransferRate takes it.
class RunRate {
public:
    // A progress report at nowMs; one that tells no run changes nothing.
    // A report whose run has done less than the one before begins a new
    // run.
    void report(qint64 nowMs, const TransferProgress &progress);
    // Brings the rate to nowMs, so a stall shows.
    void refresh(qint64 nowMs);
    // The run is over.
    void clear();

    bool isActive() const { return m_active; }
    int filesDone() const { return m_filesDone; }
    int filesQueued() const { return m_filesQueued; }
    const TransferRate &rate() const { return m_rate; }

private:
    bool m_active = false;
    qint64 m_base = 0; // bytes done at the run's first report
    qint64 m_bytesDone = 0;
    int m_filesDone = 0;
    int m_filesQueued = 0;
    TransferRate m_rate;
};

} // namespace zelvo
