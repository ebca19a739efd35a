#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "HeadlessRun.h"
#include "ServerOptions.h"

namespace zelvo {

class ServerLane;
class SessionBinding;
class TcpServerUnit;

// The server without a window (--headless): listens, receives into the
// save directory, sends the paths to the newest client still connected,
// and writes it all to the console, until SIGINT or SIGTERM.  Clients are
// handled as the window handles them: each has its own receive state, and
// the newest one is where files are sent.  The exit status says how it
// went (cli::ExitStatus).
class HeadlessServer : public QObject {
    Q_OBJECT
public:
    HeadlessServer(ServerOptions options, QStringList paths, QObject *parent = nullptr);
    ~HeadlessServer() override;

    // Listens and runs until a signal stops it; the exit status (2 at once
    // when the port cannot be bound).
    int exec();

private:
    void announce();

    ServerOptions m_options;
    QStringList m_paths;
    cli::HeadlessRun m_run;
    TcpServerUnit *m_server = nullptr;
    std::unique_ptr<SessionBinding> m_binding;
    std::unique_ptr<ServerLane> m_lane; // goes before the binding it uses
};

} // namespace zelvo
