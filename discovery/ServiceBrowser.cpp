/*
 * Finds the servers announced over Avahi and keeps m_current, the deduplicated list that servers()
 * returns, in step with what the daemon reports. The service browser reports each announcement,
 * per interface and protocol, to onBrowse. added keeps each one as a Sighting with its own
 * resolver; onResolve turns the resolver's answer into a DiscoveredServer, and resolved stores it.
 * Every change for a name passes through update: a resolution, a removal, or stopBrowsing clearing
 * everything. update asks best for the preferred sighting and emits found or lost by comparing it
 * with m_current. The connection's running and interrupted signals start and stop browsing.
 */
#include "ServiceBrowser.h"

#include <net/if.h>

#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include "AvahiConnection.h"
#include "ServiceType.h"

namespace zelvo::discovery {

namespace {

// Returns a null address when there is no address or the protocol is neither IPv4 nor IPv6;
// resolved treats a null address as unusable.
QHostAddress hostAddress(const AvahiAddress *address, int interface)
{
    if (!address)
        return {};
    if (address->proto == AVAHI_PROTO_INET) {
        // The address is in network byte order.
        const auto *bytes = reinterpret_cast<const quint8 *>(&address->data.ipv4.address);
        return QHostAddress(quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3]);
    }
    if (address->proto == AVAHI_PROTO_INET6) {
        QHostAddress result(address->data.ipv6.address);
        // A link-local address is only usable with its interface.
        char name[IF_NAMESIZE] = {};
        // The resolver's interface index becomes the scope, e.g. fe80::1%eth0. If the index has no
        // name, the address stays unscoped.
        if (result.isLinkLocal() && if_indextoname(unsigned(interface), name))
            result.setScopeId(QString::fromLocal8Bit(name));
        return result;
    }
    return {};
}

// Returns an empty string for a missing key, an entry that cannot be split, or a key without a
// value.
QString txtValue(AvahiStringList *txt, const char *key)
{
    AvahiStringList *const entry = avahi_string_list_find(txt, key);
    if (!entry)
        return {};
    char *name = nullptr;
    char *value = nullptr;
    size_t size = 0;
    if (avahi_string_list_get_pair(entry, &name, &value, &size) < 0)
        return {};
    // The size from get_pair bounds the conversion; both allocated parts are freed afterwards.
    const QString text = value ? QString::fromUtf8(value, qsizetype(size)) : QString();
    avahi_free(name);
    avahi_free(value);
    return text;
}

// Compares the five fields that onResolve fills; update uses it to decide whether a new resolution
// is news.
bool sameServer(const DiscoveredServer &a, const DiscoveredServer &b)
{
    return a.name == b.name && a.address == b.address && a.port == b.port && a.version == b.version
           && a.lanePort == b.lanePort;
}

} // namespace

ServiceBrowser::ServiceBrowser(QObject *parent)
    : QObject(parent)
    , m_connection(new AvahiConnection(this))
{
    connect(m_connection, &AvahiConnection::running, this, [this] {
        // Browsing starts before availabilityChanged(true), so a listener already sees a browser
        // running.
        startBrowsing();
        Q_EMIT availabilityChanged(true);
    });
    connect(m_connection, &AvahiConnection::interrupted, this, [this] {
        // stopBrowsing emits lost for each server before availabilityChanged(false) is sent.
        stopBrowsing();
        Q_EMIT availabilityChanged(false);
    });
    // When the connection is already up at construction, browsing starts here, and no
    // availabilityChanged is emitted.
    if (m_connection->isRunning())
        startBrowsing();
}

// The resolvers and the browser go before the client (freed with the
// connection); nobody hears of it.
ServiceBrowser::~ServiceBrowser()
{
    // Teardown frees the Avahi objects without calling update, so no lost signals are sent.
    for (Sighting &sighting : m_sightings) {
        if (sighting.resolver)
            avahi_service_resolver_free(sighting.resolver);
    }
    if (m_browser)
        avahi_service_browser_free(m_browser);
}

