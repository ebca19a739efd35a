#pragma once

#include <QObject>
#include <memory>

namespace zelvo::settings {
struct RunOptions;
}

namespace zelvo {

class Clock;
class ProgressMonitor;
class QtClock;
class QtTickTimer;
class TransferSession;

// What both programs' controllers hold alike: the transfer session with
// its clock and its pacing timers (the queue tick and the chunk tick), and
// the monitor of its progress that every view of it reads.  A program's
// controller adds its connect or listen unit, the lane and what only it
// does.
class ProgramController : public QObject {
    Q_OBJECT
public:
    ~ProgramController() override;

    TransferSession &session() { return *m_session; }
    ProgressMonitor &progress() { return *m_progress; }

protected:
    ProgramController(const settings::RunOptions &options, QObject *parent);

private:
    // Declared in dependency order: the session and the monitor go first,
    // while the clock and the timers they use still exist.
    std::unique_ptr<QtClock> m_clock;
    std::unique_ptr<QtTickTimer> m_queueTimer;
    std::unique_ptr<QtTickTimer> m_chunkTimer;
    std::unique_ptr<TransferSession> m_session;
    std::unique_ptr<ProgressMonitor> m_progress;
};

} // namespace zelvo
