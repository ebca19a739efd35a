#pragma once

#include <QString>

class QEvent;
class QWidget;

namespace zelvo::ui {

// Tooltips as plain text.  Qt takes any tooltip that looks like markup for
// rich text, and tooltips carry texts from the network (a received file's
// name, a reason a peer gave): "<img src=…>" in a name must show as those
// characters.  The units with such tooltips show them through show().
class PlainToolTip {
public:
    // The rich-text form that shows text exactly as written, line breaks
    // kept and other control characters as visible codes.
    static QString form(const QString &text);
    // Handles a tooltip event for widget: its toolTip() shown as plain text.
    static void show(QWidget &widget, QEvent &event);
};

} // namespace zelvo::ui
