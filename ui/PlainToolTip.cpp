/*
 * VisibleText turns control characters into visible codes but keeps "\n" line breaks.
 * convertFromPlainText then escapes any markup, so the tooltip shows exactly as written.
 */
#include "PlainToolTip.h"

#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include "VisibleText.h"

namespace zelvo::ui {

QString PlainToolTip::form(const QString &text)
{
    return Qt::convertFromPlainText(VisibleText::of(text, u"\n"), Qt::WhiteSpaceNormal);
}

void PlainToolTip::show(QWidget &widget, QEvent &event)
{
    const QString text = widget.toolTip();
    // An empty tooltip hides any tip on show, and the event is ignored.
    if (text.isEmpty()) {
        QToolTip::hideText();
        event.ignore();
        return;
    }
    QToolTip::showText(static_cast<QHelpEvent &>(event).globalPos(), form(text), &widget, QRect(),
                       widget.toolTipDuration());
}

} // namespace zelvo::ui
