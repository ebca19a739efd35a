/*
 * Keeps the send queue in two list boxes where row i of the names matches row i of the paths.
 * Every change touches both lists, and the count comes from the names list alone.
 */
#include "ListBoxSendQueue.h"

#include "ListBox.h"

namespace zelvo::ui {

ListBoxSendQueue::ListBoxSendQueue(ListBox &names, ListBox &paths)
    : m_names(names)
    , m_paths(paths)
{
}

int ListBoxSendQueue::count() const
{
    return m_names.count();
}

QString ListBoxSendQueue::name(int index) const
{
    return m_names.itemText(index);
}

QString ListBoxSendQueue::path(int index) const
{
    return m_paths.itemText(index);
}

void ListBoxSendQueue::append(const QString &name, const QString &path)
{
    m_names.appendItem(name);
    m_paths.appendItem(path);
}

void ListBoxSendQueue::removeHead()
{
    // The head is row 0 in both lists; removing it from both keeps the rows paired.
    m_names.deleteItem(0);
    m_paths.deleteItem(0);
}

} // namespace zelvo::ui
