/*
 * Collects sections, four-cell rows and notes in order, then renders them as plain text in aligned
 * columns. Only rows set the column widths. Sections print flush left, and notes are indented by
 * four spaces with no padding.
 */
#include "ResultTable.h"

namespace zelvo::bench {

void ResultTable::addSection(const QString &title)
{
    m_lines.append({Kind::Section, {title, {}, {}, {}}});
}

void ResultTable::addRow(const QString &figure, const QString &value, const QString &target, const QString &verdict)
{
    m_lines.append({Kind::Row, {figure, value, target, verdict}});
}

void ResultTable::addNote(const QString &text)
{
    m_lines.append({Kind::Note, {text, {}, {}, {}}});
}

QString ResultTable::render() const
{
    static const QString headers[4] = {QStringLiteral("Figure"), QStringLiteral("Value"), QStringLiteral("Target"),
                                       QStringLiteral("Result")};
    qsizetype widths[4];
    for (int c = 0; c < 4; ++c)
        widths[c] = headers[c].size();
    for (const Line &line : m_lines) {
        if (line.kind != Kind::Row)
            continue;
        for (int c = 0; c < 4; ++c)
            widths[c] = qMax(widths[c], line.cells[c].size());
    }
    // Pads each cell to its column width with two spaces between columns. Trailing spaces are then
    // dropped, so a row with empty target or verdict cells ends at its last text.
    const auto row = [&](const QString *cells) {
        QString text = QStringLiteral("  ");
        for (int c = 0; c < 4; ++c)
            text += cells[c].leftJustified(widths[c]) + (c < 3 ? QStringLiteral("  ") : QString());
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text + QLatin1Char('\n');
    };
    // Two leading spaces, plus the four widths, plus three two-space gaps. With widths 6, 5, 6 and
    // 6 this is 31, so the rule under the header gets 29 dashes.
    const qsizetype total = 2 + widths[0] + widths[1] + widths[2] + widths[3] + 6;
    QString out = row(headers);
    out += QStringLiteral("  ") + QString(total - 2, QLatin1Char('-')) + QLatin1Char('\n');
    for (const Line &line : m_lines) {
        switch (line.kind) {
        case Kind::Section:
            out += line.cells[0] + QLatin1Char('\n');
            break;
        case Kind::Row:
            out += row(line.cells);
            break;
        case Kind::Note:
            out += QStringLiteral("    ") + line.cells[0] + QLatin1Char('\n');
            break;
        }
    }
    return out;
}

} // namespace zelvo::bench
