#pragma once

#include <QObject>
#include <QSslCertificate>
#include <QString>

#include "LaneClientBinding.h"

namespace zelvo {

class LaneClientUnit;
class SessionBinding;
class TransferSession;

// The client's lane, for its window and its run without one alike: the
// installation's identity, the lane unit, and the binding that starts the
// lane together with each legacy connect (to the server's port + 1).  Off
// with --no-lane, or when the identity cannot be had (problem() says why);
// the legacy connection works as before then.
class ClientLane : public QObject {
    Q_OBJECT
public:
    ClientLane(TransferSession &session, SessionBinding &legacy, bool wanted, const QString &cutOffText,
               QObject *parent = nullptr);
    ~ClientLane() override;

    // Where the identity and the record of servers are kept.
    static QString folder();
    // Forgets the key recorded for the server at address (every port);
    // the number of records removed, -1 (with *error) when the record
    // cannot be written.
    static int forget(const QString &address, QString *error = nullptr);

    // Called with every legacy connect to address:legacyPort.
    // announcedLaneless: the server was picked from those found on the
    // network and announces no lane (see LaneClientBinding::start()).
    void start(const QString &address, quint16 legacyPort, bool announcedLaneless = false);
    void stop();

    bool isOn() const { return m_binding != nullptr; }
    QString problem() const { return m_problem; }
    LaneClientBinding::State state() const;
    // Whether sends wait for the lane's outcome now.
    bool holdsSends() const { return m_binding && m_binding->holdsSends(); }
    // The pairing code while the lane is up; empty otherwise.
    QString pairingCode() const;
    // Ends the lane, if one is up, the graceful way (see
    // LaneClientBinding::finish()); false without one.
    bool finish();

Q_SIGNALS:
    void laneUp(const QString &pairingCode);
    void laneDown(const QString &reason, bool knownServer);
    void identityChanged(const QByteArray &recorded, const QByteArray &presented);

private:
    QSslCertificate m_own;
    LaneClientUnit *m_unit = nullptr;
    LaneClientBinding *m_binding = nullptr;
    QString m_problem;
};

} // namespace zelvo
