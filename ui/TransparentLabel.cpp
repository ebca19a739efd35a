#include "TransparentLabel.h"

#include <QMouseEvent>
#include <QPainter>

#include "ColorRef.h"
#include "PlainToolTip.h"

namespace zelvo::ui {

TransparentLabel::TransparentLabel(const QString &layoutName, QWidget *parent, const QRect &geometry,
                                   const QString &caption, quint32 colorRef, Style style)
    : QLabel(parent)
    , m_color(colorRef)
    , m_style(style)
{
    setObjectName(layoutName);
    setGeometry(geometry);
    // Captions carry file names: never let them be read as markup.
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(false);
    setFrameShape(QFrame::NoFrame);
    if (style == Style::WrappedCentredTop) {
        setWordWrap(true);
        setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    } else {
        setWordWrap(false);
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    setText(caption);
}

void TransparentLabel::setTextColor(quint32 colorRef)
{
    if (colorRef == m_color)
        return;
    m_color = colorRef;
    update();
}

quint32 TransparentLabel::textColor() const
{
    return m_color;
}

bool TransparentLabel::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QLabel::event(event);
    PlainToolTip::show(*this, *event);
    return true;
}

void TransparentLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        event->accept();
        Q_EMIT pressed();
        return;
    }
    QLabel::mousePressEvent(event);
}

void TransparentLabel::paintEvent(QPaintEvent *)
{
    // Only the text is drawn; whatever lies behind shows through, and the
    // widget's own rectangle cuts the text.
    const QString caption = text();
    if (caption.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(fromColorRef(m_color));
    int flags = 0;
    if (m_style == Style::WrappedCentredTop)
        flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    else
        // A one-line label shows line breaks in its caption as nothing
        // more than a gap, never as a second line.
        flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    painter.drawText(rect(), flags, caption);
}

} // namespace zelvo::ui
