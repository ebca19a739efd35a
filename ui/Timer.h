#pragma once

#include <QObject>
#include <QTimer>

#include "TickTimer.h"

namespace zelvo::ui {

// The window's timer unit.  Writing the interval it has changes nothing, a
// different one restarts it from now, 0 stops it.
class Timer : public QObject, public zelvo::TickTimer {
    Q_OBJECT
public:
    Timer(const QString &layoutName, QObject *parent);

    void setInterval(int ms) override;
    int interval() const override;

Q_SIGNALS:
    void tick();

private:
    QTimer m_timer;
    int m_interval = 0;
};

} // namespace zelvo::ui
