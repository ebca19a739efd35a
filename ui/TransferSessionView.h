#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "ProgressMonitor.h"
#include "TransferSession.h"

class QWidget;

namespace zelvo {
class Clock;
} // namespace zelvo

namespace zelvo::ui {

class GroupBox;
class ListBox;
class ProgressBar;
class TransparentLabel;

// Shows a transfer session on a window's units and takes the window's drops
// to it: the transfer status label, the progress bar and the progress group
// box's caption, the units a transfer locks, and the name list, a view on
// the send queue.  Problems appear in the transfer status
// label (red) and stay in its tooltip, so nothing modal stops a transfer.
// Both programs' windows use it; they differ only in their texts and in
// which units a transfer locks.
//
// While a file moves, the progress caption follows its percentage with the
// speed over the last few seconds and, after two seconds, the time still
// needed ("68%  498 KB/s  剩余 0:42"), and the status label's tooltip tells
// the file's full name, bytes done of its size, speed and remaining time;
// a problem keeps the tooltip until the next file makes progress.  A send
// run over the lane shows files done of files queued instead, with the
// run's speed and remaining time ("68%  3/10 个文件  25 MB/s  剩余 1:42"),
// and the tooltip adds them to the file's figures.  The figures are the
// progress monitor's, which brings them up to date once a second also when
// no progress comes, so a stalled transfer shows its speed falling.  A notice shows as a problem does, in
// the status label's own colour.
class TransferSessionView : public QObject {
    Q_OBJECT
public:
    // A problem stays on show at least this long.
    static constexpr int ProblemShownMs = 10000;
    // The progress panel's tooltip keeps this many of the run's reports.
    static constexpr int KeptProblems = 20;

    struct Units {
        TransparentLabel *statusLabel = nullptr; // transfer status label
        ProgressBar *progressBar = nullptr;
        GroupBox *progressBox = nullptr;
        ListBox *nameList = nullptr; // shows the send queue's names
        QList<QWidget *> lockedUnits; // what a transfer disables
    };
    // The refusals a drop can meet, in the program's own words.
    struct Texts {
        QString notConnected;
        QString receiving;
    };

    // The monitor (on the same session) gives the figures and, through
    // its clock, the time a problem stays on show.
    TransferSessionView(TransferSession &session, ProgressMonitor &monitor, const Units &units, const Texts &texts,
                        std::function<void(const QString &)> messageBox, QObject *parent = nullptr);
    ~TransferSessionView() override;

    // The paths of a drop (or of any other way of choosing files), in
    // order.  Refused with a message when the session is not connected or
    // is receiving; otherwise every file is queued, and what gave nothing
    // is told once the rest is on its way.
    void offer(const QStringList &paths);

    QString lastProblem() const { return m_lastProblem; }
    // The units a transfer holds are locked.
    bool isLocked() const { return m_locked; }

Q_SIGNALS:
    void lockChanged(bool locked);

private:
    void showStarted(TransferDirection direction, const QString &name);
    void showProgress(TransferDirection direction);
    void resetProgress(TransferDirection direction);
    void clearStatus();
    void showProblem(const QString &text);
    void showNotice(const QString &text);
    void showReport(const QString &text, quint32 color);
    void setLocked(bool locked);

    // The caption and the tooltip for the file whose progress is on show.
    void showRate();
    // Shows a transfer caption, or holds it while a problem must stay.
    void showTransferCaption(const QString &caption);
    void releaseHeldCaption();
    QString details(TransferDirection direction) const;

    TransferSession &m_session;
    ProgressMonitor &m_monitor;
    Units m_units;
    Texts m_texts;
    std::function<void(const QString &)> m_messageBox;
    quint32 m_statusColor;
    QString m_lastProblem;
    QString m_report; // the problem or notice on show, or shown last
    bool m_locked = false;

    Clock &m_clock;
    // The tooltip holds the last problem: no file has made progress since.
    bool m_problemOnShow = false;
    // The status label shows a problem since this time (-1: it does not).
    // It stays at least ProblemShownMs and until the next transfer starts;
    // a transfer that starts sooner is shown when the time is up.
    qint64 m_problemShownAt = -1;
    QString m_heldCaption; // the transfer caption that waits meanwhile
    int m_releaseId = 0;   // the pending end of that wait; 0: none
    QStringList m_runProblems; // the run's reports, the newest last
};

} // namespace zelvo::ui
