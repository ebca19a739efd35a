#pragma once

#include <QFont>
#include <QString>

namespace zelvo::ui {

// A layout font: face name, character height in pixels (without internal
// leading) and weight (400 normal, 700 bold).
QFont unitFont(const QString &face, int charHeightPx, int weight = 400);

} // namespace zelvo::ui
