#include "TransferSessionView.h"

#include <QStringList>
#include <QWidget>
#include <algorithm>

#include "Clock.h"
#include "GroupBox.h"
#include "ListBox.h"
#include "ProgressBar.h"
#include "QtClock.h"
#include "SendQueueModel.h"
#include "TransparentLabel.h"

namespace zelvo::ui {

namespace {

constexpr quint32 ProblemColor = 0x000000FF; // red
// While a file moves, its speed and remaining time are brought up to date
// this often also when no progress comes.
constexpr int RefreshMs = 1000;

} // namespace

TransferSessionView::TransferSessionView(TransferSession &session, const Units &units, const Texts &texts,
                                         std::function<void(const QString &)> messageBox, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_units(units)
    , m_texts(texts)
    , m_messageBox(std::move(messageBox))
    , m_statusColor(units.statusLabel->textColor())
    , m_ownClock(std::make_unique<QtClock>())
    , m_clock(m_ownClock.get())
{
    connect(&session, &TransferSession::transferStarted, this, &TransferSessionView::showStarted);
    connect(&session, &TransferSession::statusCleared, this, &TransferSessionView::clearStatus);
    connect(&session, &TransferSession::progressChanged, this, &TransferSessionView::showProgress);
    connect(&session, &TransferSession::progressReset, this, &TransferSessionView::resetProgress);
    connect(&session, &TransferSession::problem, this, &TransferSessionView::showProblem);
    connect(&session, &TransferSession::notice, this, &TransferSessionView::showNotice);
    connect(&session, &TransferSession::lockChanged, this, &TransferSessionView::setLocked);

    // The name list and the path list show the queue entry by entry.
    SendQueueModel &queue = session.queue();
    connect(&queue, &QAbstractItemModel::rowsInserted, this, [this, &queue](const QModelIndex &, int first, int last) {
        for (int row = first; row <= last; ++row) {
            m_units.nameList->insertItem(row, queue.name(row));
            m_units.pathList->insertItem(row, queue.path(row));
        }
    });
    connect(&queue, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        for (int row = last; row >= first; --row) {
            m_units.nameList->deleteItem(row);
            m_units.pathList->deleteItem(row);
        }
    });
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
        m_clock->cancel(m_releaseId);
    cancelRefresh(); // a clock set from outside lives on
}

void TransferSessionView::setClock(Clock &clock)
{
    const bool pending = m_refreshId != 0;
    cancelRefresh();
    if (m_releaseId != 0) {
        m_clock->cancel(m_releaseId);
        m_releaseId = 0;
    }
    m_clock = &clock;
    m_ownClock.reset();
    if (pending)
        scheduleRefresh();
}

TransferSessionView::Moving &TransferSessionView::moving(TransferDirection direction)
{
    return direction == TransferDirection::Send ? m_send : m_receive;
}

void TransferSessionView::showStarted(TransferDirection direction, const QString &name)
{
    showTransferCaption((direction == TransferDirection::Send ? tr("正在发送文件：\r\n") : tr("正在接收文件：\r\n"))
                        + name);
    Moving &file = moving(direction);
    file = Moving{};
    file.active = true;
    // A problem shown so far stays in the tooltip until this file moves.
    m_problemOnShow = false;
}

void TransferSessionView::showProgress(const TransferProgress &progress)
{
    const qint64 now = m_clock->nowMs();
    Moving &file = moving(progress.direction);
    file.active = true; // also a file sent again from its first byte after its reset
    if (file.base < 0) {
        // The rate counts from the file's first progress, with what was
        // done by then: a file can come on show part way (the session
        // shows another receive when the one on show ends), and its earlier
        // bytes must not count as done since that moment.
        file.base = progress.bytesDone;
        file.rate.start(now, std::max<qint64>(0, progress.bytesTotal - file.base));
    }
    file.rate.update(now, std::max<qint64>(0, progress.bytesDone - file.base));
    file.last = progress;
    m_shown = progress.direction;
    if (progress.direction == TransferDirection::Send)
        m_run.report(now, progress);

    m_units.progressBar->setPosition(progress.percent);
    showRate();
    scheduleRefresh();
}

void TransferSessionView::resetProgress(TransferDirection direction)
{
    moving(direction) = Moving{};
    if (direction == TransferDirection::Send)
        m_run.clear();
    m_units.progressBar->setPosition(0);
    m_units.progressBox->setCaption(tr("进度"));
    if (!m_send.active && !m_receive.active)
        cancelRefresh();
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
    m_problemShownAt = m_clock->nowMs();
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
        const qint64 shownFor = m_clock->nowMs() - m_problemShownAt;
        if (shownFor < ProblemShownMs) {
            m_heldCaption = caption;
            if (m_releaseId == 0)
                m_releaseId = m_clock->callAfter(int(ProblemShownMs - shownFor), [this] {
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
    const Moving &file = moving(m_shown);
    if (!file.active || file.base < 0)
        return;
    const int percent = m_units.progressBar->position();
    const bool run = m_shown == TransferDirection::Send && m_run.isActive();
    const QString caption = run ? TransferRate::runCaption(percent, m_run.filesDone(), m_run.filesQueued(), m_run.rate())
                                : TransferRate::progressCaption(percent, file.rate);
    // A file that goes on from what an earlier, cut-off transfer left says so.
    m_units.progressBox->setCaption(file.last.resumed ? tr("续传 ") + caption : caption);
    if (!m_problemOnShow)
        m_units.statusLabel->setToolTip(details(file));
}

QString TransferSessionView::details(const Moving &file) const
{
    QStringList lines;
    lines << file.last.name;
    lines << tr("%1 / %2 字节").arg(file.last.bytesDone).arg(file.last.bytesTotal);
    const double speed = file.rate.bytesPerSecond();
    if (speed > 0)
        lines << tr("速度 %1").arg(TransferRate::formatSpeed(speed));
    if (const std::optional<qint64> remaining = file.rate.remainingSeconds())
        lines << tr("剩余 %1").arg(TransferRate::formatRemaining(*remaining));
    if (&file == &m_send && m_run.isActive()) {
        lines << tr("已完成 %1 / %2 个文件").arg(m_run.filesDone()).arg(m_run.filesQueued());
        if (const std::optional<qint64> remaining = m_run.rate().remainingSeconds())
            lines << tr("全部剩余 %1").arg(TransferRate::formatRemaining(*remaining));
    }
    return lines.join(QLatin1Char('\n'));
}

void TransferSessionView::refresh()
{
    m_refreshId = 0;
    const qint64 now = m_clock->nowMs();
    for (Moving *file : {&m_send, &m_receive}) {
        if (file->active && file->base >= 0)
            file->rate.update(now, std::max<qint64>(0, file->last.bytesDone - file->base));
    }
    m_run.refresh(now);
    showRate();
    scheduleRefresh();
}

void TransferSessionView::scheduleRefresh()
{
    if (m_refreshId != 0 || (!m_send.active && !m_receive.active))
        return;
    m_refreshId = m_clock->callAfter(RefreshMs, [this] { refresh(); });
}

void TransferSessionView::cancelRefresh()
{
    if (m_refreshId == 0)
        return;
    m_clock->cancel(m_refreshId);
    m_refreshId = 0;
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
