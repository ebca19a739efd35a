#pragma once

#include <QMetaType>
#include <QString>

namespace zelvo {

// Which way a file moves, seen from this program.
enum class TransferDirection { Send, Receive };

// How far the file in progress has come.  percent is what the progress
// display shows, percentOf(bytesDone, bytesTotal).
struct TransferProgress {
    // The one percentage rule of every producer: done over total times
    // 100 in double precision, truncated toward zero, kept within
    // 0..32767 (more content than announced shows more than 100); a result
    // that is no finite number (nothing announced yet) is 0.
    static int percentOf(qint64 done, qint64 total);

    TransferDirection direction = TransferDirection::Send;
    QString name;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    int percent = 0;
    // The file goes on from content kept of an earlier, cut-off transfer.
    bool resumed = false;
    // A send over the lane also tells its queue run as a whole: files done
    // of the files queued in the run (a file is done once it has left the
    // queue: sent, given up or skipped) and the run's bytes done of the
    // bytes it holds, which grow as files are queued during the run.
    // Elsewhere (the legacy wire, received files) all stay 0.
    int runFilesDone = 0;
    int runFilesQueued = 0;
    qint64 runBytesDone = 0;
    qint64 runBytesTotal = 0;

    bool hasRun() const { return runFilesQueued > 0; }
};

} // namespace zelvo

Q_DECLARE_METATYPE(zelvo::TransferProgress)
