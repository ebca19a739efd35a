/*
 * Turns each hidden character not listed in kept into a code, two hex digits up to U+00FF and four
 * above, and leaves every other character as it is.
 */
#include "VisibleText.h"

namespace zelvo {

bool VisibleText::isHidden(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x061C || u == 0x200E || u == 0x200F
        || (u >= 0x2028 && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

QString VisibleText::of(const QString &text, QStringView kept)
{
    // Finds the first character that needs a code; text with none is returned as given, without a
    // copy.
    qsizetype first = 0;
    while (first < text.size() && (!isHidden(text.at(first)) || kept.contains(text.at(first))))
        ++first;
    if (first == text.size())
        return text;
    QString shown = text.left(first);
    shown.reserve(text.size() + 8);
    for (qsizetype i = first; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!isHidden(c) || kept.contains(c))
            shown += c;
        else if (c.unicode() <= 0xFF)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return shown;
}

} // namespace zelvo
