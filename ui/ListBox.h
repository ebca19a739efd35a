#pragma once

#include <QListView>

namespace zelvo::ui {

// Unsorted one-column list of a model's rows, one selected item at most.
class ListBox : public QListView {
    Q_OBJECT
public:
    ListBox(const QString &layoutName, QWidget *parent, const QRect &geometry, quint32 textColorRef,
            bool border = true);

    void setBackgroundColor(quint32 colorRef);
    quint32 textColor() const { return m_color; }

private:
    quint32 m_color = 0;
};

} // namespace zelvo::ui
