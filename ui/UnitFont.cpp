#include "UnitFont.h"

#include <QFontMetrics>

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

QFont unitFontForLines(const QString &face, int charHeightPx, int lines, int heightPx, int weight)
{
    // Below this a character is no longer legible: the smallest is taken
    // even when it does not fit.
    constexpr int SmallestPx = 6;
    QFont font = unitFont(face, charHeightPx, weight);
    for (int px = charHeightPx; px >= SmallestPx; --px) {
        font = unitFont(face, px, weight);
        const QFontMetrics metrics(font);
        if (metrics.height() + (lines - 1) * metrics.lineSpacing() <= heightPx)
            break;
    }
    return font;
}

} // namespace zelvo::ui
