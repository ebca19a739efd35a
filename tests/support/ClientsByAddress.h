#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "Connection.h"
#include "TcpServerUnit.h"

namespace zelvo::test {

// A server unit's clients named by their address text ("127.0.0.1:port",
// "[::1]:port"), the way tests see them from the outside: the unit's
// connection events again with the client's address, and look-ups and
// sends by address.  Its list starts with the connections the unit holds
// when it is made and then follows the unit's enter and leave events, so a
// connection whose socket closed is a client until the unit has handled
// its leave.  A unit gone before it answers as one without clients.
class ClientsByAddress : public QObject {
    Q_OBJECT
public:
    explicit ClientsByAddress(TcpServerUnit &unit, QObject *parent = nullptr) : QObject(parent), m_unit(&unit)
    {
        const QList<Connection *> held = unit.findChildren<Connection *>(Qt::FindDirectChildrenOnly);
        for (Connection *connection : held)
            m_connections.append(connection);
        connect(&unit, &TcpServerUnit::connectionEntered, this, [this](Connection *connection) {
            m_connections.append(connection);
            Q_EMIT entered(connection->addressText());
        });
        connect(&unit, &TcpServerUnit::connectionLeft, this, [this](Connection *connection) {
            m_connections.removeOne(connection);
            Q_EMIT left(connection->addressText());
        });
        connect(&unit, &TcpServerUnit::connectionArrived, this,
                [this](Connection *connection, const QByteArray &arrival) {
                    Q_EMIT arrived(arrival, connection->addressText());
                });
    }

    // The one kept with the unit (made with it, so that it has seen every
    // client), made now if there is none yet.
    static ClientsByAddress &of(TcpServerUnit &unit)
    {
        auto *clients = unit.findChild<ClientsByAddress *>(QString(), Qt::FindDirectChildrenOnly);
        return clients ? *clients : *new ClientsByAddress(unit, &unit);
    }

    // The connected clients in the order they entered.
    QList<Connection *> connections() const
    {
        QList<Connection *> open;
        if (!m_unit)
            return open;
        for (const QPointer<Connection> &connection : m_connections) {
            if (connection)
                open.append(connection.data());
        }
        return open;
    }

    // Address texts of the connected clients in the order they entered.
    QStringList addresses() const
    {
        QStringList texts;
        for (const Connection *connection : connections())
            texts.append(connection->addressText());
        return texts;
    }

    // The client with that address text; nullptr when none.  From the
    // newest entry, so a live connection wins over one whose leave is not
    // handled yet.
    Connection *connectionFor(const QString &address) const
    {
        const QList<Connection *> all = connections();
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if ((*it)->addressText() == address)
                return *it;
        }
        return nullptr;
    }

    // Sends to the named client; false when no current client has that
    // address.
    bool send(const QString &address, const QByteArray &bytes) const
    {
        Connection *const connection = connectionFor(address);
        return connection && connection->send(bytes);
    }
    qint64 bytesPending(const QString &address) const
    {
        const Connection *const connection = connectionFor(address);
        return connection ? connection->bytesPending() : 0;
    }
    qint64 kernelPending(const QString &address) const
    {
        const Connection *const connection = connectionFor(address);
        return connection ? connection->kernelPending() : 0;
    }

Q_SIGNALS:
    void entered(const QString &address);
    void left(const QString &address);
    void arrived(const QByteArray &arrival, const QString &address);

private:
    QPointer<TcpServerUnit> m_unit;
    QList<QPointer<Connection>> m_connections; // in the order they entered
};

} // namespace zelvo::test
