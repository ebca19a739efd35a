#include "ArrivalFrames.h"

#include <algorithm>

namespace zelvo::fuzz {

namespace {

constexpr int MaxNumberBytes = 4;

void appendNumber(QByteArray &out, size_t value)
{
    for (int i = 0; i < MaxNumberBytes; ++i) {
        const char low = char(value & 0x7f);
        value >>= 7;
        if (value == 0 || i + 1 == MaxNumberBytes) {
            out.append(low);
            return;
        }
        out.append(char(low | 0x80));
    }
}

} // namespace

QList<ArrivalFrames::Event> ArrivalFrames::split(const uint8_t *data, size_t size)
{
    QList<Event> events;
    size_t at = 0;
    while (at < size) {
        size_t number = 0;
        for (int i = 0; i < MaxNumberBytes && at < size; ++i) {
            const uint8_t byte = data[at++];
            number |= size_t(byte & 0x7f) << (7 * i);
            if (!(byte & 0x80))
                break;
        }
        if (number & 1) {
            const size_t code = number >> 1;
            events.append(code == 0 ? open() : code == 1 ? close() : select(int((code - 2) % Slots)));
            continue;
        }
        const size_t length = std::min(number >> 1, size - at);
        events.append(arrival(QByteArray(reinterpret_cast<const char *>(data + at), qsizetype(length))));
        at += length;
    }
    return events;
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
            appendNumber(out, (size_t(event.slot % Slots) + 2) * 2 + 1);
            break;
        }
    }
    return out;
}

} // namespace zelvo::fuzz
