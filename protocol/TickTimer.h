#pragma once

#include <functional>

namespace zelvo {

// A repeating timer unit.  Writing the interval it already has changes
// nothing, a different one restarts it from now, 0 stops it.  Ticks that
// fall due while the thread is busy are not queued up.
class TickTimer {
public:
    virtual ~TickTimer() = default;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    void setTickHandler(std::function<void()> handler) { m_handler = std::move(handler); }

protected:
    void fireTick()
    {
        if (m_handler)
            m_handler();
    }

private:
    std::function<void()> m_handler;
};

} // namespace zelvo
