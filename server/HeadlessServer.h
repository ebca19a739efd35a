#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include "AddressFilter.h"
#include "HeadlessRun.h"
#include "ServerOptions.h"

namespace zelvo {

class Connection;
class TcpServerUnit;

// The server without a window (--headless): listens, receives into the
// save directory, sends the paths to the first client that enters, and
// writes it all to the console, until SIGINT or SIGTERM.  Clients are
// handled as the window handles them: the newest one is the destination,
// and a client leaving ends the session's connection.  The exit status says
// how it went (cli::ExitStatus).
class HeadlessServer : public QObject {
    Q_OBJECT
public:
    HeadlessServer(ServerOptions options, QStringList paths, QObject *parent = nullptr);
    ~HeadlessServer() override;

    // Listens and runs until a signal stops it; the exit status (2 at once
    // when the port cannot be bound).
    int exec();

private:
    QString saveDirectory() const;
    void onClientEntered(Connection *client);
    void onClientLeft(Connection *client);
    void onArrived(Connection *client, const QByteArray &arrival);

    ServerOptions m_options;
    QStringList m_paths;
    AddressFilter m_filter;
    cli::HeadlessRun m_run;
    TcpServerUnit *m_server = nullptr;
    // Clients turned away by the allowed networks, until they are gone.
    QList<QPointer<Connection>> m_refused;
};

} // namespace zelvo
