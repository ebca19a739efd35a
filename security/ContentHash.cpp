#include "ContentHash.h"

#include <xxhash.h>

#include <cstdlib>

namespace zelvo {

namespace {

void check(XXH_errorcode result)
{
    // The streaming calls fail only on a null state; going on would hand
    // out a wrong digest.
    if (result != XXH_OK)
        std::abort();
}

} // namespace

ContentHash::ContentHash() : m_state(XXH3_createState())
{
    if (!m_state)
        std::abort();
    check(XXH3_128bits_reset(m_state));
}

ContentHash::~ContentHash()
{
    XXH3_freeState(m_state);
}

void ContentHash::add(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        check(XXH3_128bits_update(m_state, bytes.data(), size_t(bytes.size())));
}

QByteArray ContentHash::finish()
{
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(m_state));
    static_assert(sizeof(canonical.digest) == Bytes);
    check(XXH3_128bits_reset(m_state));
    return QByteArray(reinterpret_cast<const char *>(canonical.digest), Bytes);
}

QByteArray ContentHash::of(QByteArrayView bytes)
{
    ContentHash hash;
    hash.add(bytes);
    return hash.finish();
}

} // namespace zelvo
