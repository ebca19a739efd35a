// transfer-client: connects to a transfer-server and moves files both ways,
// in its window or, with --headless, without one.
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>

#include "ClientWindow.h"
#include "CommandLine.h"
#include "GracefulEnd.h"
#include "HeadlessClient.h"
#include "LargeBuffers.h"
#include "ServerListing.h"
#include "TransferSession.h"
#include "Translations.h"

int main(int argc, char *argv[])
{
    zelvo::LargeBuffers::keepForReuse();
    QCoreApplication::setApplicationName(QStringLiteral("transfer-client"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELVO_VERSION));

    // The command line is read before the application object exists: only
    // the window needs a display, not --help, --version, a usage error or a
    // run without a window.
    zelvo::cli::CommandLine commandLine(
        {QStringLiteral("Sends files to and receives files from a transfer-server."),
         QStringLiteral("run without a window (no display needed): connect to --connect HOST, send the PATHs "
                        "and receive what the server sends meanwhile; ends once the PATHs are sent, or without "
                        "PATHs when the server closes the connection"),
         QStringLiteral("TCP port of the server (default 19730)"),
         QStringLiteral("local IP address to connect from (default: any)")},
        false);
    const QCommandLineOption connectOption(
        QStringLiteral("connect"),
        QStringLiteral("connect to the server at HOST at start: an IP address, a host name, or the name a server "
                       "announces on the local network (as --list shows it; looked for for a few seconds)"),
        QStringLiteral("HOST"));
    commandLine.parser().addOption(connectOption);
    const QCommandLineOption listOption(
        QStringLiteral("list"),
        QStringLiteral("look for servers on the local network for 3 seconds and print one line per server found: "
                       "name, address and port, tab-separated; no display needed (exit status 2 when no Avahi "
                       "daemon answers)"));
    commandLine.parser().addOption(listOption);
    const QCommandLineOption forgetOption(
        QStringLiteral("forget-peer"),
        QStringLiteral("forget the encrypted lane's key recorded for the server at ADDRESS (as it was dialled, every "
                       "port) and end: the next lane to it records its key anew; for a server set up anew, after "
                       "its identity was refused as changed"),
        QStringLiteral("ADDRESS"));
    commandLine.parser().addOption(forgetOption);
    if (commandLine.parse(zelvo::cli::CommandLine::arguments(argc, argv)) == zelvo::cli::CommandLine::Outcome::Run) {
        const bool connects = commandLine.parser().isSet(connectOption);
        if (connects && commandLine.parser().value(connectOption).trimmed().isEmpty())
            commandLine.fail(QStringLiteral("--connect: the server address is empty"));
        else if (commandLine.parser().isSet(forgetOption)
                 && commandLine.parser().value(forgetOption).trimmed().isEmpty())
            commandLine.fail(QStringLiteral("--forget-peer: the server address is empty"));
        else if (commandLine.headless() && !connects && !commandLine.parser().isSet(listOption)
                 && !commandLine.parser().isSet(forgetOption))
            commandLine.fail(QStringLiteral("--headless needs --connect HOST"));
    }
    const QString server = commandLine.parser().value(connectOption).trimmed();

    zelvo::ClientOptions options;
    options.port = commandLine.port();
    options.fastPace = commandLine.fastPace();
    options.saveDirectory = commandLine.saveDirectory();
    options.listenAddress = commandLine.listenAddress();
    options.lane = commandLine.lane();
    const bool forgets = commandLine.outcome() == zelvo::cli::CommandLine::Outcome::Run
                         && commandLine.parser().isSet(forgetOption);

    const bool lists = commandLine.outcome() == zelvo::cli::CommandLine::Outcome::Run
                       && commandLine.parser().isSet(listOption);
    if (commandLine.outcome() != zelvo::cli::CommandLine::Outcome::Run || commandLine.headless() || lists
        || forgets) {
        QCoreApplication app(argc, argv);
        // --help stays in English, headings included: the man page is made
        // from it, and its tool reads "Usage:" and "Options:".
        if (commandLine.outcome() != zelvo::cli::CommandLine::Outcome::Run)
            return commandLine.answer();
        zelvo::ui::Translations::install(app, zelvo::ui::Translations::Front::Console);
        if (lists)
            return zelvo::cli::ServerListing().exec();
        if (forgets)
            return zelvo::HeadlessClient::forgetPeer(commandLine.parser().value(forgetOption).trimmed());
        zelvo::HeadlessClient client(options, server, commandLine.paths());
        return client.exec();
    }

    QApplication app(argc, argv);
    zelvo::ui::Translations::install(app);
    QGuiApplication::setDesktopFileName(QStringLiteral("transfer-client"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icon.png")));

    zelvo::ClientWindow window(options);
    // SIGTERM, SIGHUP, SIGINT or the end of the desktop session close the
    // window as its close button does (the settings are written), and the
    // program ends with 0.
    zelvo::ui::GracefulEnd end(window);
    window.startUp();
    // The paths wait in the name list until the client is connected.
    QStringList problems;
    window.session().enqueue(commandLine.paths(), &problems);
    zelvo::cli::CommandLine::reportUnusablePaths(problems);
    window.show();
    if (!server.isEmpty())
        window.connectTo(server);
    return end.exec();
}
