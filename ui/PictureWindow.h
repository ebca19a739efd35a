#pragma once

#include "Window.h"

namespace zelvo::ui {

class PictureBox;

// The frameless start-up picture window: one picture box 图片框1 at 0,0
// (it may be larger than the window and is cut at its edges); pressing
// anywhere on the picture closes the window.
class PictureWindow : public Window {
    Q_OBJECT
public:
    PictureWindow(int outerWidth, int outerHeight, const QSize &pictureBoxSize,
                  const QString &pictureResource, QWidget *parent = nullptr);
    PictureBox *pictureBox() const { return m_box; }

private:
    PictureBox *m_box;
};

} // namespace zelvo::ui
