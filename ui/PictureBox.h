#pragma once

#include <QLabel>

namespace zelvo::ui {

// Shows a picture stretched to fill the box, no border.
class PictureBox : public QLabel {
    Q_OBJECT
public:
    PictureBox(const QString &layoutName, QWidget *parent, const QRect &geometry,
               const QString &pictureResource);

Q_SIGNALS:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace zelvo::ui
