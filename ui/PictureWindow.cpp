#include "PictureWindow.h"

#include "PictureBox.h"

namespace zelvo::ui {

PictureWindow::PictureWindow(int outerWidth, int outerHeight, const QSize &pictureBoxSize,
                             const QString &pictureResource, QWidget *parent)
    : Window(QStringLiteral("启动窗口"), outerWidth, outerHeight, Frame::None, QString(), parent)
    , m_box(new PictureBox(QStringLiteral("图片框1"), this, QRect(QPoint(0, 0), pictureBoxSize), pictureResource))
{
    // It is shown before the main window: closing it must not end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    connect(m_box, &PictureBox::pressed, this, &QWidget::close);
}

} // namespace zelvo::ui