bool ServiceBrowser::isAvailable() const
{
    return m_connection->isRunning();
}

QList<DiscoveredServer> ServiceBrowser::servers() const
{
    return m_current;
}

const DiscoveredServer *ServiceBrowser::find(const QString &name) const
{
    // The first match in arrival order. The pointer points into m_current, so it is only valid
    // until that list next changes.
    for (const DiscoveredServer &server : m_current) {
        if (server.name.compare(name, Qt::CaseInsensitive) == 0)
            return &server;
    }
    return nullptr;
}

void ServiceBrowser::startBrowsing()
{
    // Returns if a browser already exists or there is no client.
    if (m_browser || !m_connection->client())
        return;
    // Browses all interfaces and both protocols, so one server may be reported several times; each
    // report becomes its own Sighting.
    m_browser = avahi_service_browser_new(m_connection->client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, ServiceType,
                                          nullptr, AvahiLookupFlags(0), &ServiceBrowser::onBrowse, this);
    if (!m_browser)
        qWarning("service discovery: cannot browse: %s", avahi_strerror(avahi_client_errno(m_connection->client())));
}

// The daemon went away: what it found is no longer known.
void ServiceBrowser::stopBrowsing()
{
    for (Sighting &sighting : m_sightings) {
        if (sighting.resolver)
            avahi_service_resolver_free(sighting.resolver);
    }
    // Sightings go first, so that best finds nothing for any name afterwards.
    m_sightings.clear();
    if (m_browser) {
        avahi_service_browser_free(m_browser);
        m_browser = nullptr;
    }
    // Iterates over a copy because update removes entries from m_current. With no sightings left,
    // each call emits lost.
    const QList<DiscoveredServer> gone = m_current;
    for (const DiscoveredServer &server : gone)
        update(server.name);
}

void ServiceBrowser::onBrowse(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol,
                              AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
                              AvahiLookupResultFlags, void *userdata)
{
    // Trampoline: userdata is the this pointer given to avahi_service_browser_new.
    auto *const self = static_cast<ServiceBrowser *>(userdata);
    switch (event) {
    case AVAHI_BROWSER_NEW:
        self->added(interface, protocol, QString::fromUtf8(name), type, domain);
        break;
    case AVAHI_BROWSER_REMOVE:
        self->removed(interface, protocol, QString::fromUtf8(name));
        break;
    // Failure and the end-of-listing events change nothing here.
    case AVAHI_BROWSER_FAILURE:
    case AVAHI_BROWSER_ALL_FOR_NOW:
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
        break;
    }
}

void ServiceBrowser::added(int interface, int protocol, const QString &name, const char *type, const char *domain)
{
    // A repeated NEW for a sighting already held, with the same interface, protocol and name, is
    // ignored, whether it is resolved or not.
    for (const Sighting &sighting : std::as_const(m_sightings)) {
        if (sighting.interface == interface && sighting.protocol == protocol && sighting.name == name)
            return;
    }
    Sighting sighting;
    sighting.interface = interface;
    sighting.protocol = protocol;
    sighting.name = name;
    // The address of the protocol the announcement came over.
    sighting.resolver = avahi_service_resolver_new(m_connection->client(), AvahiIfIndex(interface),
                                                   AvahiProtocol(protocol), name.toUtf8().constData(), type, domain,
                                                   AvahiProtocol(protocol), AvahiLookupFlags(0),
                                                   &ServiceBrowser::onResolve, this);
    // A sighting whose resolver could not be created is not kept, so a later NEW can try again.
    if (sighting.resolver)
        m_sightings.append(sighting);
}

