#include "Button.h"

namespace zelvo::ui {

Button::Button(const QString &layoutName, QWidget *parent, const QRect &geometry, const QString &caption)
    : QPushButton(caption, parent)
{
    setObjectName(layoutName);
    setGeometry(geometry);
    // Enter must not press any button of the window.
    setAutoDefault(false);
    setDefault(false);
}

} // namespace zelvo::ui
