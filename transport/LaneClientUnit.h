#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include "PeerTrustStore.h"

class QSslSocket;
class QTimer;

namespace zelvo {

class Connection;

// The client's lane unit: connects to the server's lane port and runs the
// TLS handshake under the rules of LaneTls, the connect within
// LaneTls::ConnectTimeoutMs and the handshake within
// LaneTls::HandshakeTimeoutMs after it.  The server's certificate is judged by trust
// on first use (PeerTrustStore, under the address and port dialled): the
// first one seen is recorded once the handshake is complete (also in place
// of a record that the server had no lane), a later
// different one ends the handshake before anything is sent, and so does a
// record that cannot be read.  The outcome is one of established(),
// failed(), identityChanged() and recordDamaged().
class LaneClientUnit : public QObject {
    Q_OBJECT
public:
    LaneClientUnit(const QSslCertificate &own, const QSslKey &key, const QString &trustFolder,
                   QObject *parent = nullptr);
    ~LaneClientUnit() override; // closes the lane or attempt without any signal

    // Closes any earlier lane or attempt first (no signal for it).
    void connectToServer(const QString &address, quint16 port);
    // Closes the lane or stops the attempt, without any signal.
    void disconnectFromServer();

    // The lane from established() until it is closed.
    Connection *lane() const;
    QSslCertificate serverCertificate() const { return m_serverCertificate; }
    // Why the last attempt failed.
    QString failureText() const { return m_failure; }

Q_SIGNALS:
    void established(zelvo::Connection *lane, const QSslCertificate &serverCertificate);
    // No lane: refused, no TLS answer in time, not a lane server, a failed
    // handshake.
    void failed(const QString &reason);
    // The server presents another certificate than the one recorded for
    // it; nothing was sent to it.  Fingerprints in lowercase hex.
    void identityChanged(const QByteArray &recorded, const QByteArray &presented);
    // The record of servers cannot be read or is damaged (error names the
    // file): no server can be judged, and nothing was sent.
    void recordDamaged(const QString &error);

private:
    void onSslErrors(const QList<QSslError> &errors);
    void onEncrypted();
    // Compares the server's certificate with the record; false (and the
    // attempt ended with identityChanged or recordDamaged) when it differs
    // or the record cannot be read.
    bool trusted();
    void fail(const QString &reason);
    void stopAttempt();

    QSslConfiguration m_config;
    PeerTrustStore m_trust;
    QSslSocket *m_socket = nullptr; // while connecting
    QTimer *m_limit = nullptr;
    QPointer<Connection> m_lane;
    QString m_serverKey;
    QSslCertificate m_serverCertificate;
    QString m_failure;
};

} // namespace zelvo
