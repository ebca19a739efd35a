#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslKey>

class QSslSocket;

namespace zelvo {

// The TLS rules both ends of a lane follow.
//
// TLS 1.3 only, each end presenting its own self-signed certificate and
// asking for the other's.  Who the peer is is not decided by a chain to an
// authority but by its certificate itself: the client pins the server's by
// fingerprint (trust on first use), the server knows each client by its
// certificate.  So no authority is trusted at all (an empty CA list, no
// system roots loaded), every peer certificate fails the chain check as
// self-signed, and exactly that error is let through: TLS still proves that
// the peer holds the private key of the certificate it presents (its
// signature over the handshake), which is all that pinning needs.  Any
// other error (no certificate, expired, not valid yet, a chain, a broken
// signature) ends the handshake.
class LaneTls {
public:
    // The client gives a lane port that does not accept its connection
    // within ConnectTimeoutMs up: nothing there, or a firewall that drops
    // the attempt.  Once connected, the TLS handshake must be done within
    // HandshakeTimeoutMs of the connect (a busy machine can take seconds
    // over it, and falling back to the legacy wire loses the folders and
    // the encryption).  The server, whose slots are open to anyone, gives a
    // connection less: LaneServerUnit::FirstBytesLimitMs from its accept
    // to its hello.
    static constexpr int ConnectTimeoutMs = 2000;
    static constexpr int HandshakeTimeoutMs = 10000;

    // The lane's port beside a server's legacy port: the next one; 0 for
    // the last port, which has none after it.
    static constexpr quint16 portAfter(quint16 legacyPort) { return legacyPort == 65535 ? 0 : quint16(legacyPort + 1); }

    static QSslConfiguration configuration(const QSslCertificate &own, const QSslKey &key);

    // Whether the handshake may go on despite these errors: every one is
    // about the peer's own certificate (one certificate, no chain) and is
    // its being self-signed, or (client side: the name dialled is not in
    // the certificate, which pinning makes irrelevant) a host name
    // mismatch.
    static bool acceptable(const QList<QSslError> &errors, const QSslSocket &socket, bool hostNameMismatchAllowed);

    // After encrypted(): TLS 1.3 and a certificate from the peer.  Empty
    // when so, else why not.
    static QString checkEstablished(const QSslSocket &socket);
};

} // namespace zelvo
