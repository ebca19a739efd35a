#pragma once

#include <QList>
#include <QString>

namespace zelvo::bench {

// The table the benchmark prints: sections, each with rows of a figure,
// its value, the target and whether the target is met.
class ResultTable {
public:
    void addSection(const QString &title);
    void addRow(const QString &figure, const QString &value, const QString &target = QString(),
                const QString &verdict = QString());
    // A line of explanation under the current section.
    void addNote(const QString &text);
    QString render() const;

private:
    enum class Kind { Section, Row, Note };
    struct Line {
        Kind kind;
        QString cells[4];
    };
    QList<Line> m_lines;
};

} // namespace zelvo::bench
