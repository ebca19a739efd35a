/*
 * Follows a lane send run from progress reports: a report showing fewer files or bytes done than
 * the last restarts the TransferRate from its bytes, otherwise only its total grows with files
 * queued meanwhile.
 */
#include "RunRate.h"

#include <algorithm>

namespace zelvo {

void RunRate::report(qint64 nowMs, const TransferProgress &progress)
{
    if (!progress.hasRun())
        return;
    // Example: done 5 files then a report of 1 marks a new run.
    const bool newRun = !m_active || progress.runFilesDone < m_filesDone || progress.runBytesDone < m_bytesDone;
    if (newRun) {
        m_active = true;
        m_base = progress.runBytesDone;
        m_rate.start(nowMs, std::max<qint64>(0, progress.runBytesTotal - m_base));
    } else {
        m_rate.setTotal(std::max<qint64>(0, progress.runBytesTotal - m_base));
    }
    m_bytesDone = progress.runBytesDone;
    m_filesDone = progress.runFilesDone;
    m_filesQueued = progress.runFilesQueued;
    m_rate.update(nowMs, m_bytesDone - m_base);
}

void RunRate::refresh(qint64 nowMs)
{
    if (m_active)
        m_rate.update(nowMs, m_bytesDone - m_base);
}

void RunRate::clear()
{
    *this = RunRate();
}

} // namespace zelvo
