/*
 * Keeps one list pairing each bound connection with the link the session sees for it. add, remove
 * and arrive find an entry by connection pointer, so a connection never added or already removed
 * is ignored. The server constructor takes the unit's per-connection signals; the client
 * constructor maps its unit's signals onto the last bound entry.
 */
#include "SessionBinding.h"

#include "Connection.h"
#include "TcpClientUnit.h"
#include "TcpServerUnit.h"
#include "TransferLink.h"

namespace zelvo {

SessionBinding::SessionBinding(TransferSession &session, TcpServerUnit &unit, QString cutOffText, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_cutOffText(std::move(cutOffText))
{
    connect(&unit, &TcpServerUnit::connectionEntered, this, &SessionBinding::add);
    connect(&unit, &TcpServerUnit::connectionLeft, this, &SessionBinding::remove);
    connect(&unit, &TcpServerUnit::connectionArrived, this, &SessionBinding::arrive);
}

SessionBinding::SessionBinding(TransferSession &session, TcpClientUnit &unit, QString cutOffText, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_cutOffText(std::move(cutOffText))
{
    // The unit has one connection at a time, and has let go of it by the
    // time it reports the close: the bound one is the one that closed.
    connect(&unit, &TcpClientUnit::connected, this, [this, &unit] { add(unit.connection()); });
    connect(&unit, &TcpClientUnit::connectionClosed, this, [this] {
        if (!m_bound.isEmpty())
            remove(m_bound.constLast().connection);
    });
    connect(&unit, &TcpClientUnit::dataArrived, this, [this](const QByteArray &arrival) {
        if (!m_bound.isEmpty())
            arrive(m_bound.constLast().connection, arrival);
    });
}

SessionBinding::~SessionBinding() = default;

void SessionBinding::removeAll()
{
    // Each remove takes the first entry and emits leaving and left for it, oldest first.
    while (!m_bound.isEmpty())
        remove(m_bound.constFirst().connection);
}

void SessionBinding::add(Connection *connection)
{
    // A null or already bound connection changes nothing: no signals, no second entry.
    if (!connection || indexOf(connection) >= 0)
        return;
    Q_EMIT entering(connection);
    // Without setLinkFor the connection itself is the link.
    TransferLink *const link = m_linkFor ? m_linkFor(connection) : connection;
    m_bound.append({connection, link});
    // The resume setting is read per connection, so a change applies from the next one.
    m_session.addConnection(link, m_resume, connection->peerAddress(), connection->peerPort());
    Q_EMIT entered(connection);
}

void SessionBinding::remove(Connection *connection)
{
    if (indexOf(connection) < 0)
        return;
    Q_EMIT leaving(connection);
    // The handlers may have given it up already.
    const qsizetype index = indexOf(connection);
    if (index < 0)
        return;
    TransferLink *const link = m_bound.takeAt(index).link;
    m_session.removeConnection(link, m_cutOffText);
    Q_EMIT left(connection);
}

void SessionBinding::arrive(Connection *connection, const QByteArray &arrival)
{
    const qsizetype index = indexOf(connection);
    // Arrivals from an unbound connection are dropped.
    if (index >= 0)
        m_session.handleArrival(m_bound.at(index).link, arrival);
}

qsizetype SessionBinding::indexOf(Connection *connection) const
{
    for (qsizetype i = 0; i < m_bound.size(); ++i) {
        if (m_bound.at(i).connection == connection)
            return i;
    }
    return -1;
}

} // namespace zelvo
