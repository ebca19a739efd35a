#pragma once

#include <QAbstractListModel>
#include <QList>

#include "QueueEntry.h"
#include "SendQueue.h"

namespace zelvo {

// The send queue of a session: entries of names and full path, entry 0 is
// the head.  As a list model it shows the names (DisplayRole) and the paths
// (PathRole), so a name list and a path list display the same entries.
class SendQueueModel : public QAbstractListModel, public SendQueue {
    Q_OBJECT
public:
    enum Role { PathRole = Qt::UserRole + 1 };

    explicit SendQueueModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const override;
    QString name(int index) const override;
    QString path(int index) const override;
    QString flatName(int index) const override;
    qint64 drop(int index) const override;
    QueueEntry entry(int index) const override;
    qint64 queuedBytes() const override;
    void append(const QueueEntry &entry) override;
    void removeHead() override;
    void removeAt(int index) override;

private:
    QList<QueueEntry> m_entries;
    qint64 m_bytes = 0; // the sizes of m_entries, summed as they come and go
};

} // namespace zelvo
