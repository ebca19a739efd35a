#include "HeadlessServer.h"

#include "Connection.h"
#include "ExitStatus.h"
#include "IniFile.h"
#include "Platform.h"
#include "TcpServerUnit.h"
#include "TransferSession.h"

namespace zelvo {

namespace {

// Where the server window remembers its save directory.
const QString SettingsFileName = QStringLiteral("共享路径.ini");
const QString SaveDirSection = QStringLiteral("2");
const QString SaveDirKey = QStringLiteral("2");

} // namespace

HeadlessServer::HeadlessServer(ServerOptions options, QStringList paths, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_paths(std::move(paths))
    , m_server(new TcpServerUnit(m_options.port, this))
{
    // The networks were checked with the command line.
    for (const QString &network : std::as_const(m_options.allowedNetworks))
        m_filter.add(network);
    connect(m_server, &TcpServerUnit::connectionEntered, this, &HeadlessServer::onClientEntered);
    connect(m_server, &TcpServerUnit::connectionLeft, this, &HeadlessServer::onClientLeft);
    connect(m_server, &TcpServerUnit::connectionArrived, this, &HeadlessServer::onArrived);
}

HeadlessServer::~HeadlessServer()
{
    // No socket event reaches this object while the session and the unit go.
    m_server->disconnect(this);
}

int HeadlessServer::exec()
{
    m_run.setFastPace(m_options.fastPace);
    m_run.setSaveDirectory(saveDirectory());
    if (!m_server->listen()) {
        m_run.console().error(QStringLiteral("cannot listen on port %1: %2").arg(m_options.port).arg(
            m_server->errorString()));
        return cli::ExitStatus::NoConnection;
    }
    m_run.console().line(QStringLiteral("listening on port %1").arg(m_server->port()));
    m_run.console().line(QStringLiteral("saving received files in ") + m_run.session().saveDirectory());
    // Queued now, sent once a client enters.
    m_run.enqueue(m_paths);
    return m_run.exec();
}

// As the window does: a save directory given for this run, else the one
// the window remembered, else the desktop folder.  The settings file is
// only read.
QString HeadlessServer::saveDirectory() const
{
    if (!m_options.saveDirectory.isEmpty())
        return m_options.saveDirectory;
    const QString remembered =
        ui::IniFile(ui::Platform::settingsFilePath(m_options.settingsFolder, SettingsFileName))
            .read(SaveDirSection, SaveDirKey);
    return remembered.isEmpty() ? ui::Platform::desktopFolder() : remembered;
}

// The newest client becomes the destination of every send; a send that
// was paused goes on to it.
void HeadlessServer::onClientEntered(Connection *client)
{
    if (!m_filter.isEmpty() && !m_filter.allows(client->peerAddress())) {
        m_run.console().line(QStringLiteral("refused client %1: not in an allowed network").arg(client->addressText()));
        m_refused.append(client);
        client->abort();
        return;
    }
    m_run.console().line(QStringLiteral("client entered: ") + client->addressText());
    m_run.session().attach(client, TransferSession::Resume::ContinueFile);
}

// Whichever client leaves, the session counts as not connected; a file
// being received stays open for its end message from a client that enters
// later.
void HeadlessServer::onClientLeft(Connection *client)
{
    if (m_refused.removeAll(client) > 0)
        return;
    m_run.console().line(QStringLiteral("client left: ") + client->addressText());
    m_run.session().detach(TransferSession::OnLoss::KeepReceive);
}

void HeadlessServer::onArrived(Connection *client, const QByteArray &arrival)
{
    if (m_refused.contains(client))
        return;
    m_run.session().handleArrival(arrival);
}

} // namespace zelvo
