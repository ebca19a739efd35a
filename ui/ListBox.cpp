/*
 * Sets up a list view with single selection, no editing, rows of equal height and no horizontal
 * scroll bar, and colours converted from COLORREF values by fromColorRef.
 */
#include "ListBox.h"

#include "ColorRef.h"

namespace zelvo::ui {

ListBox::ListBox(const QString &layoutName, QWidget *parent, const QRect &geometry, quint32 textColorRef,
                 bool border)
    : QListView(parent)
    , m_color(textColorRef)
{
    setObjectName(layoutName);
    setGeometry(geometry);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(border ? QFrame::StyledPanel : QFrame::NoFrame);
    setUniformItemSizes(true);
    QPalette pal = palette();
    // Only the Text role is set here; the background stays the style's until setBackgroundColor
    // sets Base.
    pal.setColor(QPalette::Text, fromColorRef(textColorRef));
    setPalette(pal);
}

void ListBox::setBackgroundColor(quint32 colorRef)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, fromColorRef(colorRef));
    setPalette(pal);
}

} // namespace zelvo::ui
