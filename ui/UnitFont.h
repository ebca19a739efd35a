#pragma once

#include <QFont>
#include <QString>

namespace zelvo::ui {

// A layout font: face name, character height in pixels (without internal
// leading) and weight (400 normal, 700 bold).
QFont unitFont(const QString &face, int charHeightPx, int weight = 400);

// The largest layout font of face, at most charHeightPx high, whose lines
// (each as high as the font, one line spacing apart) fit heightPx: a label
// laid out for several lines of a given height shows them whole whatever
// the metrics of the font that stands in for face.
QFont unitFontForLines(const QString &face, int charHeightPx, int lines, int heightPx, int weight = 400);

} // namespace zelvo::ui
