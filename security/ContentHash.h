#pragma once

#include <QByteArray>
#include <QByteArrayView>

struct XXH3_state_s;

namespace zelvo {

// XXH3-128 of a file's content through libxxhash, fed piece by piece.  Not
// a cryptographic hash: it catches our own faults (a read or write gone
// wrong, held bytes that are not the file's start) on the lane, whose TLS
// already guards every byte against tampering.
class ContentHash {
public:
    static constexpr int Bytes = 16;

    ContentHash();
    ~ContentHash();
    ContentHash(const ContentHash &) = delete;
    ContentHash &operator=(const ContentHash &) = delete;

    void add(QByteArrayView bytes);
    // The 16-byte digest of everything added, in xxHash's canonical
    // (big-endian) byte order; the hash starts afresh.
    QByteArray finish();

    static QByteArray of(QByteArrayView bytes);

private:
    XXH3_state_s *m_state;
};

} // namespace zelvo
