#pragma once

#include <QListWidget>

namespace zelvo::ui {

// Unsorted one-column list, one selected item at most.
class ListBox : public QListWidget {
    Q_OBJECT
public:
    ListBox(const QString &layoutName, QWidget *parent, const QRect &geometry, quint32 textColorRef,
            bool border = true);

    void setBackgroundColor(quint32 colorRef);
    void appendItem(const QString &text);
    void deleteItem(int index);            // out of range: nothing
    QString itemText(int index) const;     // out of range: the empty text
    quint32 textColor() const { return m_color; }

private:
    quint32 m_color = 0;
};

} // namespace zelvo::ui
