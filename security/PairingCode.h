#pragma once

#include <QSslCertificate>
#include <QString>

namespace zelvo {

// The 6-digit code both ends of a lane show so that two people can compare
// them: SHA-256 over the two certificates' DER, the smaller (bytewise)
// first so that both sides hash the same bytes; the first 8 bytes of the
// digest as a big-endian number, modulo 10^6, with leading zeros.
class PairingCode {
public:
    static QString of(const QSslCertificate &one, const QSslCertificate &other);
};

} // namespace zelvo
