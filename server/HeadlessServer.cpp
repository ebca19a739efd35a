#include "HeadlessServer.h"

#include "Connection.h"
#include "ExitStatus.h"
#include "ProgramSettings.h"
#include "TransferSession.h"

namespace zelvo {

namespace {

const char *const ReceiveCutOff = QT_TRANSLATE_NOOP("zelvo::HeadlessServer", "the client left before the end of ");

} // namespace

HeadlessServer::HeadlessServer(ServerOptions options, QStringList paths, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_paths(std::move(paths))
    , m_control(m_options, tr(ReceiveCutOff))
    , m_run(m_control)
{
    // Clients are handled as the window handles them.
    connect(&m_control, &ServerController::clientEntering, this, [this](Connection *client) {
        m_run.console().line(tr("client entered: %1").arg(client->addressText()));
    });
    connect(&m_control, &ServerController::clientLeaving, this, [this](Connection *client) {
        m_run.console().line(tr("client left: %1").arg(client->addressText()));
    });
    connect(&m_control, &ServerController::laneTied, this, [this](Connection *client, const QString &code) {
        m_run.console().line(
            tr("client %1: encrypted lane, pairing code %2").arg(client->addressText(), code));
    });
    connect(&m_control, &ServerController::legacyClosed, this, [this](Connection *client) {
        m_run.console().line(tr("client %1 closed: no encrypted lane within 3 s (--lane-only)")
                                 .arg(client->addressText()));
    });
    connect(&m_control, &ServerController::announced, this, [this](const QString &name) {
        m_run.console().line(tr("announced on the local network as %1").arg(name));
    });
}

HeadlessServer::~HeadlessServer()
{
    // No event reaches this object while the session and the unit go.
    m_control.disconnect(this);
}

int HeadlessServer::exec()
{
    // As the window does; the settings file is only read.
    m_run.setSaveDirectory(settings::ProgramSettings(settings::ProgramSettings::Program::Server,
                                                     m_options.settingsFolder)
                               .saveFolder(m_options.saveDirectory));
    // Both ports are taken before either is told, and a lane that could
    // not start is told before them: whoever reads the listening line
    // knows all there is.
    if (!m_control.listen()) {
        m_run.console().error(
            tr("cannot listen on port %1: %2").arg(m_options.port).arg(m_control.listenError()));
        return cli::ExitStatus::NoConnection;
    }
    if (!m_control.laneListening() && m_options.laneOnly) {
        m_run.console().error(
            tr("cannot start the encrypted lane (--lane-only): %1").arg(m_control.laneProblem()));
        return cli::ExitStatus::NoConnection;
    }
    if (!m_control.laneListening() && !m_control.laneProblem().isEmpty())
        m_run.console().error(
            tr("warning: no encrypted lane, files go in clear text: %1").arg(m_control.laneProblem()));
    m_run.console().line(tr("listening on port %1").arg(m_control.port()));
    if (m_control.laneListening())
        m_run.console().line(tr("encrypted lane on port %1").arg(m_control.lanePort()));
    // On the local network, under the computer's name; said once it is done.
    m_control.announce();
    m_run.console().line(tr("saving received files in %1").arg(m_run.session().saveDirectory()));
    // Queued now, sent once a client enters.
    m_run.enqueue(m_paths);
    return m_run.exec();
}

} // namespace zelvo
