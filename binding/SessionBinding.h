#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "Connection.h"
#include "TransferSession.h"

namespace zelvo {

class TcpClientUnit;
class TcpServerUnit;
class TransferLink;

// Wires a TCP unit's connections to a transfer session: a connection that
// comes up is added to the session (it becomes the destination), its
// arrivals are handed in as its own, and once it closes it is removed,
// a file still coming on it given up with the cut-off text.  The server
// unit's every client is bound so; the client unit's one connection at a
// time.
//
// Around each change it signals, so a front end can say what happens in
// the right order: entering() before the session takes a connection,
// entered() after; leaving() before the session gives it up, left() after.
// The session must outlive the binding.
class SessionBinding : public QObject {
    Q_OBJECT
public:
    // How the session sees a connection: by default the connection itself.
    using LinkFor = std::function<TransferLink *(Connection *)>;

    SessionBinding(TransferSession &session, TcpServerUnit &unit, QString cutOffText, QObject *parent = nullptr);
    SessionBinding(TransferSession &session, TcpClientUnit &unit, QString cutOffText, QObject *parent = nullptr);
    ~SessionBinding() override;

    // What happens to a file under way when a connection becomes the
    // destination (default: it goes again from its start).
    void setResume(TransferSession::Resume resume) { m_resume = resume; }
    // Gives the session another link for each connection (one that passes
    // the sends on to it); set before the first connection comes.
    void setLinkFor(LinkFor linkFor) { m_linkFor = std::move(linkFor); }

    // Gives every bound connection up at once, as if it had closed; the
    // connections themselves stay as they are.
    void removeAll();

Q_SIGNALS:
    void entering(zelvo::Connection *connection);
    void entered(zelvo::Connection *connection);
    void leaving(zelvo::Connection *connection);
    void left(zelvo::Connection *connection);

private:
    struct Bound {
        Connection *connection;
        TransferLink *link;
    };

    void add(Connection *connection);
    void remove(Connection *connection);
    void arrive(Connection *connection, const QByteArray &arrival);
    qsizetype indexOf(Connection *connection) const;

    TransferSession &m_session;
    QString m_cutOffText;
    TransferSession::Resume m_resume = TransferSession::Resume::RestartFile;
    LinkFor m_linkFor;
    QList<Bound> m_bound; // in the order they came
};

} // namespace zelvo
