/*
 * Signals a held read once the target reports being behind, and a release from the target's
 * catch-up callback.
 */
#include "ReceiveActivity.h"

#include "SaveTarget.h"

namespace zelvo {

void ReceiveActivity::holdWhileBehind(SaveTarget &target)
{
    // A pending hold registers no second callback, so held and released stay paired.
    if (m_holding)
        return;
    const bool behind = target.holdUntilCaughtUp(this, [this] {
        m_holding = false;
        Q_EMIT readingHeld(false);
    });
    if (!behind)
        return;
    m_holding = true;
    Q_EMIT readingHeld(true);
}

} // namespace zelvo
