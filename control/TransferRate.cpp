#include "TransferRate.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zelvo {

namespace {

// Reports closer together than this share one sample, which keeps the
// samples few however often progress is reported.
constexpr qint64 SampleSpacingMs = 100;

} // namespace

void TransferRate::start(qint64 nowMs, qint64 total)
{
    m_samples.assign(1, Sample{nowMs, 0});
    m_startMs = nowMs;
    m_total = total;
    m_done = 0;
    m_speed = 0;
}

void TransferRate::update(qint64 nowMs, qint64 bytesDone)
{
    if (m_samples.empty()) {
        start(nowMs, m_total);
        m_samples.front().bytes = bytesDone;
        m_done = bytesDone;
        return;
    }
    nowMs = std::max(nowMs, m_samples.back().ms); // a clock going back would divide by nothing
    m_done = bytesDone;
    if (m_samples.size() >= 2 && nowMs - std::prev(m_samples.end(), 2)->ms < SampleSpacingMs)
        m_samples.back() = Sample{nowMs, bytesDone};
    else
        m_samples.push_back(Sample{nowMs, bytesDone});

    // Keep the last sample at or before the window's start, to measure
    // from exactly there.
    const qint64 windowStart = nowMs - WindowMs;
    while (m_samples.size() >= 2 && m_samples[1].ms <= windowStart)
        m_samples.pop_front();

    const Sample &first = m_samples.front();
    qint64 fromMs = first.ms;
    double fromBytes = double(first.bytes);
    if (first.ms < windowStart) {
        // The pace between the two samples around the window's start is
        // taken as even.
        const Sample &next = m_samples[1];
        fromMs = windowStart;
        fromBytes += double(next.bytes - first.bytes) * double(windowStart - first.ms) / double(next.ms - first.ms);
    }
    const qint64 span = nowMs - fromMs;
    m_speed = span >= MinSpanMs ? std::max(0.0, (double(bytesDone) - fromBytes) * 1000.0 / double(span)) : 0.0;
}

void TransferRate::setTotal(qint64 total)
{
    m_total = total;
}

double TransferRate::bytesPerSecond() const
{
    return m_speed;
}

std::optional<qint64> TransferRate::remainingSeconds() const
{
    if (m_samples.empty() || m_total <= 0 || m_speed <= 0)
        return std::nullopt;
    if (m_samples.back().ms - m_startMs < RemainingAfterMs)
        return std::nullopt;
    // Rounded up, so "0:00" only shows when all is done; the tolerance
    // keeps rounding noise in the speed from adding a second.
    const double left = double(std::max<qint64>(0, m_total - m_done));
    return qint64(std::max(0.0, std::ceil(left / m_speed - 1e-6)));
}

QString TransferRate::formatSpeed(double bytesPerSecond)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    constexpr int lastUnit = int(std::size(units)) - 1;
    double value = std::isfinite(bytesPerSecond) && bytesPerSecond > 0 ? bytesPerSecond : 0.0;
    for (int unit = 0;; ++unit) {
        const QString suffix = QLatin1Char(' ') + QLatin1String(units[unit]) + QLatin1String("/s");
        if (unit > 0 && std::round(value * 10) < 100)
            return QString::number(value, 'f', 1) + suffix;
        const double whole = std::round(value);
        if (whole < 1024 || unit == lastUnit)
            return QString::number(whole, 'f', 0) + suffix;
        value /= 1024;
    }
}

QString TransferRate::formatRemaining(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    const QString secondsText = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secondsText);
    return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
}

} // namespace zelvo
