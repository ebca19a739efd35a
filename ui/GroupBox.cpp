#include "GroupBox.h"

#include <QMouseEvent>

#include "ColorRef.h"
#include "PlainToolTip.h"

namespace zelvo::ui {

GroupBox::GroupBox(const QString &layoutName, QWidget *parent, const QRect &geometry, const QString &caption,
                   quint32 colorRef)
    : QGroupBox(caption, parent)
    , m_color(colorRef)
{
    setObjectName(layoutName);
    setGeometry(geometry);
    setAlignment(Qt::AlignHCenter);
    setFlat(false);
    // Styles take the caption colour from either role; the children set
    // their own colours, so this reaches the caption only.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, fromColorRef(colorRef));
    pal.setColor(QPalette::Text, fromColorRef(colorRef));
    setPalette(pal);
}

bool GroupBox::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QGroupBox::event(event);
    PlainToolTip::show(*this, *event);
    return true;
}

void GroupBox::mousePressEvent(QMouseEvent *event)
{
    QGroupBox::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        Q_EMIT pressed();
}

} // namespace zelvo::ui
