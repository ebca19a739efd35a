#pragma once

#include <QObject>
#include <QTimer>

#include "TickTimer.h"

namespace zelvo {

// A repeating timer on the owner thread's event loop.  Writing the interval
// it has changes nothing, a different one restarts it from now, 0 stops it.
class QtTickTimer : public QObject, public TickTimer {
    Q_OBJECT
public:
    explicit QtTickTimer(QObject *parent = nullptr);

    void setInterval(int ms) override;
    int interval() const override;

Q_SIGNALS:
    void tick();

private:
    QTimer m_timer;
    int m_interval = 0;
};

} // namespace zelvo
