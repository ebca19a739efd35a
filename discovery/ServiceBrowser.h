#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <avahi-client/lookup.h>

#include "DiscoveredServer.h"

namespace zelvo::discovery {

class AvahiConnection;

// Looks for the servers announced on the local network (ServiceType)
// through the Avahi daemon and resolves each to an address and port.  A
// server announced on several interfaces or protocols counts once, under
// its instance name, with an IPv4 address where it has one.  Without a
// daemon nothing is found; browsing starts when one comes, and the servers
// found count as lost when it goes.
class ServiceBrowser : public QObject {
    Q_OBJECT
public:
    explicit ServiceBrowser(QObject *parent = nullptr);
    ~ServiceBrowser() override;

    // Whether a daemon answers: false means nothing can be found now.
    bool isAvailable() const;
    // The servers found, in the order they came.
    QList<DiscoveredServer> servers() const;
    // The server announced under name (compared without regard to case);
    // nullptr when none is.
    const DiscoveredServer *find(const QString &name) const;

Q_SIGNALS:
    void found(const zelvo::discovery::DiscoveredServer &server);
    void lost(const QString &name);
    void availabilityChanged(bool available);

private:
    // One announcement: a name on one interface and protocol.
    struct Sighting {
        int interface = 0;
        int protocol = 0;
        QString name;
        AvahiServiceResolver *resolver = nullptr; // until resolved
        bool resolved = false;
        DiscoveredServer server;
    };

    static void onBrowse(AvahiServiceBrowser *browser, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
                         AvahiLookupResultFlags flags, void *userdata);
    static void onResolve(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiResolverEvent event, const char *name, const char *type, const char *domain,
                          const char *host, const AvahiAddress *address, uint16_t port, AvahiStringList *txt,
                          AvahiLookupResultFlags flags, void *userdata);
    void startBrowsing();
    void stopBrowsing();
    void added(int interface, int protocol, const QString &name, const char *type, const char *domain);
    void removed(int interface, int protocol, const QString &name);
    void resolved(AvahiServiceResolver *resolver, const DiscoveredServer &server);
    void resolveFailed(AvahiServiceResolver *resolver);
    // The sighting that stands for name: a resolved IPv4 one first.
    const Sighting *best(const QString &name) const;
    // Emits found or lost for name when what stands for it changed.
    void update(const QString &name);

    AvahiConnection *m_connection;
    AvahiServiceBrowser *m_browser = nullptr;
    QList<Sighting> m_sightings;
    QList<DiscoveredServer> m_current; // what servers() gives
};

} // namespace zelvo::discovery
