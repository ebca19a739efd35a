/*
 * Keeps the send queue as a vector of name and path pairs in arrival order, with the head at index
 * 0.
 */
#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "SendQueue.h"

namespace zelvo::bench {

// The send queue without list boxes: names and paths in one vector.
class VectorSendQueue : public SendQueue {
public:
    int count() const override { return int(m_entries.size()); }
    // An index outside 0 to count()-1 gives an empty string instead of failing.
    QString name(int index) const override { return inRange(index) ? m_entries[size_t(index)].first : QString(); }
    QString path(int index) const override { return inRange(index) ? m_entries[size_t(index)].second : QString(); }
    void append(const QString &name, const QString &path) override { m_entries.emplace_back(name, path); }
    void removeHead() override
    {
        // Removing from an empty queue does nothing. Otherwise every later entry moves down by
        // one.
        if (!m_entries.empty())
            m_entries.erase(m_entries.begin());
    }

private:
    bool inRange(int index) const { return index >= 0 && size_t(index) < m_entries.size(); }
    std::vector<std::pair<QString, QString>> m_entries;
};

} // namespace zelvo::bench
