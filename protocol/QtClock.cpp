#include "QtClock.h"

#include <QTimer>

#include "QtClockAlarm.h"

namespace zelvo {

QtClock::QtClock(QObject *parent) : QObject(parent)
{
    m_elapsed.start();
}

QtClock::~QtClock() = default; // the timers are children and go with it

int QtClock::callAfter(int ms, std::function<void()> fn)
{
    const int id = m_nextId++;
    if (m_nextId <= 0)
        m_nextId = 1;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, id, timer, fn = std::move(fn)]() {
        // The timer is done with before fn runs, so fn may schedule or
        // cancel freely.  The lambda lives in the timer: keep a copy.
        m_timers.erase(id);
        timer->deleteLater();
        const auto call = fn;
        call();
    });
    m_timers.emplace(id, timer);
    timer->start(qMax(0, ms));
    return id;
}

void QtClock::cancel(int id)
{
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    m_timers.erase(it);
}

std::unique_ptr<ClockAlarm> QtClock::makeAlarm(std::function<void()> fn)
{
    return std::make_unique<QtClockAlarm>(std::move(fn));
}

qint64 QtClock::nowMs() const
{
    return m_elapsed.elapsed();
}

} // namespace zelvo
