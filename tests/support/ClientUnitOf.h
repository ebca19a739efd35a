#pragma once

#include <QObject>

#include "TcpClientUnit.h"

namespace zelvo::test {

// The client window's TCP unit (客户1), found by its name among the
// window's children as a user of the window never needs to.
inline TcpClientUnit &clientUnitOf(QObject &window)
{
    auto *unit = window.findChild<TcpClientUnit *>(QStringLiteral("客户1"));
    Q_ASSERT(unit);
    return *unit;
}

} // namespace zelvo::test
