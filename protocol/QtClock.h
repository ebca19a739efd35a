#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <map>

#include "Clock.h"

class QTimer;

namespace zelvo {

// The clock of a running program: each call is a precise single-shot
// QTimer on the calling thread's event loop.
class QtClock : public QObject, public Clock {
public:
    explicit QtClock(QObject *parent = nullptr);
    ~QtClock() override;

    int callAfter(int ms, std::function<void()> fn) override;
    void cancel(int id) override;
    std::unique_ptr<ClockAlarm> makeAlarm(std::function<void()> fn) override;
    qint64 nowMs() const override;

private:
    QElapsedTimer m_elapsed;
    std::map<int, QTimer *> m_timers;
    int m_nextId = 1;
};

} // namespace zelvo
