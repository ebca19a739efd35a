/*
 * A label that stretches its picture to the label's geometry and turns a left button press into
 * pressed().
 */
#include "PictureBox.h"

#include <QMouseEvent>
#include <QPixmap>

namespace zelvo::ui {

PictureBox::PictureBox(const QString &layoutName, QWidget *parent, const QRect &geometry,
                       const QString &pictureResource)
    : QLabel(parent)
{
    setObjectName(layoutName);
    setGeometry(geometry);
    setFrameShape(QFrame::NoFrame);
    setScaledContents(true);
    // With an empty resource the label shows no pixmap.
    if (!pictureResource.isEmpty())
        setPixmap(QPixmap(pictureResource));
}

void PictureBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // The left press is accepted and not passed to QLabel, so it does not travel on to the
        // parent; other buttons get the label's usual handling.
        event->accept();
        Q_EMIT pressed();
        return;
    }
    QLabel::mousePressEvent(event);
}

} // namespace zelvo::ui