void ServiceBrowser::removed(int interface, int protocol, const QString &name)
{
    // A REMOVE for an unknown sighting does nothing. After a match, update either picks another
    // sighting for the name or emits lost.
    for (qsizetype i = 0; i < m_sightings.size(); ++i) {
        Sighting &sighting = m_sightings[i];
        if (sighting.interface == interface && sighting.protocol == protocol && sighting.name == name) {
            if (sighting.resolver)
                avahi_service_resolver_free(sighting.resolver);
            m_sightings.removeAt(i);
            update(name);
            return;
        }
    }
}

void ServiceBrowser::onResolve(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol,
                               AvahiResolverEvent event, const char *name, const char *, const char *,
                               const char *, const AvahiAddress *address, uint16_t port, AvahiStringList *txt,
                               AvahiLookupResultFlags, void *userdata)
{
    auto *const self = static_cast<ServiceBrowser *>(userdata);
    // Any event other than FOUND frees the resolver and leaves m_current as it is.
    if (event != AVAHI_RESOLVER_FOUND) {
        self->resolveFailed(resolver);
        return;
    }
    DiscoveredServer server;
    server.name = QString::fromUtf8(name);
    server.address = hostAddress(address, interface);
    server.port = port;
    server.version = txtValue(txt, "version");
    // A missing, non-numeric or out-of-range value (e.g. "70000") gives 0, the same as having no
    // lane.
    server.lanePort = txtValue(txt, "lane").toUShort();
    self->resolved(resolver, server);
}

// A resolver is done once it has answered: it is let go then, and the
// browser's next NEW for the same announcement makes another.
void ServiceBrowser::resolved(AvahiServiceResolver *resolver, const DiscoveredServer &server)
{
    // Matched by resolver pointer; an answer from a resolver no longer held is ignored.
    for (Sighting &sighting : m_sightings) {
        if (sighting.resolver != resolver)
            continue;
        avahi_service_resolver_free(resolver);
        sighting.resolver = nullptr;
        // With a null address or port 0 the sighting stays unresolved and now has no resolver, so
        // best never picks it.
        if (server.address.isNull() || server.port == 0)
            return;
        sighting.resolved = true;
        sighting.server = server;
        update(sighting.name);
        return;
    }
}

// The sighting stays, neither resolved nor resolving, until a REMOVE or stopBrowsing takes it out.
void ServiceBrowser::resolveFailed(AvahiServiceResolver *resolver)
{
    for (Sighting &sighting : m_sightings) {
        if (sighting.resolver == resolver) {
            avahi_service_resolver_free(resolver);
            sighting.resolver = nullptr;
            return;
        }
    }
}

const ServiceBrowser::Sighting *ServiceBrowser::best(const QString &name) const
{
    // Among the resolved sightings with exactly this name (case-sensitive, unlike find), the first
    // IPv4 one wins; without one, the first resolved one wins. For example, IPv6 on one interface
    // followed by IPv4 on another gives the IPv4 one.
    const Sighting *chosen = nullptr;
    for (const Sighting &sighting : m_sightings) {
        if (sighting.name != name || !sighting.resolved)
            continue;
        if (!chosen || (sighting.server.address.protocol() == QAbstractSocket::IPv4Protocol
                        && chosen->server.address.protocol() != QAbstractSocket::IPv4Protocol))
            chosen = &sighting;
    }
    return chosen;
}

void ServiceBrowser::update(const QString &name)
{
    const Sighting *const now = best(name);
    // m_current holds at most one entry per name; the loop returns after the first match.
    for (qsizetype i = 0; i < m_current.size(); ++i) {
        if (m_current.at(i).name != name)
            continue;
        if (!now) {
            m_current.removeAt(i);
            Q_EMIT lost(name);
        } else if (!sameServer(m_current.at(i), now->server)) {
            // A changed server is replaced in place, so it keeps its position, and found is
            // emitted again.
            m_current[i] = now->server;
            Q_EMIT found(now->server);
        }
        return;
    }
    if (now) {
        // A name new to m_current goes to the end, which keeps servers() in arrival order.
        m_current.append(now->server);
        Q_EMIT found(now->server);
    }
}

} // namespace zelvo::discovery
