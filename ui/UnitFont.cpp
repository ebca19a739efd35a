#include "UnitFont.h"

namespace zelvo::ui {

QFont unitFont(const QString &face, int charHeightPx, int weight)
{
    QFont font(face);
    // The layout gives the height of the characters themselves, which is
    // what a pixel size means to Qt.
    if (charHeightPx > 0)
        font.setPixelSize(charHeightPx);
    font.setWeight(QFont::Weight(qBound(1, weight, 1000)));
    return font;
}

} // namespace zelvo::ui
