#include "PairingCode.h"

#include <QtEndian>

#include "Sha256.h"

namespace zelvo {

QString PairingCode::of(const QSslCertificate &one, const QSslCertificate &other)
{
    QByteArray first = one.toDer();
    QByteArray second = other.toDer();
    if (second < first)
        std::swap(first, second);
    // DER is self-delimiting, so the two joined cannot be read another way.
    Sha256 hash;
    hash.add(first);
    hash.add(second);
    const quint64 number = qFromBigEndian<quint64>(hash.finish().constData());
    return QStringLiteral("%1").arg(number % 1000000, 6, 10, QLatin1Char('0'));
}

} // namespace zelvo
