#include "Console.h"

#include <QList>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

#include "VisibleText.h"

namespace zelvo::cli {

namespace {

void put(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// One line of text: a line break inside an event (a file name may hold
// one) would otherwise split it.  Any other control character, an escape
// sequence from a peer above all, is written as a visible code; tabs stay
// (they part the columns of a listing).
QString flattened(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return VisibleText::of(text, u"\t");
}

bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
           || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
           || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

Console::Console() : Console(::isatty(STDOUT_FILENO) == 1) {}

Console::Console(bool showsLiveLine) : m_showsLiveLine(showsLiveLine) {}

bool Console::showsLiveLine() const
{
    return m_showsLiveLine;
}

int Console::columns() const
{
    winsize size = {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void Console::line(const QString &text)
{
    eraseLive();
    put(stdout, flattened(text).toUtf8() + '\n');
    drawLive();
}

void Console::error(const QString &text)
{
    // Standard error is usually the same terminal: the live line makes way.
    eraseLive();
    put(stderr, flattened(text).toUtf8() + '\n');
    drawLive();
}

void Console::setLive(const QString &text)
{
    if (!m_showsLiveLine)
        return;
    m_live = flattened(text);
    if (m_live.isEmpty())
        eraseLive();
    else
        drawLive();
}

int Console::displayWidth(const QString &text)
{
    int width = 0;
    for (const char32_t c : text.toUcs4())
        width += isWide(c) ? 2 : 1;
    return width;
}

void Console::eraseLive()
{
    if (!m_liveDrawn)
        return;
    // Back to the start of the line and clear it to its end.
    put(stdout, QByteArrayLiteral("\r\033[K"));
    m_liveDrawn = false;
}

void Console::drawLive()
{
    if (!m_showsLiveLine || m_live.isEmpty())
        return;
    put(stdout, QByteArrayLiteral("\r") + m_live.toUtf8() + QByteArrayLiteral("\033[K"));
    m_liveDrawn = true;
}

} // namespace zelvo::cli
