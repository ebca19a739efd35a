#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

namespace zelvo::fuzz {

// Cuts a fuzz input into what the receiver is fed, and joins such events
// into an input (for the seed corpus).  Each event starts with a number
// written low seven bits first, the high bit set on every byte but the
// last, at most four bytes.  An even number 2n is an arrival of the n
// bytes that follow (fewer when the input ends first, so every input cuts
// into something); an odd number is a connection event: 1 the connection
// changed, 3 (and any other odd number) the connection ended for good.
class ArrivalFrames {
public:
    struct Event {
        enum Kind { Arrival, ConnectionChanged, ConnectionLost };
        Kind kind = Arrival;
        QByteArray bytes; // the arrival's bytes
    };

    static QList<Event> split(const uint8_t *data, size_t size);
    // Arrivals must be shorter than 2^27 bytes.
    static QByteArray join(const QList<Event> &events);

    static Event arrival(const QByteArray &bytes) { return {Event::Arrival, bytes}; }
    static Event connectionChanged() { return {Event::ConnectionChanged, {}}; }
    static Event connectionLost() { return {Event::ConnectionLost, {}}; }
};

} // namespace zelvo::fuzz
