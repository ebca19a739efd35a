#pragma once

#include <QObject>

#include "TcpServerUnit.h"

namespace zelvo::test {

// The server window's TCP unit, found among its children as a user of the
// window never needs to.
inline TcpServerUnit &serverUnitOf(QObject &window)
{
    auto *unit = window.findChild<TcpServerUnit *>();
    Q_ASSERT(unit);
    return *unit;
}

} // namespace zelvo::test
