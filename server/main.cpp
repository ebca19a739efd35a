#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include "ServerWindow.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("transfer-server"));
    QApplication::setApplicationVersion(QStringLiteral(ZELVO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("transfer-server"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icon.png")));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Waits on TCP port 19730 for the transfer client and moves files both ways."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption fast(
        QStringLiteral("fast"),
        QStringLiteral("send at fast pace: chunks back to back instead of one per 200 ms; use only when both "
                       "ends run these programs"));
    parser.addOption(fast);
    parser.process(app);

    zelvo::ServerOptions options;
    options.fastPace = parser.isSet(fast);

    zelvo::ServerWindow window(options);
    window.startUp();
    window.show();
    return app.exec();
}
