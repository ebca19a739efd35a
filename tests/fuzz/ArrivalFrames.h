#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

namespace zelvo::fuzz {

// Cuts a fuzz input into the arrivals the receiver is fed, and joins
// arrivals into such an input (for the seed corpus).  Each arrival is a
// length followed by that many bytes.  The length is written low seven bits
// first, the high bit set on every byte but the last, at most four bytes.
// A length that runs past the end of the input takes what is left, so every
// input cuts into something.
class ArrivalFrames {
public:
    static QList<QByteArray> split(const uint8_t *data, size_t size);
    // Arrivals must be shorter than 2^28 bytes.
    static QByteArray join(const QList<QByteArray> &arrivals);
};

} // namespace zelvo::fuzz
