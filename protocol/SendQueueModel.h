#pragma once

#include <QAbstractListModel>
#include <QList>

#include "DropExpander.h"
#include "SendQueue.h"

namespace zelvo {

// The send queue of a session: entries of name and full path, entry 0 is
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
    void append(const QString &name, const QString &path) override;
    void removeHead() override;

private:
    QList<QueueEntry> m_entries;
};

} // namespace zelvo
