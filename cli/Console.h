#pragma once

#include <QString>

namespace zelvo::cli {

// Where a run without a window writes: one line per event on standard
// output, errors on standard error.  When standard output is a terminal it
// also keeps one live line at the bottom (the transfer in progress), which
// is rewritten in place and moved out of the way of every other line.
// Every line is flushed at once, so a log or a pipe sees it as it happens.
class Console {
public:
    // The live line is shown when standard output is a terminal.
    Console();
    explicit Console(bool showsLiveLine);

    bool showsLiveLine() const;
    // Width of the terminal in characters (80 when it cannot be told).
    int columns() const;

    void line(const QString &text);
    void error(const QString &text);
    // Replaces the live line; the empty text removes it.  Ignored when the
    // live line is not shown.
    void setLive(const QString &text);

    // Columns a text takes on a terminal: East Asian wide characters take
    // two.
    static int displayWidth(const QString &text);

private:
    void eraseLive();
    void drawLive();

    bool m_showsLiveLine;
    QString m_live;
    bool m_liveDrawn = false;
};

} // namespace zelvo::cli
