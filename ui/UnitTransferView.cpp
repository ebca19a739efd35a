/*
 * Drives a window's transfer status label, progress bar, progress box caption and lockable units
 * for a transfer. The status label's colour is read once at construction; reportProblem paints the
 * label in the problem colour, and the next setTransferStatus puts that colour back. The last
 * problem text stays available through lastProblem().
 */
#include "UnitTransferView.h"

#include <QWidget>

#include "GroupBox.h"
#include "ProgressBar.h"
#include "TransparentLabel.h"

namespace zelvo::ui {

namespace {
constexpr quint32 kProblemColor = 0x000000FF; // red
}

UnitTransferView::UnitTransferView(TransparentLabel &statusLabel, ProgressBar &bar, GroupBox &progressBox,
                                   QList<QWidget *> lockedUnits)
    : m_status(statusLabel)
    , m_bar(bar)
    , m_box(progressBox)
    , m_statusColor(statusLabel.textColor())
{
    for (QWidget *unit : lockedUnits)
        m_locked.append(unit);
}

void UnitTransferView::setTransferStatus(const QString &text)
{
    m_status.setTextColor(m_statusColor);
    m_status.setCaption(text);
}

void UnitTransferView::setProgress(int percent)
{
    m_bar.setPosition(percent);
    // The caption reads the position back from the bar rather than using percent, so it shows the
    // value the bar holds.
    m_box.setCaption(QString::number(m_bar.position()) + QLatin1Char('%'));
}

void UnitTransferView::resetProgress()
{
    m_bar.setPosition(0);
    m_box.setCaption(QStringLiteral("进度"));
}

void UnitTransferView::setTransferButtonsEnabled(bool enabled)
{
    // Each entry is a QPointer, so a unit destroyed since construction reads as null and is
    // skipped.
    for (const QPointer<QWidget> &unit : std::as_const(m_locked)) {
        if (unit)
            unit->setEnabled(enabled);
    }
}

void UnitTransferView::reportProblem(const QString &text)
{
    m_lastProblem = text;
    m_status.setTextColor(kProblemColor);
    m_status.setCaption(text);
    m_status.setToolTip(text);
}

} // namespace zelvo::ui
