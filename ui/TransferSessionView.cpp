#include "TransferSessionView.h"

#include <QStringList>
#include <QWidget>
#include <algorithm>

#include "Clock.h"
#include "GroupBox.h"
#include "ListBox.h"
#include "ProgressBar.h"
#include "ProgressCaption.h"
#include "SendQueueModel.h"
#include "TransparentLabel.h"

namespace zelvo::ui {

namespace {

constexpr quint32 ProblemColor = 0x000000FF; // red

} // namespace

TransferSessionView::TransferSessionView(TransferSession &session, ProgressMonitor &monitor, const Units &units,
                                         const Texts &texts, std::function<void(const QString &)> messageBox,
                                         QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_monitor(monitor)
    , m_units(units)
    , m_texts(texts)
    , m_messageBox(std::move(messageBox))
    , m_statusColor(units.statusLabel->textColor())
    , m_clock(monitor.clock())
{
    m_monitor.setRefreshMs(ProgressMonitor::DefaultRefreshMs);
    connect(&session, &TransferSession::transferStarted, this, &TransferSessionView::showStarted);
    connect(&session, &TransferSession::statusCleared, this, &TransferSessionView::clearStatus);
    connect(&monitor, &ProgressMonitor::progressed, this, &TransferSessionView::showProgress);
    connect(&monitor, &ProgressMonitor::refreshed, this, &TransferSessionView::showRate);
    connect(&session, &TransferSession::progressReset, this, &TransferSessionView::resetProgress);
    connect(&session, &TransferSession::problem, this, &TransferSessionView::showProblem);
    connect(&session, &TransferSession::notice, this, &TransferSessionView::showNotice);
    connect(&session, &TransferSession::lockChanged, this, &TransferSessionView::setLocked);

    // The name list shows the queue's names, head first.
    m_units.nameList->setModel(&session.queue());
}

void TransferSessionView::offer(const QStringList &paths)
{
    QStringList problems;
    switch (m_session.offer(paths, &problems)) {
    case TransferSession::Offer::NotConnected:
        m_messageBox(m_texts.notConnected);
        return;
    case TransferSession::Offer::Receiving:
        m_messageBox(m_texts.receiving);
        return;
    case TransferSession::Offer::Queued:
        break;
    }
    // Said after the run has started: the box waits for the user, the
    // sender does not.
    if (!problems.isEmpty())
        m_messageBox(problems.join(QLatin1Char('\n')));
}

TransferSessionView::~TransferSessionView()
{
    if (m_releaseId != 0)
        m_clock.cancel(m_releaseId);
}

void TransferSessionView::showStarted(TransferDirection direction, const QString &name)
{
    showTransferCaption((direction == TransferDirection::Send ? tr("正在发送文件：\r\n") : tr("正在接收文件：\r\n"))
                        + name);
    // A problem shown so far stays in the tooltip until this file moves.
    m_problemOnShow = false;
}

void TransferSessionView::showProgress(TransferDirection direction)
{
    m_units.progressBar->setPosition(m_monitor.file(direction).last.percent);
    showRate();
}

void TransferSessionView::resetProgress(TransferDirection)
{
    m_units.progressBar->setPosition(0);
    m_units.progressBox->setCaption(tr("进度"));
}

void TransferSessionView::clearStatus()
{
    // A problem on show stays until the next transfer starts; a transfer
    // caption that waited for it has nothing left to say.
    if (m_problemShownAt >= 0) {
        m_heldCaption.clear();
        m_units.statusLabel->setToolTip(m_report);
        return;
    }
    m_units.statusLabel->setTextColor(m_statusColor);
    m_units.statusLabel->setCaption(QString());
    if (!m_problemOnShow)
        m_units.statusLabel->setToolTip(QString());
}

void TransferSessionView::showProblem(const QString &text)
{
    m_lastProblem = text;
    showReport(text, ProblemColor);
}

void TransferSessionView::showNotice(const QString &text)
{
    showReport(text, m_statusColor);
}

// A problem or a notice: it stays on show at least ProblemShownMs and until
// the next transfer starts, and in the progress panel's tooltip.
void TransferSessionView::showReport(const QString &text, quint32 color)
{
    m_report = text;
    m_problemOnShow = true;
    m_problemShownAt = m_clock.nowMs();
    m_units.statusLabel->setTextColor(color);
    m_units.statusLabel->setCaption(text);
    m_units.statusLabel->setToolTip(text);
    // The run's reports stay readable in the progress panel.
    m_runProblems.append(text);
    while (m_runProblems.size() > KeptProblems)
        m_runProblems.removeFirst();
    m_units.progressBox->setToolTip(m_runProblems.join(QLatin1Char('\n')));
}

void TransferSessionView::showTransferCaption(const QString &caption)
{
    if (m_problemShownAt >= 0) {
        const qint64 shownFor = m_clock.nowMs() - m_problemShownAt;
        if (shownFor < ProblemShownMs) {
            m_heldCaption = caption;
            if (m_releaseId == 0)
                m_releaseId = m_clock.callAfter(int(ProblemShownMs - shownFor), [this] {
                    m_releaseId = 0;
                    releaseHeldCaption();
                });
            return;
        }
    }
    m_problemShownAt = -1;
    m_heldCaption.clear();
    m_units.statusLabel->setTextColor(m_statusColor);
    m_units.statusLabel->setCaption(caption);
}

// The problem has had its time: a transfer that started meanwhile and is
// still going comes on show; otherwise the problem stays until one starts.
void TransferSessionView::releaseHeldCaption()
{
    if (m_heldCaption.isEmpty())
        return;
    const QString caption = m_heldCaption;
    m_problemShownAt = -1;
    showTransferCaption(caption);
}

void TransferSessionView::showRate()
{
    const TransferDirection shown = m_monitor.lastReported();
    const ProgressMonitor::File &file = m_monitor.file(shown);
    if (!file.reported())
        return;
    const int percent = m_units.progressBar->position();
    const RunRate &run = m_monitor.run();
    const bool inRun = shown == TransferDirection::Send && run.isActive();
    const QString caption = inRun ? ProgressCaption::ofRun(percent, run.filesDone(), run.filesQueued(), run.rate())
                                  : ProgressCaption::of(percent, file.rate);
    // A file that goes on from what an earlier, cut-off transfer left says so.
    m_units.progressBox->setCaption(file.last.resumed ? tr("续传 ") + caption : caption);
    if (!m_problemOnShow)
        m_units.statusLabel->setToolTip(details(shown));
}

QString TransferSessionView::details(TransferDirection direction) const
{
    const ProgressMonitor::File &file = m_monitor.file(direction);
    const RunRate &run = m_monitor.run();
    QStringList lines;
    lines << file.last.name;
    lines << tr("%1 / %2 字节").arg(file.last.bytesDone).arg(file.last.bytesTotal);
    const double speed = file.rate.bytesPerSecond();
    if (speed > 0)
        lines << tr("速度 %1").arg(TransferRate::formatSpeed(speed));
    if (const std::optional<qint64> remaining = file.rate.remainingSeconds())
        lines << tr("剩余 %1").arg(TransferRate::formatRemaining(*remaining));
    if (direction == TransferDirection::Send && run.isActive()) {
        lines << tr("已完成 %1 / %2 个文件").arg(run.filesDone()).arg(run.filesQueued());
        if (const std::optional<qint64> remaining = run.rate().remainingSeconds())
            lines << tr("全部剩余 %1").arg(TransferRate::formatRemaining(*remaining));
    }
    return lines.join(QLatin1Char('\n'));
}

void TransferSessionView::setLocked(bool locked)
{
    m_locked = locked;
    for (QWidget *unit : std::as_const(m_units.lockedUnits)) {
        if (unit)
            unit->setEnabled(!locked);
    }
    Q_EMIT lockChanged(locked);
}

} // namespace zelvo::ui
