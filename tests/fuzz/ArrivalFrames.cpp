#include "ArrivalFrames.h"

#include <algorithm>

namespace zelvo::fuzz {

namespace {
constexpr int MaxLengthBytes = 4;
}

QList<QByteArray> ArrivalFrames::split(const uint8_t *data, size_t size)
{
    QList<QByteArray> arrivals;
    size_t at = 0;
    while (at < size) {
        size_t length = 0;
        for (int i = 0; i < MaxLengthBytes && at < size; ++i) {
            const uint8_t byte = data[at++];
            length |= size_t(byte & 0x7f) << (7 * i);
            if (!(byte & 0x80))
                break;
        }
        length = std::min(length, size - at);
        arrivals.append(QByteArray(reinterpret_cast<const char *>(data + at), qsizetype(length)));
        at += length;
    }
    return arrivals;
}

QByteArray ArrivalFrames::join(const QList<QByteArray> &arrivals)
{
    QByteArray out;
    for (const QByteArray &arrival : arrivals) {
        size_t length = size_t(arrival.size());
        for (int i = 0; i < MaxLengthBytes; ++i) {
            const char low = char(length & 0x7f);
            length >>= 7;
            if (length == 0 || i + 1 == MaxLengthBytes) {
                out.append(low);
                break;
            }
            out.append(char(low | 0x80));
        }
        out.append(arrival);
    }
    return out;
}

} // namespace zelvo::fuzz
