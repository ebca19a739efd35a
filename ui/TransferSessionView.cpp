#include "TransferSessionView.h"

#include <QWidget>

#include "DropExpander.h"
#include "GroupBox.h"
#include "ListBox.h"
#include "ProgressBar.h"
#include "SendQueueModel.h"
#include "TransparentLabel.h"

namespace zelvo::ui {

namespace {

constexpr quint32 ProblemColor = 0x000000FF; // red
const QString SendingCaption = QStringLiteral("正在发送文件：\r\n");
const QString ReceivingCaption = QStringLiteral("正在接收文件：\r\n");
const QString ProgressCaption = QStringLiteral("进度");

} // namespace

TransferSessionView::TransferSessionView(TransferSession &session, const Units &units, const Texts &texts,
                                         std::function<void(const QString &)> messageBox, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_units(units)
    , m_texts(texts)
    , m_messageBox(std::move(messageBox))
    , m_statusColor(units.statusLabel->textColor())
{
    connect(&session, &TransferSession::transferStarted, this, &TransferSessionView::showStarted);
    connect(&session, &TransferSession::statusCleared, this, [this] {
        m_units.statusLabel->setTextColor(m_statusColor);
        m_units.statusLabel->setCaption(QString());
    });
    connect(&session, &TransferSession::progressChanged, this, &TransferSessionView::showProgress);
    connect(&session, &TransferSession::progressReset, this, &TransferSessionView::resetProgress);
    connect(&session, &TransferSession::problem, this, &TransferSessionView::showProblem);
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

void TransferSessionView::offerDropText(const QString &text)
{
    QStringList problems;
    switch (m_session.offer(DropExpander::splitDropText(text), &problems)) {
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

void TransferSessionView::showStarted(TransferDirection direction, const QString &name)
{
    m_units.statusLabel->setTextColor(m_statusColor);
    m_units.statusLabel->setCaption((direction == TransferDirection::Send ? SendingCaption : ReceivingCaption)
                                    + name);
}

void TransferSessionView::showProgress(const TransferProgress &progress)
{
    m_units.progressBar->setPosition(progress.percent);
    m_units.progressBox->setCaption(QString::number(m_units.progressBar->position()) + QLatin1Char('%'));
}

void TransferSessionView::resetProgress()
{
    m_units.progressBar->setPosition(0);
    m_units.progressBox->setCaption(ProgressCaption);
}

void TransferSessionView::showProblem(const QString &text)
{
    m_lastProblem = text;
    m_units.statusLabel->setTextColor(ProblemColor);
    m_units.statusLabel->setCaption(text);
    m_units.statusLabel->setToolTip(text);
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
