#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QStringList>

namespace zelvo::test {

// The rows a list view shows, in order: its model's text under role (what
// the list displays, by default).
inline QStringList listRows(const QAbstractItemView *list, int role = Qt::DisplayRole)
{
    QStringList rows;
    const QAbstractItemModel *model = list->model();
    for (int row = 0; model && row < model->rowCount(); ++row)
        rows << model->index(row, 0).data(role).toString();
    return rows;
}

} // namespace zelvo::test
