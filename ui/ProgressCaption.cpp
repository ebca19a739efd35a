/*
 * Builds the progress box's caption: a percentage, for a send run the files done of files queued,
 * then whatever speed and remaining time rateFigures() can take from the TransferRate.
 */
#include "ProgressCaption.h"

#include "TransferRate.h"

namespace zelvo::ui {

QString ProgressCaption::rateFigures(const TransferRate &rate)
{
    const double speed = rate.bytesPerSecond();
    // With no positive speed yet neither figure shows, so the caption is the bare percentage and
    // the remaining time is not even asked for.
    if (speed <= 0)
        return QString();
    QString figures = QStringLiteral("  ") + TransferRate::formatSpeed(speed);
    if (const std::optional<qint64> left = rate.remainingSeconds())
        figures += QStringLiteral("  ") + tr("剩余 %1").arg(TransferRate::formatRemaining(*left));
    return figures;
}

QString ProgressCaption::of(int percent, const TransferRate &rate)
{
    return QString::number(percent) + QLatin1Char('%') + rateFigures(rate);
}

QString ProgressCaption::ofRun(int percent, int filesDone, int filesQueued, const TransferRate &runRate)
{
    return QString::number(percent) + QLatin1Char('%') + QStringLiteral("  ")
        + tr("%1/%2 个文件").arg(filesDone).arg(filesQueued) + rateFigures(runRate);
}

} // namespace zelvo::ui
