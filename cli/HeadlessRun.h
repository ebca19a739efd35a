#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

#include "Console.h"

namespace zelvo {
class QtClock;
class QtTickTimer;
class TransferSession;
} // namespace zelvo

namespace zelvo::cli {

class SessionReporter;
class SignalCatcher;

// A program's transfer session without a window, as both programs' headless
// front ends run it: the session with its clock and tick timers, the
// console it is reported on, and SIGINT/SIGTERM, which end the run.  The
// front end binds its TCP unit to the session (SessionBinding) and
// decides when its work is done.
//
// A signal ends the run with 0 (or 3 after a problem) while nothing is
// being sent or received, otherwise with 128 + the signal number.  The
// session goes with this object, so a file still being received is
// discarded then: its owner must outlive the event loop and nothing more.
class HeadlessRun : public QObject {
    Q_OBJECT
public:
    explicit HeadlessRun(QObject *parent = nullptr);
    ~HeadlessRun() override;

    TransferSession &session();
    Console &console();

    // folder: where received files go; a warning when it is not a folder.
    void setSaveDirectory(const QString &folder);
    void setFastPace(bool fast);
    // Queues the paths as a drop would; what gave nothing is reported.
    void enqueue(const QStringList &paths);

    // Something is being sent or received, or waits to be sent.
    bool isBusy() const;
    // The exit status of a run that ended as planned: 0, or 3 when an
    // entry was skipped or refused, or a transfer failed.
    int completedStatus() const;

    // Ends the run with status (the first call decides).
    void finish(int status);
    bool isFinished() const;
    // Runs the event loop until finish(); the exit status.
    int exec();

private:
    // SIGINT, SIGTERM, or "signal N" in the run's language.
    static QString signalName(int signalNumber);
    void onSignal(int signalNumber);

    Console m_console;
    std::unique_ptr<QtClock> m_clock;
    std::unique_ptr<QtTickTimer> m_queueTimer;
    std::unique_ptr<QtTickTimer> m_chunkTimer;
    // Declared after the clock and the timers it uses, so it goes first.
    std::unique_ptr<TransferSession> m_session;
    std::unique_ptr<SessionReporter> m_reporter;
    std::unique_ptr<SignalCatcher> m_signals;
    bool m_finished = false;
    int m_status = 0;
};

} // namespace zelvo::cli
