#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "CallAfterAlarm.h"
#include "Clock.h"

namespace zelvo::test {

// A clock whose time moves only when a test calls advance().  Callbacks
// run in the order they fall due (in the order scheduled when due at the
// same time), each with nowMs() at its due time.
class VirtualClock : public Clock {
public:
    int callAfter(int ms, std::function<void()> fn) override
    {
        const int id = m_nextId++;
        m_due.emplace(std::make_pair(m_now + (ms > 0 ? ms : 0), id), std::move(fn));
        return id;
    }

    void cancel(int id) override
    {
        for (auto it = m_due.begin(); it != m_due.end(); ++it) {
            if (it->first.second == id) {
                m_due.erase(it);
                return;
            }
        }
    }

    std::unique_ptr<ClockAlarm> makeAlarm(std::function<void()> fn) override
    {
        return std::make_unique<CallAfterAlarm>(*this, std::move(fn));
    }

    qint64 nowMs() const override { return m_now; }

    // Moves time ms forward, running every callback that falls due on the
    // way, also those that the callbacks schedule within the stretch.
    void advance(qint64 ms)
    {
        const qint64 target = m_now + ms;
        while (!m_due.empty() && m_due.begin()->first.first <= target) {
            auto node = m_due.extract(m_due.begin());
            m_now = node.key().first;
            node.mapped()();
        }
        m_now = target;
    }

    // Advances in steps of stepMs until pred holds or limitMs have passed;
    // returns whether pred holds.
    bool advanceUntil(const std::function<bool()> &pred, qint64 limitMs, qint64 stepMs = 1)
    {
        const qint64 end = m_now + limitMs;
        while (!pred()) {
            if (m_now >= end)
                return false;
            advance(stepMs);
        }
        return true;
    }

    int pendingCount() const { return int(m_due.size()); }

private:
    qint64 m_now = 0;
    int m_nextId = 1;
    std::map<std::pair<qint64, int>, std::function<void()>> m_due;
};

} // namespace zelvo::test
