#pragma once

#include <QPushButton>

namespace zelvo::ui {

// Ordinary push button (never the default button); clicked() as usual.
class Button : public QPushButton {
    Q_OBJECT
public:
    Button(const QString &layoutName, QWidget *parent, const QRect &geometry, const QString &caption);
};

} // namespace zelvo::ui
