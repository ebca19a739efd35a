/*
 * Turns the session's transferStarted, progressChanged and progressReset signals into
 * per-direction File state and, for sends, a RunRate, emitting progressed per report. While either
 * direction is active, one pending clock callback refreshes the rates every m_refreshMs and
 * schedules the next; a reset leaving both directions idle, or the destructor, cancels it.
 * m_refreshId 0 marks none pending, so scheduling and cancelling twice do nothing more.
 */
#include "ProgressMonitor.h"

#include <algorithm>

#include "Clock.h"
#include "TransferSession.h"

namespace zelvo {

ProgressMonitor::ProgressMonitor(TransferSession &session, Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock)
{
    connect(&session, &TransferSession::transferStarted, this,
            [this](TransferDirection direction, const QString &) { onStarted(direction); });
    connect(&session, &TransferSession::progressChanged, this, &ProgressMonitor::onProgress);
    connect(&session, &TransferSession::progressReset, this, &ProgressMonitor::onReset);
}

ProgressMonitor::~ProgressMonitor()
{
    cancelRefresh();
}

void ProgressMonitor::setRefreshMs(int ms)
{
    // Zero or negative becomes 1 ms; a pending refresh is restarted so the new interval holds at
    // once.
    m_refreshMs = std::max(1, ms);
    if (m_refreshId != 0) {
        cancelRefresh();
        scheduleRefresh();
    }
}

const ProgressMonitor::File &ProgressMonitor::file(TransferDirection direction) const
{
    return direction == TransferDirection::Send ? m_send : m_receive;
}

ProgressMonitor::File &ProgressMonitor::moving(TransferDirection direction)
{
    return direction == TransferDirection::Send ? m_send : m_receive;
}

void ProgressMonitor::onStarted(TransferDirection direction)
{
    File &f = moving(direction);
    // Clears the earlier file's base and rate, so the next report sets a new base.
    f = File{};
    f.active = true;
}

void ProgressMonitor::onProgress(const TransferProgress &progress)
{
    const qint64 now = m_clock.nowMs();
    File &f = moving(progress.direction);
    f.active = true; // also a file sent again from its first byte after its reset
    // Example: a 1000-byte file first reported at 400 sets base 400 and a rate total of 600; a
    // later report of 500 counts as 100 done.
    if (f.base < 0) {
        f.base = progress.bytesDone;
        f.rate.start(now, std::max<qint64>(0, progress.bytesTotal - f.base));
    }
    f.rate.update(now, std::max<qint64>(0, progress.bytesDone - f.base));
    f.last = progress;
    m_lastReported = progress.direction;
    // Only sends feed the run rate.
    if (progress.direction == TransferDirection::Send)
        m_run.report(now, progress);
    Q_EMIT progressed(progress.direction);
    scheduleRefresh();
}

void ProgressMonitor::onReset(TransferDirection direction)
{
    moving(direction) = File{};
    if (direction == TransferDirection::Send)
        m_run.clear();
    if (!m_send.active && !m_receive.active)
        cancelRefresh();
}

void ProgressMonitor::refresh()
{
    // Cleared first so the scheduleRefresh at the end can set the next one.
    m_refreshId = 0;
    const qint64 now = m_clock.nowMs();
    for (File *f : {&m_send, &m_receive}) {
        // A file without a report has no base to count from yet.
        if (f->reported())
            f->rate.update(now, std::max<qint64>(0, f->last.bytesDone - f->base));
    }
    m_run.refresh(now);
    Q_EMIT refreshed();
    scheduleRefresh();
}

void ProgressMonitor::scheduleRefresh()
{
    if (m_refreshId != 0 || (!m_send.active && !m_receive.active))
        return;
    m_refreshId = m_clock.callAfter(m_refreshMs, [this] { refresh(); });
}

void ProgressMonitor::cancelRefresh()
{
    if (m_refreshId == 0)
        return;
    m_clock.cancel(m_refreshId);
    m_refreshId = 0;
}

} // namespace zelvo
