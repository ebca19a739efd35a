#include "HeadlessServer.h"

#include <QCoreApplication>
#include <QHostAddress>

#include "AddressFilter.h"
#include "ServiceAnnouncer.h"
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

const char *const ReceiveCutOff = QT_TRANSLATE_NOOP("zelvo::HeadlessServer", "the client left before the end of ");

} // namespace

HeadlessServer::HeadlessServer(ServerOptions options, QStringList paths, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_paths(std::move(paths))
    , m_server(new TcpServerUnit(m_options.port, this))
{
    if (!m_options.listenAddress.isEmpty())
        m_server->setListenAddress(QHostAddress(m_options.listenAddress));
    // The networks were checked with the command line.
    AddressFilter allowed;
    for (const QString &network : std::as_const(m_options.allowedNetworks))
        allowed.add(network);
    m_server->setAllowedPeers(allowed);

    connect(m_server, &TcpServerUnit::connectionEntered, this, &HeadlessServer::onClientEntered);
    connect(m_server, &TcpServerUnit::connectionLeft, this, &HeadlessServer::onClientLeft);
    connect(m_server, &TcpServerUnit::connectionArrived, this,
            [this](Connection *client, const QByteArray &arrival) { m_run.session().handleArrival(client, arrival); });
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
        m_run.console().error(
            tr("cannot listen on port %1: %2").arg(m_options.port).arg(m_server->errorString()));
        return cli::ExitStatus::NoConnection;
    }
    m_run.console().line(tr("listening on port %1").arg(m_server->port()));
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
    connect(announcer, &discovery::ServiceAnnouncer::announced, this, [this](const QString &name) {
        m_run.console().line(tr("announced on the local network as %1").arg(name));
    });
    announcer->start();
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

// Its arrivals get a receive state of their own; the newest client becomes
// the destination of every send.
void HeadlessServer::onClientEntered(Connection *client)
{
    m_run.console().line(tr("client entered: %1").arg(client->addressText()));
    m_run.session().addConnection(client);
}

// A file still coming from the client is given up.  When it was the
// destination, the newest client left takes its place.
void HeadlessServer::onClientLeft(Connection *client)
{
    m_run.console().line(tr("client left: %1").arg(client->addressText()));
    m_run.session().removeConnection(client, tr(ReceiveCutOff));
}

} // namespace zelvo
