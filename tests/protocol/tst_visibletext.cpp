// Texts from the network as a terminal or a tooltip gets them: whatever
// could act instead of showing itself becomes a visible code.
#include <QTest>

#include "VisibleText.h"

using zelvo::VisibleText;

class VisibleTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void codes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("shown");
        const auto row = [](const char *name, const QString &text, const QString &kept, const QString &shown) {
            QTest::newRow(name) << text << kept << shown;
        };
        row("plain text unchanged", QStringLiteral("报告 (最终版) <b>&amp;.doc"), QString(),
            QStringLiteral("报告 (最终版) <b>&amp;.doc"));
        row("terminal title", QStringLiteral("a\x1b]0;owned\x07z"), QString(), QStringLiteral("a\\x1b]0;owned\\x07z"));
        row("clear screen and cursor home", QStringLiteral("\x1b[2J\x1b[H"), QString(),
            QStringLiteral("\\x1b[2J\\x1b[H"));
        row("eight-bit CSI and DEL", QStringLiteral("a") + QChar(0x9b) + QStringLiteral("31mb") + QChar(0x7f), QString(),
            QStringLiteral("a\\x9b31mb\\x7f"));
        row("carriage return, line break, tab", QStringLiteral("a\rb\nc\td"), QString(),
            QStringLiteral("a\\x0db\\x0ac\\x09d"));
        row("tab kept where asked", QStringLiteral("a\tb\x1b"), QStringLiteral("\t"), QStringLiteral("a\tb\\x1b"));
        row("right-to-left override", QStringLiteral("invoice\u202efdp.exe"), QString(),
            QStringLiteral("invoice\\u202efdp.exe"));
        row("isolates and marks", QStringLiteral("\u2066a\u2069\u200e\u200f\u061c"), QString(),
            QStringLiteral("\\u2066a\\u2069\\u200e\\u200f\\u061c"));
        row("line separator", QStringLiteral("a\u2028b"), QString(), QStringLiteral("a\\u2028b"));
        row("characters beyond the basic plane", QStringLiteral("😀") + QChar(0), QString(), QStringLiteral("😀\\x00"));
    }
    void codes()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QFETCH(QString, shown);
        QCOMPARE(VisibleText::of(text, kept), shown);
    }
};

QTEST_GUILESS_MAIN(VisibleTextTest)
#include "tst_visibletext.moc"
