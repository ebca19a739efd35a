#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include "RunRate.h"
#include "TransferProgress.h"
#include "TransferRate.h"

namespace zelvo::cli {

class Console;

// The live line of a run on a terminal: the file being sent and the file
// being received, each with its percentage, bytes, speed and remaining
// time, redrawn RefreshMs apart (not on every chunk) and also while
// nothing moves, so a stall shows as a falling speed.  A send run over the
// lane also shows files done of files queued, and its speed and remaining
// time are the run's.  Nothing is drawn when the console shows no live
// line.
class ProgressLine : public QObject {
    Q_OBJECT
public:
    static constexpr int RefreshMs = 250;

    explicit ProgressLine(Console &console, QObject *parent = nullptr);

    void start(TransferDirection direction, const QString &name);
    void update(const TransferProgress &progress);
    void stop(TransferDirection direction);
    // The send run is over.
    void endRun();

    // One transfer as the line shows it, at most columns wide:
    // "send NAME  45%  1.2 MB of 3.4 MB  500 KB/s  0:42 left".  The speed
    // and the remaining time appear once the rate knows them; a name too
    // long for the width loses its middle.  With an active run (a send
    // over the lane) the files follow the bytes and the run's rate stands
    // for the file's: "send NAME  45%  1.2 MB of 3.4 MB  3/10 files  25 MB/s  1:42 left".
    // A resumed file (going on from what an earlier, cut-off transfer left)
    // shows "续传" after the verb.
    static QString describe(TransferDirection direction, const QString &name, qint64 done, qint64 total,
                            int percent, const TransferRate &rate, int columns, const RunRate &run = RunRate(),
                            bool resumed = false);
    // A byte count in the units the speed uses: "312 B", "1.2 KB", "25 MB".
    static QString formatBytes(qint64 bytes);

private:
    struct Transfer {
        bool active = false;
        bool rateStarted = false;
        QString name;
        qint64 startMs = 0;
        qint64 done = 0;
        qint64 total = 0;
        int percent = 0;
        bool resumed = false;
        TransferRate rate;
    };

    Transfer &transfer(TransferDirection direction);
    void refresh();

    Console &m_console;
    QElapsedTimer m_clock;
    QTimer m_timer;
    Transfer m_send;
    Transfer m_receive;
    RunRate m_run;
};

} // namespace zelvo::cli
