#pragma once

#include <QObject>
#include <QString>

#include "RunRate.h"
#include "TransferProgress.h"
#include "TransferRate.h"

namespace zelvo {

class Clock;
class TransferSession;

// Follows the progress a transfer session reports, for every view of it
// alike: per direction the file moving, its latest report and its rate,
// and the send run over the lane with its own rate.  A file's rate counts
// from its first report with what was done by then: a resumed file's bytes
// held from an earlier transfer, or a file that comes on show part way,
// are not speed.  While a file moves, the rates are brought to now every
// refresh interval also when no report comes, so a stall shows as a
// falling speed.
class ProgressMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultRefreshMs = 1000;

    // One direction's file as its reports tell it.
    struct File {
        // From its start (or first report) to its progress reset.
        bool active = false;
        // Bytes done at its first report; the rate counts from there.  -1:
        // no report yet.
        qint64 base = -1;
        TransferRate rate;
        TransferProgress last; // its latest report

        bool reported() const { return active && base >= 0; }
    };

    // The clock must outlive the monitor.
    ProgressMonitor(TransferSession &session, Clock &clock, QObject *parent = nullptr);
    ~ProgressMonitor() override;

    // How often the rates are brought to now while a file moves.
    void setRefreshMs(int ms);
    Clock &clock() const { return m_clock; }

    const File &file(TransferDirection direction) const;
    // The send run over the lane, while there is one.
    const RunRate &run() const { return m_run; }
    // The direction of the latest report.
    TransferDirection lastReported() const { return m_lastReported; }

Q_SIGNALS:
    // A report was taken in.
    void progressed(zelvo::TransferDirection direction);
    // The rates were brought to now.
    void refreshed();

private:
    File &moving(TransferDirection direction);
    void onStarted(TransferDirection direction);
    void onProgress(const TransferProgress &progress);
    void onReset(TransferDirection direction);
    void refresh();
    void scheduleRefresh();
    void cancelRefresh();

    Clock &m_clock;
    int m_refreshMs = DefaultRefreshMs;
    int m_refreshId = 0; // the pending refresh; 0: none
    File m_send;
    File m_receive;
    RunRate m_run;
    TransferDirection m_lastReported = TransferDirection::Send;
};

} // namespace zelvo
