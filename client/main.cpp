// transfer-client: connects to a transfer-server and moves files both ways.
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include "ClientWindow.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("transfer-client"));
    QApplication::setApplicationVersion(QStringLiteral(ZELVO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("transfer-client"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icon.png")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sends files to and receives files from a transfer-server."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption fastOption(
        QStringLiteral("fast"),
        QStringLiteral("send at fast pace: chunks back to back instead of one per 200 ms; "
                       "use only when both ends run these programs"));
    parser.addOption(fastOption);
    parser.process(app);

    zelvo::ClientOptions options;
    options.fastPace = parser.isSet(fastOption);

    zelvo::ClientWindow window(options);
    window.startUp();
    window.show();
    return app.exec();
}
