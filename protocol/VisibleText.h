#pragma once

#include <QString>
#include <QStringView>

namespace zelvo {

// Texts from the network (file names, a server's announced name, reasons a
// peer gives) as they may be shown where a character can do more than
// show itself.  Every control character (C0, DEL, C1) and every character
// that marks, embeds, overrides or isolates the direction of text, or
// separates lines, becomes a visible code ("\x1b", "\u202e"): no peer can
// move a terminal's cursor, recolour or retitle it, ring its bell, or make
// one name look like another ("invoice\u202efdp.exe" is not "invoiceexe.pdf").
class VisibleText {
public:
    // kept: characters left as they are (a console keeps its tabs).
    static QString of(const QString &text, QStringView kept = {});
    // Whether c would be written as a code.
    static bool isHidden(QChar c);
};

} // namespace zelvo
