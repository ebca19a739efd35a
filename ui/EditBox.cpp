#include "EditBox.h"

#include <QMouseEvent>

#include "ColorRef.h"

namespace zelvo::ui {

EditBox::EditBox(const QString &layoutName, QWidget *parent, const QRect &geometry, const QString &text,
                 quint32 textColorRef, Mode mode)
    : QLineEdit(text, parent)
    , m_color(textColorRef)
{
    setObjectName(layoutName);
    setGeometry(geometry);
    setFrame(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setReadOnly(mode == Mode::ReadOnly);
    // Files dropped on the box belong to the window's drop target, not to
    // the box's own text drops.
    setAcceptDrops(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, fromColorRef(textColorRef));
    setPalette(pal);
    setCursorPosition(0);
}

void EditBox::setBackgroundColor(quint32 colorRef)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, fromColorRef(colorRef));
    setPalette(pal);
}

void EditBox::mousePressEvent(QMouseEvent *event)
{
    QLineEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        Q_EMIT pressed();
}

} // namespace zelvo::ui
