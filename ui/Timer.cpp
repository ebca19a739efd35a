/*
 * Builds a QtTickTimer whose object name is the given layout name.
 */
#include "Timer.h"

namespace zelvo::ui {

Timer::Timer(const QString &layoutName, QObject *parent)
    : QtTickTimer(parent)
{
    setObjectName(layoutName);
}

} // namespace zelvo::ui
