#pragma once

#include "QtTickTimer.h"

namespace zelvo::ui {

// The window's timer unit: a tick timer that carries its layout name.
class Timer : public zelvo::QtTickTimer {
    Q_OBJECT
public:
    Timer(const QString &layoutName, QObject *parent);
};

} // namespace zelvo::ui
