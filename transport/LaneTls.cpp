/*
 * Builds the lane TLS configuration both ends share, and the two checks each end applies: which
 * handshake errors may be ignored and whether a finished session meets the rules.
 */
#include "LaneTls.h"

#include <QSslSocket>

namespace zelvo {

QSslConfiguration LaneTls::configuration(const QSslCertificate &own, const QSslKey &key)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_3OrLater);
    config.setLocalCertificate(own);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Depth 1 checks only the peer's own certificate.
    config.setPeerVerifyDepth(1);
    // No authority is trusted, and none is loaded later on demand.
    config.setCaCertificates({});
    return config;
}

bool LaneTls::acceptable(const QList<QSslError> &errors, const QSslSocket &socket, bool hostNameMismatchAllowed)
{
    const QSslCertificate peer = socket.peerCertificate();
    // An empty error list gives false: there is nothing to ignore.
    if (peer.isNull() || socket.peerCertificateChain().size() != 1 || errors.isEmpty())
        return false;
    for (const QSslError &error : errors) {
        const bool allowed = error.error() == QSslError::SelfSignedCertificate
            || (hostNameMismatchAllowed && error.error() == QSslError::HostNameMismatch);
        if (!allowed || error.certificate() != peer)
            return false;
    }
    return true;
}

QString LaneTls::checkEstablished(const QSslSocket &socket)
{
    // Checked again after the handshake, on the session actually negotiated.
    if (socket.sessionProtocol() != QSsl::TlsV1_3)
        return QStringLiteral("the session is not TLS 1.3");
    if (socket.peerCertificate().isNull())
        return QStringLiteral("the peer presented no certificate");
    return {};
}

} // namespace zelvo
