#include "TransferMessages.h"

#include <limits>

namespace zelvo {

QByteArray TransferMessages::nameMessage(const QByteArray &gbkName)
{
    return nameMarker() + gbkName;
}

QByteArray TransferMessages::sizeMessage(qint64 size)
{
    return sizeMarker() + QByteArray::number(size);
}

QByteArray TransferMessages::textForm(const QByteArray &arrival)
{
    const qsizetype zero = arrival.indexOf('\0');
    return zero < 0 ? arrival : arrival.left(zero);
}

// Wire format (no framing; only the sender's pauses keep messages apart):
//   name message  "wjm12345"  + file name in GBK
//   size message  "sjcd12345" + size in decimal
//   data chunk    raw content, up to 102400 bytes
//   end message   "fswb12345" exactly
// The marker tests run on the text form (up to the first zero byte), in the
// order name, size, end; anything else is data, every byte of it.
ClassifiedArrival TransferMessages::classify(const QByteArray &arrival)
{
    ClassifiedArrival result;
    const QByteArray text = textForm(arrival);
    if (text.startsWith(nameMarker())) {
        result.kind = MessageKind::Name;
        result.name = text.mid(nameMarker().size());
    } else if (text.startsWith(sizeMarker())) {
        result.kind = MessageKind::Size;
        result.size = parseSize(text.mid(sizeMarker().size()));
    } else if (text == endMessage()) {
        result.kind = MessageKind::End;
    }
    return result;
}

namespace {

// GBK bytes of the full-width forms that read like their ASCII ones.
constexpr unsigned char FullWidthRow = 0xA3;     // A3B0..A3B9 digits, A3AB "+", A3AD "-"
constexpr unsigned char SymbolRow = 0xA1;        // A1A1 ideographic space
constexpr unsigned char IdeographicSpace = 0xA1;

// Returns the ASCII character a GBK character at text[i] stands for and its
// length in bytes; 0 for anything else.
char foldAt(const QByteArray &text, qsizetype i, int *length)
{
    const auto c = static_cast<unsigned char>(text.at(i));
    if (c < 0x80) {
        *length = 1;
        return char(c);
    }
    *length = 2;
    if (i + 1 >= text.size())
        return 0;
    const auto t = static_cast<unsigned char>(text.at(i + 1));
    if (c == FullWidthRow && t >= 0xB0 && t <= 0xB9)
        return char('0' + (t - 0xB0));
    if (c == FullWidthRow && t == 0xAB)
        return '+';
    if (c == FullWidthRow && t == 0xAD)
        return '-';
    if (c == SymbolRow && t == IdeographicSpace)
        return ' ';
    return 0;
}

} // namespace

qint64 TransferMessages::parseSize(const QByteArray &text)
{
    qsizetype i = 0;
    int length = 1;
    char c = 0;
    while (i < text.size() && ((c = foldAt(text, i, &length)) == ' ' || c == '\t'))
        i += length;
    bool negative = false;
    if (i < text.size() && ((c = foldAt(text, i, &length)) == '+' || c == '-')) {
        negative = c == '-';
        i += length;
    }
    // Accumulate as a negative number so that the lowest value fits too;
    // a value beyond 64 bits stays at the nearest limit.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    while (i < text.size()) {
        c = foldAt(text, i, &length);
        if (c < '0' || c > '9')
            break;
        const int digit = c - '0';
        if (value < (lowest + digit) / 10)
            value = lowest;
        else
            value = value * 10 - digit;
        i += length;
    }
    if (negative)
        return value;
    return value == lowest ? std::numeric_limits<qint64>::max() : -value;
}

} // namespace zelvo
