#include "Sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace zelvo {

namespace {

void check(int ok)
{
    // EVP fails here only when memory runs out or the library is broken;
    // going on would hand out a wrong digest.
    if (ok != 1)
        std::abort();
}

} // namespace

Sha256::Sha256() : m_ctx(EVP_MD_CTX_new())
{
    if (!m_ctx)
        std::abort();
    check(EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr));
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_ctx);
}

void Sha256::add(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        check(EVP_DigestUpdate(m_ctx, bytes.data(), size_t(bytes.size())));
}

QByteArray Sha256::finish()
{
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    check(EVP_DigestFinal_ex(m_ctx, reinterpret_cast<unsigned char *>(digest.data()), &length));
    digest.truncate(length);
    check(EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr));
    return digest;
}

QByteArray Sha256::of(QByteArrayView bytes)
{
    Sha256 hash;
    hash.add(bytes);
    return hash.finish();
}

QByteArray Sha256::hexOf(QByteArrayView bytes)
{
    return of(bytes).toHex();
}

} // namespace zelvo
