#include "HeadlessServer.h"

#include <QCoreApplication>
#include <QHostAddress>

#include "Connection.h"
#include "ExitStatus.h"
#include "ProgramSettings.h"
#include "ServerLane.h"
#include "ServiceAnnouncer.h"
#include "SessionBinding.h"
#include "TcpServerUnit.h"
#include "TransferSession.h"

namespace zelvo {

namespace {

const char *const ReceiveCutOff = QT_TRANSLATE_NOOP("zelvo::HeadlessServer", "the client left before the end of ");

} // namespace

HeadlessServer::HeadlessServer(ServerOptions options, QStringList paths, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_paths(std::move(paths))
    , m_server(new TcpServerUnit(m_options.port, this))
{
    m_options.applyTo(*m_server);
    // Clients are handled as the window handles them: each one's arrivals
    // get a receive state of their own, and the newest client becomes the
    // destination from the next file on (a file under way finishes to its
    // client).  A file still coming from a client that left is given up;
    // when it was the destination, the newest client left takes its place.
    m_binding = std::make_unique<SessionBinding>(m_run.session(), *m_server, tr(ReceiveCutOff));
    connect(m_binding.get(), &SessionBinding::entering, this, [this](Connection *client) {
        m_run.console().line(tr("client entered: %1").arg(client->addressText()));
    });
    connect(m_binding.get(), &SessionBinding::leaving, this, [this](Connection *client) {
        m_run.console().line(tr("client left: %1").arg(client->addressText()));
    });
    m_lane = std::make_unique<ServerLane>(m_run.session(), *m_binding, m_options, tr(ReceiveCutOff));
    connect(m_lane.get(), &ServerLane::laneTied, this, [this](Connection *client, const QString &code) {
        m_run.console().line(
            tr("client %1: encrypted lane, pairing code %2").arg(client->addressText(), code));
    });
    connect(m_lane.get(), &ServerLane::legacyClosed, this, [this](Connection *client) {
        m_run.console().line(tr("client %1 closed: no encrypted lane within 3 s (--lane-only)")
                                 .arg(client->addressText()));
    });
}

HeadlessServer::~HeadlessServer()
{
    // No socket event reaches this object while the session and the unit go.
    m_server->disconnect(this);
    m_lane.reset();
    m_binding.reset();
}

int HeadlessServer::exec()
{
    m_run.setFastPace(m_options.fastPace);
    // As the window does; the settings file is only read.
    m_run.setSaveDirectory(settings::ProgramSettings(settings::ProgramSettings::Program::Server,
                                                     m_options.settingsFolder)
                               .saveFolder(m_options.saveDirectory));
    // Both ports are taken before either is told, and a lane that could
    // not start is told before them: whoever reads the listening line
    // knows all there is.
    if (!m_lane->listen(*m_server)) {
        m_run.console().error(
            tr("cannot listen on port %1: %2").arg(m_options.port).arg(m_server->errorString()));
        return cli::ExitStatus::NoConnection;
    }
    if (!m_lane->isListening() && m_options.laneOnly) {
        m_run.console().error(tr("cannot start the encrypted lane (--lane-only): %1").arg(m_lane->problem()));
        return cli::ExitStatus::NoConnection;
    }
    if (!m_lane->isListening() && !m_lane->problem().isEmpty())
        m_run.console().error(tr("warning: no encrypted lane, files go in clear text: %1").arg(m_lane->problem()));
    m_run.console().line(tr("listening on port %1").arg(m_server->port()));
    if (m_lane->isListening())
        m_run.console().line(tr("encrypted lane on port %1").arg(m_lane->port()));
    announce();
    m_run.console().line(tr("saving received files in %1").arg(m_run.session().saveDirectory()));
    // Queued now, sent once a client enters.
    m_run.enqueue(m_paths);
    return m_run.exec();
}

// On the local network, under the computer's name; said once it is done.
void HeadlessServer::announce()
{
    if (!m_options.announce)
        return;
    auto *const announcer = new discovery::ServiceAnnouncer(m_server->port(), QHostAddress(m_options.listenAddress),
                                                            QCoreApplication::applicationVersion(), this);
    announcer->setLanePort(m_lane->isListening() ? m_lane->port() : 0);
    connect(announcer, &discovery::ServiceAnnouncer::announced, this, [this](const QString &name) {
        m_run.console().line(tr("announced on the local network as %1").arg(name));
    });
    announcer->start();
}

} // namespace zelvo
