// transfer-server: waits for transfer clients and moves files both ways, in
// its window or, with --headless, without one.
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>

#include "AddressFilter.h"
#include "CommandLine.h"
#include "GracefulEnd.h"
#include "HeadlessServer.h"
#include "LargeBuffers.h"
#include "ServerWindow.h"
#include "TransferSession.h"
#include "TrayKeeper.h"
#include "Translations.h"

int main(int argc, char *argv[])
{
    zelvo::LargeBuffers::keepForReuse();
    QCoreApplication::setApplicationName(QStringLiteral("transfer-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELVO_VERSION));

    // The command line is read before the application object exists: only
    // the window needs a display, not --help, --version, a usage error or a
    // run without a window.
    zelvo::cli::CommandLine commandLine(
        {QStringLiteral("Waits on TCP port 19730 for the transfer client and moves files both ways; between two copies of these programs, over an encrypted lane on port 19731."),
         QStringLiteral("run without a window (no display needed): receive files and send the PATHs, once a "
                        "client is connected, to the newest client still connected, until SIGINT or SIGTERM"),
         QStringLiteral("TCP port to listen on (default 19730; 0: any free port, shown at start); the encrypted lane listens on the next one"),
         QStringLiteral("local IP address to listen on (default: every address)")},
        true);
    const QCommandLineOption allowOption(
        QStringLiteral("allow"),
        QStringLiteral("take clients only from NETWORK (192.168.1.0/24, 10.0.0.5, fd00::/8); may be given more "
                       "than once"),
        QStringLiteral("NETWORK"));
    commandLine.parser().addOption(allowOption);
    const QCommandLineOption laneOnlyOption(
        QStringLiteral("lane-only"),
        QStringLiteral("nothing in clear text: a client that has no encrypted lane within 3 seconds of connecting "
                       "is closed (older programs and other makes of client then cannot connect)"));
    commandLine.parser().addOption(laneOnlyOption);
    const QCommandLineOption noAnnounceOption(
        QStringLiteral("no-announce"),
        QStringLiteral("do not announce the server on the local network (DNS-SD through the Avahi daemon, where "
                       "clients find it by name)"));
    commandLine.parser().addOption(noAnnounceOption);
    const QCommandLineOption inTrayOption(
        zelvo::ui::TrayKeeper::StartInTrayArgument.mid(2),
        QStringLiteral("start with the window hidden in the system tray, when \"keep in tray when closed\" is "
                       "chosen and the desktop has a tray (the login autostart entry uses it)"));
    commandLine.parser().addOption(inTrayOption);
    const bool parsed =
        commandLine.parse(zelvo::cli::CommandLine::arguments(argc, argv)) == zelvo::cli::CommandLine::Outcome::Run;

    zelvo::ServerOptions options;
    options.port = commandLine.port();
    options.fastPace = commandLine.fastPace();
    options.saveDirectory = commandLine.saveDirectory();
    options.listenAddress = commandLine.listenAddress();
    options.allowedNetworks = commandLine.parser().values(allowOption);
    options.lane = commandLine.lane();
    options.laneOnly = commandLine.parser().isSet(laneOnlyOption);
    if (parsed && options.laneOnly && !options.lane)
        commandLine.fail(QStringLiteral("--lane-only and --no-lane exclude each other"));
    zelvo::AddressFilter filter;
    QString error;
    if (parsed && !options.peerFilter(filter, &error))
        commandLine.fail(QStringLiteral("--allow: ") + error);
    options.announce = !commandLine.parser().isSet(noAnnounceOption);
    // Started into the tray, the start-up picture stays away too.
    const bool inTray = commandLine.parser().isSet(inTrayOption);
    if (inTray)
        options.showStartupPicture = false;

    if (commandLine.outcome() != zelvo::cli::CommandLine::Outcome::Run || commandLine.headless()) {
        QCoreApplication app(argc, argv);
        // --help stays in English, headings included: the man page is made
        // from it, and its tool reads "Usage:" and "Options:".
        if (commandLine.outcome() != zelvo::cli::CommandLine::Outcome::Run)
            return commandLine.answer();
        zelvo::ui::Translations::install(app, zelvo::ui::Translations::Front::Console);
        zelvo::HeadlessServer server(options, commandLine.paths());
        return server.exec();
    }

    QApplication app(argc, argv);
    zelvo::ui::Translations::install(app);
    QGuiApplication::setDesktopFileName(QStringLiteral("transfer-server"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icon.png")));

    zelvo::ServerWindow window(options);
    // SIGTERM, SIGHUP, SIGINT or the end of the desktop session close the
    // window as its close button does (the settings are written), and the
    // program ends with 0.
    zelvo::ui::GracefulEnd end(window);
    window.startUp();
    // The paths wait in the name list until a client enters.
    QStringList problems;
    window.session().enqueue(commandLine.paths(), &problems);
    zelvo::cli::CommandLine::reportUnusablePaths(problems);
    if (!inTray || !window.trayKeeper().startInTray())
        window.show();
    return end.exec();
}
