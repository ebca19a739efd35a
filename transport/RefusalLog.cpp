/*
 * The window restarts at the first admit() after WindowMs has passed, not on fixed ticks.
 */
#include "RefusalLog.h"

namespace zelvo {

bool RefusalLog::admit(int *held)
{
    if (!m_window.isValid() || m_window.hasExpired(WindowMs)) {
        m_window.start();
        m_lines = 0;
    }
    if (m_lines >= Burst) {
        ++m_held;
        return false;
    }
    ++m_lines;
    *held = m_held;
    m_held = 0;
    return true;
}

} // namespace zelvo
