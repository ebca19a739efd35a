#pragma once

#include <QObject>
#include <QString>

#include "RunRate.h"
#include "TransferProgress.h"
#include "TransferRate.h"

namespace zelvo {
class ProgressMonitor;
}

namespace zelvo::cli {

class Console;

// The live line of a run on a terminal: the file being sent and the file
// being received, each with its percentage, bytes, speed and remaining
// time as the progress monitor has them, redrawn when the monitor brings
// them to now, RefreshMs apart (not on every chunk) and also while nothing
// moves, so a stall shows as a falling speed.  A send run over the lane
// also shows files done of files queued, and its speed and remaining time
// are the run's.  Nothing is drawn when the console shows no live line.
class ProgressLine : public QObject {
    Q_OBJECT
public:
    static constexpr int RefreshMs = 250;

    ProgressLine(Console &console, ProgressMonitor &monitor, QObject *parent = nullptr);

    // The line shows the file moving in direction from now on, until stop().
    void start(TransferDirection direction, const QString &name);
    void stop(TransferDirection direction);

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
    struct Shown {
        bool active = false;
        QString name;
    };

    Shown &shown(TransferDirection direction);
    void redraw();

    Console &m_console;
    ProgressMonitor &m_monitor;
    Shown m_send;
    Shown m_receive;
};

} // namespace zelvo::cli
