/*
 * Arms one reusable single-shot timer: start sets it again (negative ms counts as 0), stop disarms
 * it, each timeout calls the stored function.
 */
#include "QtClockAlarm.h"

namespace zelvo {

QtClockAlarm::QtClockAlarm(std::function<void()> fn) : m_fn(std::move(fn))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { m_fn(); });
}

void QtClockAlarm::start(int ms)
{
    m_timer.start(qMax(0, ms));
}

void QtClockAlarm::stop()
{
    m_timer.stop();
}

} // namespace zelvo
