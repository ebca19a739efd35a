#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

#include "Console.h"

namespace zelvo {
class ProgramController;
class TransferSession;
} // namespace zelvo

namespace zelvo::cli {

class SessionReporter;
class SignalCatcher;

// A program's controller without a window, as both programs' headless
// front ends run it: its session reported on the console, and
// SIGINT/SIGTERM, which end the run.  The front end decides when its work
// is done.
//
// A signal ends the run with 0 (or 3 after a problem) while nothing is
// being sent or received, otherwise with 128 + the signal number.  The
// controller must outlive the run; when it goes, a file still being
// received is discarded.
class HeadlessRun : public QObject {
    Q_OBJECT
public:
    explicit HeadlessRun(ProgramController &controller, QObject *parent = nullptr);
    ~HeadlessRun() override;

    TransferSession &session();
    Console &console();

    // folder: where received files go; a warning when it is not a folder.
    void setSaveDirectory(const QString &folder);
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
    TransferSession &m_session;
    std::unique_ptr<SessionReporter> m_reporter;
    std::unique_ptr<SignalCatcher> m_signals;
    bool m_finished = false;
    int m_status = 0;
};

} // namespace zelvo::cli
