#include "ListBox.h"

#include "ColorRef.h"

namespace zelvo::ui {

ListBox::ListBox(const QString &layoutName, QWidget *parent, const QRect &geometry, quint32 textColorRef,
                 bool border)
    : QListWidget(parent)
    , m_color(textColorRef)
{
    setObjectName(layoutName);
    setGeometry(geometry);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(border ? QFrame::StyledPanel : QFrame::NoFrame);
    setUniformItemSizes(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, fromColorRef(textColorRef));
    setPalette(pal);
}

void ListBox::setBackgroundColor(quint32 colorRef)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, fromColorRef(colorRef));
    setPalette(pal);
}

void ListBox::appendItem(const QString &text)
{
    addItem(text);
}

void ListBox::deleteItem(int index)
{
    if (index < 0 || index >= count())
        return;
    delete takeItem(index);
}

QString ListBox::itemText(int index) const
{
    if (index < 0 || index >= count())
        return QString();
    return item(index)->text();
}

} // namespace zelvo::ui
