#include "ProgramController.h"

#include "ProgressMonitor.h"
#include "QtClock.h"
#include "QtTickTimer.h"
#include "RunOptions.h"
#include "TransferSession.h"

namespace zelvo {

ProgramController::ProgramController(const settings::RunOptions &options, QObject *parent)
    : QObject(parent)
    , m_clock(std::make_unique<QtClock>())
    , m_queueTimer(std::make_unique<QtTickTimer>())
    , m_chunkTimer(std::make_unique<QtTickTimer>())
    , m_session(std::make_unique<TransferSession>(*m_clock, *m_queueTimer, *m_chunkTimer))
    , m_progress(std::make_unique<ProgressMonitor>(*m_session, *m_clock))
{
    m_session->setFastPace(options.fastPace);
}

ProgramController::~ProgramController()
{
    // The monitor stops listening before the session goes; the session
    // discards a file still being received.
    m_progress.reset();
    m_session.reset();
}

} // namespace zelvo
