#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "HeadlessRun.h"
#include "ServerController.h"
#include "ServerOptions.h"

namespace zelvo {

// The server without a window (--headless), a view of the server's
// controller: listens, receives into the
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
    ServerOptions m_options;
    QStringList m_paths;
    ServerController m_control;
    cli::HeadlessRun m_run; // goes before the controller it shows
};

} // namespace zelvo
