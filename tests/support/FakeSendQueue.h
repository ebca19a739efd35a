/*
 * An in-memory SendQueue kept in a vector of QueueEntry, in append order. Getters given an
 * out-of-range index return an empty QString, 0 or a default QueueEntry instead of failing.
 * Removals out of range do nothing. queuedBytes adds up every entry's size.
 */
#pragma once

#include <QString>
#include <vector>

#include "SendQueue.h"

namespace zelvo::test {

// The send queue without a model.
class FakeSendQueue : public SendQueue {
public:
    int count() const override { return int(m_entries.size()); }
    QString name(int index) const override { return inRange(index) ? at(index).name : QString(); }
    QString path(int index) const override { return inRange(index) ? at(index).path : QString(); }
    QString flatName(int index) const override { return inRange(index) ? at(index).flatName : QString(); }
    qint64 drop(int index) const override { return inRange(index) ? at(index).drop : 0; }
    QueueEntry entry(int index) const override { return inRange(index) ? at(index) : QueueEntry(); }
    qint64 queuedBytes() const override
    {
        qint64 sum = 0;
        for (const QueueEntry &entry : m_entries)
            sum += entry.size;
        return sum;
    }
    void append(const QueueEntry &entry) override { m_entries.push_back(entry); }
    // Shorthand for tests that only need a name and a path; every other entry field keeps its
    // default.
    void append(const QString &name, const QString &path) { append(QueueEntry{.name = name, .path = path}); }
    // On an empty queue index 0 is out of range, so this does nothing.
    void removeHead() override { removeAt(0); }
    void removeAt(int index) override
    {
        if (inRange(index))
            m_entries.erase(m_entries.begin() + index);
    }

private:
    // The negative check runs first, so the size_t cast only ever sees a non-negative index.
    bool inRange(int index) const { return index >= 0 && size_t(index) < m_entries.size(); }
    const QueueEntry &at(int index) const { return m_entries[size_t(index)]; }
    std::vector<QueueEntry> m_entries;
};

} // namespace zelvo::test
