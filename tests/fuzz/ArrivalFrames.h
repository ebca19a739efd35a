#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

namespace zelvo::fuzz {

// Cuts a fuzz input into what the receiving side is fed, and joins such
// events into an input (for the seed corpus).
//
// There are Slots connection slots; slot 0 holds an open connection from
// the start and is the current one.  Each event starts with a number
// written low seven bits first, the high bit set on every byte but the
// last, at most four bytes:
//   2n        an arrival of the n bytes that follow (fewer when the input
//             ends first, so every input cuts into something) on the
//             current slot;
//   1         a new connection in the lowest free slot, which becomes the
//             current one (nothing when every slot is taken);
//   3         the current slot's connection closes; the slot stays current,
//             so what arrives next goes to a connection that is gone;
//   2k+1, k≥2 slot (k - 2) mod Slots becomes the current one, open or not.
class ArrivalFrames {
public:
    static constexpr int Slots = 8;

    struct Event {
        enum Kind { Arrival, Open, Close, Select };
        Kind kind = Arrival;
        QByteArray bytes; // Arrival: the arrival's bytes
        int slot = 0;     // Select: the slot
    };

    static QList<Event> split(const uint8_t *data, size_t size);
    // Arrivals must be shorter than 2^27 bytes.
    static QByteArray join(const QList<Event> &events);

    static Event arrival(const QByteArray &bytes) { return {Event::Arrival, bytes, 0}; }
    static Event open() { return {Event::Open, {}, 0}; }
    static Event close() { return {Event::Close, {}, 0}; }
    static Event select(int slot) { return {Event::Select, {}, slot}; }
};

} // namespace zelvo::fuzz
