/*
 * Publishes this server through the Avahi daemon and keeps the publication in step with the daemon
 * coming and going. The connection's running signal leads to registerService, which does nothing
 * until start() has been called. The interrupted signal leads to dropGroup. registerService builds
 * the TXT list, adds the service to one entry group and commits it; the group is created once and
 * reset on each re-registration. The group's state callback reports the outcome through
 * setAnnouncedName, which turns changes of m_announcedName into announced or withdrawn. A name
 * collision moves m_name to Avahi's alternative name before the next try.
 */
#include "ServiceAnnouncer.h"

#include <QNetworkInterface>
#include <QSysInfo>

#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include "AvahiConnection.h"
#include "ServiceType.h"

namespace zelvo::discovery {

namespace {

// DNS-SD instance names are at most 63 bytes of UTF-8.
QByteArray instanceLabel(const QString &name)
{
    // A name that already fits is returned after a single conversion.
    QByteArray label = name.toUtf8();
    if (label.size() <= 63)
        return label;
    QString shorter = name;
    // Characters are dropped from the end one at a time and the UTF-8 length is measured again,
    // because one character can take several bytes: a 70-byte ASCII name loses 7 characters.
    while (shorter.toUtf8().size() > 63)
        shorter.chop(1);
    return shorter.toUtf8();
}

// interfaceIndex(): the listen address belongs to no interface here.
constexpr int NoInterface = -2;

} // namespace

// The AvahiConnection is a child of this object, so QObject deletes it only after the destructor
// body has freed the group.
ServiceAnnouncer::ServiceAnnouncer(quint16 port, const QHostAddress &listenAddress, const QString &version,
                                   QObject *parent)
    : QObject(parent)
    , m_connection(new AvahiConnection(this))
    , m_port(port)
    , m_listenAddress(listenAddress)
    , m_name(QSysInfo::machineHostName())
    , m_version(version)
{
    // machineHostName() can be empty; the fixed fallback keeps the instance label from being
    // empty.
    if (m_name.isEmpty())
        m_name = QStringLiteral("transfer-server");
    // An early running signal is harmless: registerService returns until start() has set
    // m_started.
    connect(m_connection, &AvahiConnection::running, this, &ServiceAnnouncer::registerService);
    connect(m_connection, &AvahiConnection::interrupted, this, &ServiceAnnouncer::dropGroup);
}

ServiceAnnouncer::~ServiceAnnouncer()
{
    // The group goes before the client (freed with the connection).
    if (m_group)
        avahi_entry_group_free(m_group);
}

// Only m_name changes; a name that is blank after trimming is ignored. The next registerService
// call (a start, collision, lane change or daemon return) uses the new name.
void ServiceAnnouncer::setInstanceName(const QString &name)
{
    if (!name.trimmed().isEmpty())
        m_name = name.trimmed();
}

void ServiceAnnouncer::setLanePort(quint16 port)
{
    // An unchanged port causes no re-registration.
    if (port == m_lanePort)
        return;
    m_lanePort = port;
    // The TXT record changes with it.
    if (m_group)
        registerService();
}

void ServiceAnnouncer::start()
{
    // The flag is set first, so a daemon that only comes up later still registers the service
    // through the running signal.
    m_started = true;
    if (m_connection->isRunning())
        registerService();
}

// Trampoline for Avahi's C callback: userdata is the this pointer given to avahi_entry_group_new.
void ServiceAnnouncer::onGroupStateChanged(AvahiEntryGroup *group, AvahiEntryGroupState state, void *userdata)
{
    static_cast<ServiceAnnouncer *>(userdata)->groupStateChanged(group, state);
}

void ServiceAnnouncer::groupStateChanged(AvahiEntryGroup *group, AvahiEntryGroupState state)
{
    // The callback may come from inside avahi_entry_group_new(), before
    // m_group is set.
    if (m_group && group != m_group)
        return;
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        // setAnnouncedName emits only when the name differs from the one last reported.
        setAnnouncedName(m_name);
        break;
    case AVAHI_ENTRY_GROUP_COLLISION:
        // Another service on the network has the name: the next free
        // alternative is taken, registered once control is back here.
        takeAlternativeName();
        // Emits withdrawn only if a name was announced before.
        setAnnouncedName(QString());
        // Queued because this runs inside Avahi's callback for m_group, and registerService resets
        // that same group.
        QMetaObject::invokeMethod(this, &ServiceAnnouncer::registerService, Qt::QueuedConnection);
        break;
    case AVAHI_ENTRY_GROUP_FAILURE:
        // The group stays allocated; announcedName() becomes empty.
        setAnnouncedName(QString());
        break;
    case AVAHI_ENTRY_GROUP_UNCOMMITED:
    case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
}

void ServiceAnnouncer::takeAlternativeName()
{
    // Avahi derives the next candidate from the current label, e.g. "host" gives "host #2" and
    // "host #2" gives "host #3". The string is allocated by Avahi, which is why avahi_free
    // releases it.
    char *const alternative = avahi_alternative_service_name(instanceLabel(m_name).constData());
    // A null result leaves m_name as it was.
    if (alternative) {
        m_name = QString::fromUtf8(alternative);
        avahi_free(alternative);
    }
}

// (Re)registers the service in a group of its own.  A port or listen
// address the daemon cannot announce leaves nothing registered.
void ServiceAnnouncer::registerService()
{
    // start() must have been called, the daemon must be running and a client must exist. Otherwise
    // a later running signal calls this again.
    if (!m_started || !m_connection->isRunning() || !m_connection->client())
        return;
    const int interface = interfaceIndex();
    // The listen address is on no local interface, so nothing is published and nothing is
    // reported.
    if (interface == NoInterface)
        return;
    if (!m_group) {
        // Passing this as userdata is what lets onGroupStateChanged reach the object. dropGroup
        // nulls m_group, so after an interruption a new group is made for the new client.
        m_group = avahi_entry_group_new(m_connection->client(), &ServiceAnnouncer::onGroupStateChanged, this);
        if (!m_group)
            return;
    } else {
        // Reset removes the previous entries, so the service is added again with the current name,
        // port and TXT.
        avahi_entry_group_reset(m_group);
    }

    // A null list is an empty TXT record, used when there is neither a version nor a lane port.
    AvahiStringList *txt = nullptr;
    if (!m_version.isEmpty())
        txt = avahi_string_list_add_pair(txt, "version", m_version.toUtf8().constData());
    if (m_lanePort != 0)
        txt = avahi_string_list_add_pair(txt, "lane", QByteArray::number(m_lanePort).constData());

    // A name taken by another service of this host fails at once: the
    // alternatives are tried until one is free.
    int result = AVAHI_ERR_COLLISION;
    // Up to 20 names, e.g. "host", "host #2" … "host #20". Each immediate collision moves m_name
    // on before the next attempt.
    for (int tries = 0; tries < 20 && result == AVAHI_ERR_COLLISION; ++tries) {
        result = avahi_entry_group_add_service_strlst(m_group, AvahiIfIndex(interface), AvahiProtocol(protocol()),
                                                      AvahiPublishFlags(0), instanceLabel(m_name).constData(),
                                                      ServiceType, nullptr, nullptr, m_port, txt);
        if (result == AVAHI_ERR_COLLISION)
            takeAlternativeName();
    }
    // Freed after the add attempts, whatever their outcome.
    avahi_string_list_free(txt);
    // Commit only after a successful add; the result of publishing arrives later through
    // groupStateChanged.
    if (result >= 0)
        result = avahi_entry_group_commit(m_group);
    // Failure is only logged; announcedName() is not changed here.
    if (result < 0)
        qWarning("service discovery: cannot announce the server: %s", avahi_strerror(result));
}

void ServiceAnnouncer::dropGroup()
{
    if (m_group) {
        // The pointer is nulled so that registerService creates a new group next time, instead of
        // resetting a freed one.
        avahi_entry_group_free(m_group);
        m_group = nullptr;
    }
    setAnnouncedName(QString());
}

int ServiceAnnouncer::interfaceIndex() const
{
    // A null or wildcard address announces on every interface.
    if (m_listenAddress.isNull() || m_listenAddress == QHostAddress::Any || m_listenAddress == QHostAddress::AnyIPv4
        || m_listenAddress == QHostAddress::AnyIPv6)
        return AVAHI_IF_UNSPEC;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip().isEqual(m_listenAddress, QHostAddress::TolerantConversion))
                return interface.index();
        }
    }
    return NoInterface;
}

int ServiceAnnouncer::protocol() const
{
    // A wildcard announcement covers both protocols; otherwise the family of the listen address
    // picks one.
    if (interfaceIndex() == AVAHI_IF_UNSPEC)
        return AVAHI_PROTO_UNSPEC;
    return m_listenAddress.protocol() == QAbstractSocket::IPv6Protocol ? AVAHI_PROTO_INET6 : AVAHI_PROTO_INET;
}

void ServiceAnnouncer::setAnnouncedName(const QString &name)
{
    if (name == m_announcedName)
        return;
    // A collision passes through empty, so a rename from "host" to "host #2" emits withdrawn and
    // then announced.
    const bool wasAnnounced = !m_announcedName.isEmpty();
    m_announcedName = name;
    if (!name.isEmpty())
        Q_EMIT announced(name);
    else if (wasAnnounced)
        Q_EMIT withdrawn();
}

} // namespace zelvo::discovery
