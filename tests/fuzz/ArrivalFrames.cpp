/*
 * Reads fuzz input as a stream of events and writes event lists back in the same layout. Each
 * event starts with a little-endian base-128 number of at most four bytes. An odd number is a
 * control code and an even number is twice an arrival's length. Reader::next advances a cursor
 * through the input, and join emits the exact numbers that next decodes.
 */
#include "ArrivalFrames.h"

#include <algorithm>
#include <cstring>

namespace zelvo::fuzz {

namespace {

constexpr int MaxNumberBytes = 4;

void appendNumber(QByteArray &out, size_t value)
{
    for (int i = 0; i < MaxNumberBytes; ++i) {
        const char low = char(value & 0x7f);
        value >>= 7;
        // The fourth byte is written without its continuation bit, so bits above 28 are dropped.
        // For example, 300 becomes 0xAC then 0x02.
        if (value == 0 || i + 1 == MaxNumberBytes) {
            out.append(low);
            return;
        }
        out.append(char(low | 0x80));
    }
}

} // namespace

bool ArrivalFrames::Reader::next(Event &event)
{
    if (m_at >= m_size)
        return false;
    size_t number = 0;
    // Stops at four bytes or at the input's end, whichever comes first.
    for (int i = 0; i < MaxNumberBytes && m_at < m_size; ++i) {
        const uint8_t byte = m_data[m_at++];
        number |= size_t(byte & 0x7f) << (7 * i);
        if (!(byte & 0x80))
            break;
    }
    if (number & 1) {
        const size_t code = number >> 1;
        // For example, number 7 gives code 3, which selects slot 1.
        event = code == 0 ? open() : code == 1 ? close() : select(int((code - 2) % Slots));
        return true;
    }
    // Clamped to what remains, so a cut-off input still yields a shorter arrival.
    const size_t length = std::min(number >> 1, m_size - m_at);
    event.kind = Event::Arrival;
    // Keeps the event's buffer from the last arrival when nobody else holds it.
    event.bytes.resize(qsizetype(length));
    if (length > 0)
        std::memcpy(event.bytes.data(), m_data + m_at, length);
    event.slot = 0;
    m_at += length;
    return true;
}

QByteArray ArrivalFrames::join(const QList<Event> &events)
{
    QByteArray out;
    for (const Event &event : events) {
        switch (event.kind) {
        case Event::Arrival:
            appendNumber(out, size_t(event.bytes.size()) << 1);
            out.append(event.bytes);
            break;
        case Event::Open:
            appendNumber(out, 1);
            break;
        case Event::Close:
            appendNumber(out, 3);
            break;
        case Event::Select:
            // Slot 1 gives (1+2)*2+1 = 7, which next reads back as slot 1.
            appendNumber(out, (size_t(event.slot % Slots) + 2) * 2 + 1);
            break;
        }
    }
    return out;
}

} // namespace zelvo::fuzz
