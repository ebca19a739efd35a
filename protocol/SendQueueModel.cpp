/*
 * Keeps the send queue as a list of entries with a running byte total, and presents it as a flat
 * list model. Every change goes through append or removeAt, which wrap the edit in the model's
 * insert or remove notifications so attached views stay in step.
 */
#include "SendQueueModel.h"

namespace zelvo {

SendQueueModel::SendQueueModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int SendQueueModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows, and any valid parent has none.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant SendQueueModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size())
        return {};
    const QueueEntry &entry = m_entries.at(index.row());
    if (role == Qt::DisplayRole)
        return entry.name;
    if (role == PathRole)
        return entry.path;
    return {};
}

QHash<int, QByteArray> SendQueueModel::roleNames() const
{
    return {{Qt::DisplayRole, "name"}, {PathRole, "path"}};
}

int SendQueueModel::count() const
{
    return int(m_entries.size());
}

QString SendQueueModel::name(int index) const
{
    // Out of range gives the empty string, as the queue's rule requires.
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).name : QString();
}

QString SendQueueModel::path(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).path : QString();
}

QString SendQueueModel::flatName(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).flatName : QString();
}

qint64 SendQueueModel::drop(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).drop : 0;
}

QueueEntry SendQueueModel::entry(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index) : QueueEntry();
}

qint64 SendQueueModel::queuedBytes() const
{
    return m_bytes;
}

void SendQueueModel::append(const QueueEntry &entry)
{
    const int row = int(m_entries.size());
    beginInsertRows(QModelIndex(), row, row);
    m_entries.append(entry);
    // The size recorded when the drop was read is added, and removeAt subtracts that same figure,
    // so the total matches the entries.
    m_bytes += entry.size;
    endInsertRows();
}

void SendQueueModel::removeHead()
{
    // On an empty queue this does nothing, because removeAt checks the range.
    removeAt(0);
}

void SendQueueModel::removeAt(int index)
{
    if (index < 0 || index >= m_entries.size())
        return;
    beginRemoveRows(QModelIndex(), index, index);
    m_bytes -= m_entries.at(index).size;
    m_entries.removeAt(index);
    endRemoveRows();
}

} // namespace zelvo
