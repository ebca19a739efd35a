#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

namespace zelvo::fuzz {

// Reads a fuzz input as what the receiving side is fed, and joins such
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

    // Reads an input's events one at a time, without holding them all.
    class Reader {
    public:
        Reader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
        // The next event into event; false at the input's end.
        bool next(Event &event);

    private:
        const uint8_t *m_data;
        size_t m_size;
        size_t m_at = 0;
    };

    // Arrivals must be shorter than 2^27 bytes.
    static QByteArray join(const QList<Event> &events);

    static Event arrival(const QByteArray &bytes) { return {Event::Arrival, bytes, 0}; }
    static Event open() { return {Event::Open, {}, 0}; }
    static Event close() { return {Event::Close, {}, 0}; }
    static Event select(int slot) { return {Event::Select, {}, slot}; }
};

} // namespace zelvo::fuzz
