#pragma once

#include <QByteArray>
#include <QByteArrayView>

struct evp_md_ctx_st;

namespace zelvo {

// SHA-256 through OpenSSL's EVP interface, fed piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void add(QByteArrayView bytes);
    // The 32-byte digest of everything added; the hash starts afresh.
    QByteArray finish();

    static QByteArray of(QByteArrayView bytes);
    // Lowercase hex of the digest of bytes (a certificate's DER gives its
    // fingerprint).
    static QByteArray hexOf(QByteArrayView bytes);

private:
    evp_md_ctx_st *m_ctx;
};

} // namespace zelvo
