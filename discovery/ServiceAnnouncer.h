#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <avahi-client/publish.h>

namespace zelvo::discovery {

class AvahiConnection;

// Announces a server on the local network as a DNS-SD service of
// ServiceType through the Avahi daemon: the computer's host name as the
// instance name, the port it listens on, and TXT entries (version=..., and
// lane=PORT once set).  A listen address other than "any" limits the
// announcement to that address's interface and protocol.  A name taken by
// another server becomes Avahi's alternative name ("name #2").  No daemon,
// or one that goes away: nothing is announced and nothing fails; the
// service is registered again when the daemon is back.
class ServiceAnnouncer : public QObject {
    Q_OBJECT
public:
    // version goes into the TXT record (empty: none).
    ServiceAnnouncer(quint16 port, const QHostAddress &listenAddress, const QString &version,
                     QObject *parent = nullptr);
    ~ServiceAnnouncer() override;

    // The instance name asked for; the computer's host name unless set.
    // Taken at the next registration.
    void setInstanceName(const QString &name);
    // The encrypted lane's port; 0: none (no lane entry).
    void setLanePort(quint16 port);

    // Starts announcing, now or once the daemon answers.
    void start();

    // The name the service is registered under; empty while it is not.
    QString announcedName() const { return m_announcedName; }

Q_SIGNALS:
    // The service is registered under name (after a start, a collision or
    // the daemon's return).
    void announced(const QString &name);
    // The service is no longer registered (the daemon went away).
    void withdrawn();

private:
    static void onGroupStateChanged(AvahiEntryGroup *group, AvahiEntryGroupState state, void *userdata);
    void groupStateChanged(AvahiEntryGroup *group, AvahiEntryGroupState state);
    void registerService();
    void dropGroup();
    void takeAlternativeName();
    // The interface the listen address limits the announcement to;
    // AVAHI_IF_UNSPEC (every one) without one.
    int interfaceIndex() const;
    int protocol() const;
    void setAnnouncedName(const QString &name);

    AvahiConnection *m_connection;
    quint16 m_port;
    QHostAddress m_listenAddress;
    QString m_name;
    QString m_version;
    quint16 m_lanePort = 0;
    bool m_started = false;
    AvahiEntryGroup *m_group = nullptr;
    QString m_announcedName;
};

} // namespace zelvo::discovery
