#include "QtTickTimer.h"

namespace zelvo {

QtTickTimer::QtTickTimer(QObject *parent)
    : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        Q_EMIT tick();
        fireTick();
    });
}

void QtTickTimer::setInterval(int ms)
{
    if (ms < 0)
        ms = 0;
    // Writing the interval the timer already has must not move its next
    // tick: the sender rewrites it on every queue look.
    if (ms == m_interval)
        return;
    m_interval = ms;
    if (ms == 0) {
        m_timer.stop();
        return;
    }
    m_timer.start(ms); // restarts from now
}

int QtTickTimer::interval() const
{
    return m_interval;
}

} // namespace zelvo
