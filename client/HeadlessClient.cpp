#include "HeadlessClient.h"

#include <QHostAddress>
#include <QTimer>

#include "Connection.h"
#include "ExitStatus.h"
#include "InstanceLookup.h"
#include "ProgramSettings.h"
#include "TransferSession.h"

namespace zelvo {

namespace {

// How long a server name is looked for on the local network.
constexpr int LookUpMs = 3000;
// How long the lane's graceful close may take at the end of the run.
constexpr int CloseLimitMs = 5000;

// A file cut off by an earlier connection would go out again from its
// start, as in the window.  Once the server closed the connection, a file
// being received can no longer end and is given up.
const char *const CutOff = QT_TRANSLATE_NOOP("zelvo::HeadlessClient", "the connection closed before the end of ");

} // namespace

HeadlessClient::HeadlessClient(ClientOptions options, QString serverAddress, QStringList paths, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_serverAddress(std::move(serverAddress))
    , m_paths(std::move(paths))
    , m_control(m_options, tr(CutOff))
    , m_run(m_control)
{
    TransferSession &session = m_control.session();
    // The connect line says whether files go over the encrypted lane, so
    // it waits for the lane's outcome (a refused or unanswered lane port is
    // given up within 2 s) while the sends do.  A server known to have no
    // lane is not waited for: the line comes at once, and a lane that still
    // comes gets a line of its own.
    connect(&m_control, &ClientController::entering, this, [this](Connection *connection) {
        m_connectedTo = connection->addressText();
        if (m_control.laneState() != ClientController::LaneState::Trying || !m_control.laneHoldsSends())
            sayConnected();
    });
    connect(&m_control, &ClientController::laneUp, this, [this](const QString &pairingCode) {
        if (!m_connectedTo.isEmpty())
            sayConnected();
        else
            m_run.console().line(tr("files go over the encrypted lane from now on, pairing code %1").arg(pairingCode));
    });
    connect(&m_control, &ClientController::laneDown, this, [this](const QString &reason, bool knownServer) {
        if (knownServer)
            m_run.console().error(tr("warning: the server had an encrypted lane before and has none now (%1); "
                                     "files go in clear text: is the port after the server's blocked?")
                                      .arg(reason));
        sayConnected();
    });
    connect(&m_control, &ClientController::identityRefused, this, &HeadlessClient::onIdentityRefused);
    connect(&m_control, &ClientController::recordDamaged, this, &HeadlessClient::onRecordDamaged);
    connect(&m_control, &ClientController::entered, this, &HeadlessClient::checkDone);
    connect(&m_control, &ClientController::leaving, this, [this] {
        if (!refused() && !m_closing)
            m_run.console().line(tr("connection closed by the server"));
    });
    connect(&m_control, &ClientController::left, this, &HeadlessClient::onConnectionClosed);
    connect(&m_control, &ClientController::connectFailed, this, &HeadlessClient::onConnectFailed);

    // Whether the work is done is looked at once the event that may have
    // ended it is fully handled (and reported).
    const auto later = [this] { QMetaObject::invokeMethod(this, &HeadlessClient::checkDone, Qt::QueuedConnection); };
    connect(&session, &TransferSession::stateChanged, this, later);
    connect(&session, &TransferSession::queueRunFinished, this, later);
    connect(&session, &TransferSession::fileReceived, this, later);
    connect(&session, &TransferSession::problem, this, later);
}

HeadlessClient::~HeadlessClient()
{
    // No event reaches this object while the session and the unit go.
    m_control.disconnect(this);
    m_control.session().disconnect(this);
}

int HeadlessClient::forgetPeer(const QString &address)
{
    cli::Console console;
    QString error;
    const int removed = ClientController::forgetServer(address, &error);
    if (removed < 0) {
        console.error(tr("cannot forget the key of %1: %2").arg(address, error));
        return cli::ExitStatus::Incomplete;
    }
    if (removed == 0)
        console.line(tr("no key was recorded for %1").arg(address));
    else
        console.line(tr("forgot the key recorded for %1; the next lane to it records its key anew").arg(address));
    return cli::ExitStatus::Success;
}

int HeadlessClient::exec()
{
    // A lane that is wanted and cannot be had is no reason to send in clear
    // text: the run ends before any connect.
    if (!m_control.laneProblem().isEmpty()) {
        m_run.console().error(tr("cannot use the encrypted lane: %1; nothing was sent (--no-lane sends in clear "
                                 "text)")
                                  .arg(m_control.laneProblem()));
        return cli::ExitStatus::NoConnection;
    }
    // As the window does; the settings file is only read.
    m_run.setSaveDirectory(settings::ProgramSettings(settings::ProgramSettings::Program::Client,
                                                     m_options.settingsFolder)
                               .saveFolder(m_options.saveDirectory));
    m_run.console().line(tr("saving received files in %1").arg(m_run.session().saveDirectory()));
    // Queued now, sent once connected.
    m_run.enqueue(m_paths);
    if (QHostAddress(m_serverAddress).isNull())
        lookUp();
    else
        connectToServer();
    return m_run.exec();
}

void HeadlessClient::connectToServer()
{
    m_run.console().line(tr("connecting to %1").arg(serverText()));
    m_control.connectTo(m_serverAddress, m_options.port, m_announcedLaneless);
}

void HeadlessClient::sayConnected()
{
    if (m_connectedTo.isEmpty())
        return;
    const QString code = m_control.pairingCode();
    if (code.isEmpty())
        m_run.console().line(tr("connected to %1").arg(m_connectedTo));
    else
        m_run.console().line(
            tr("connected to %1 over the encrypted lane, pairing code %2").arg(m_connectedTo, code));
    m_connectedTo.clear();
}

// Not the server recorded for this address: nothing was sent to it, over
// either connection.
void HeadlessClient::onIdentityRefused(const QByteArray &recorded, const QByteArray &presented)
{
    refuseServer(tr("the server's identity changed: recorded %1, now %2; nothing was sent. If the "
                    "server was set up anew, forget its old key with: transfer-client --forget-peer %3")
                     .arg(QString::fromLatin1(recorded), QString::fromLatin1(presented), m_serverAddress));
}

// No server can be judged while the record cannot be read.
void HeadlessClient::onRecordDamaged(const QString &error)
{
    refuseServer(tr("%1; nothing was sent").arg(error));
}

bool HeadlessClient::refused() const
{
    const ClientController::ConnectionState state = m_control.connectionState();
    return state == ClientController::ConnectionState::IdentityRefused
        || state == ClientController::ConnectionState::RecordDamaged;
}

void HeadlessClient::refuseServer(const QString &why)
{
    m_connectedTo.clear();
    m_run.console().error(why);
    m_run.finish(cli::ExitStatus::NoConnection);
}

// Not an IP address: it may be a name a server announces on the local
// network, which gives the server's address and port; otherwise it is
// taken as a host name, as before.
void HeadlessClient::lookUp()
{
    auto *const lookup = new discovery::InstanceLookup(m_serverAddress, LookUpMs, this);
    connect(lookup, &discovery::InstanceLookup::finished, this,
            [this, lookup](bool found, const discovery::DiscoveredServer &server) {
                lookup->deleteLater();
                if (found) {
                    m_run.console().line(tr("found %1 on the local network").arg(server.name));
                    m_serverAddress = server.addressText();
                    m_options.port = server.port;
                    m_announcedLaneless = server.lanePort == 0;
                }
                connectToServer();
            });
    lookup->start();
}

QString HeadlessClient::serverText() const
{
    return m_serverAddress + QLatin1Char(':') + QString::number(m_options.port);
}

void HeadlessClient::onConnectFailed(ClientController::Failure failure)
{
    m_run.console().error(
        tr("cannot connect to %1: %2").arg(m_control.serverText(), connectFailureText(failure)));
    m_run.finish(cli::ExitStatus::NoConnection);
}

// Why the connect failed, as the window's tooltip says it.
QString HeadlessClient::connectFailureText(ClientController::Failure failure) const
{
    switch (failure) {
    case ClientController::Failure::Refused:
        return tr("connection refused (nobody listens on that port)");
    case ClientController::Failure::HostNotFound:
        return tr("no such host");
    case ClientController::Failure::TimedOut:
        return tr("timed out");
    case ClientController::Failure::NetworkUnreachable:
        return tr("network unreachable");
    case ClientController::Failure::None:
    case ClientController::Failure::Other:
        break;
    }
    const QString detail = m_control.failureDetail();
    return detail.isEmpty() ? tr("the connect failed") : detail;
}

// The server closed the connection, and the session gave it up.  Without
// paths this is the normal end of the run.
void HeadlessClient::onConnectionClosed()
{
    if (refused())
        return; // closed from here, the run already ended
    if (!m_paths.isEmpty() && m_run.isBusy()) {
        m_run.console().error(tr("the connection closed before every file was sent"));
        m_run.finish(cli::ExitStatus::Incomplete);
        return;
    }
    m_run.finish(m_run.completedStatus());
}

bool HeadlessClient::isDone()
{
    const TransferSession &session = m_control.session();
    // Received files count once they are in place (or could not be put
    // there): that is when their line is written.
    return !m_paths.isEmpty() && !m_run.isFinished() && session.isConnected() && !m_run.isBusy()
           && !session.isQueueActive() && !session.isCommitting() && !m_closing;
}

void HeadlessClient::checkDone()
{
    if (!isDone())
        return;
    // The result of a commit that just finished may already wait in the
    // event queue: it goes first, so its line is written.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!isDone())
                return;
            // Over the lane every file sent has its receipt: the server has
            // it in place.  The lane still closes the graceful way, so that
            // nothing between the programs cuts what is on its way; the run
            // ends once it has closed (onConnectionClosed()), or after a
            // while whatever became of it.
            if (m_control.finishLane()) {
                m_closing = true;
                QTimer::singleShot(CloseLimitMs, this, [this] { m_run.finish(m_run.completedStatus()); });
                return;
            }
            m_run.finish(m_run.completedStatus());
        },
        Qt::QueuedConnection);
}

} // namespace zelvo
