// Draws the pictures of the windows that the README shows: both windows in
// Chinese and in English, and the client with its context menu open.  The
// windows are drawn as the programs show them after start-up, with HOME
// set so the save directory reads /tmp/clienthome/Desktop/ and
// /tmp/srvhome/Desktop/.
//
//   cmake --build build --target make_screenshots
//   QT_QPA_PLATFORM=offscreen build/tests/ui/make_screenshots docs
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <type_traits>

#include "ClientWindow.h"
#include "SendActions.h"
#include "ServerWindow.h"

using namespace zelvo;

namespace {

// Lets the windows and the menu lay themselves out and paint.
void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

bool save(const QImage &image, const QDir &out, const QString &name)
{
    const QString path = out.filePath(name);
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

template<typename Window, typename Options>
std::unique_ptr<Window> startedWindow(const QString &home, const QString &settingsFolder)
{
    qputenv("HOME", home.toLocal8Bit());
    Options options;
    options.showStartupPicture = false;
    options.settingsFolder = settingsFolder;
    if constexpr (std::is_same_v<Options, ServerOptions>)
        options.port = 0; // any free port: the picture names none
    auto window = std::make_unique<Window>(options);
    window->startUp();
    window->show();
    settle();
    return window;
}

// The client with its menu open where a right click in the middle of the
// window opens it, window and menu in one picture.
QImage withMenu(ClientWindow &window)
{
    const QPoint click(150, 100);
    QMenu *menu = window.sendActions().menu();
    menu->popup(window.mapToGlobal(click));
    settle();
    const QPoint menuAt = window.mapFromGlobal(menu->pos());
    const QRect area = window.rect().united(QRect(menuAt, menu->size()));
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPixmap(-area.topLeft(), window.grab());
    painter.drawPixmap(menuAt - area.topLeft(), menu->grab());
    painter.end();
    menu->hide();
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir settings;
    QTranslator english;
    if (!english.load(QStringLiteral(":/translations/zelvo_en.qm"))) {
        std::fprintf(stderr, "no English translations\n");
        return 1;
    }

    bool ok = true;
    for (const bool inEnglish : {false, true}) {
        if (inEnglish)
            QCoreApplication::installTranslator(&english);
        const QString suffix = inEnglish ? QStringLiteral("-en.png") : QStringLiteral(".png");
        {
            auto client = startedWindow<ClientWindow, ClientOptions>(QStringLiteral("/tmp/clienthome"),
                                                                     settings.path());
            ok &= save(client->grab().toImage(), out, QStringLiteral("client") + suffix);
            if (!inEnglish)
                ok &= save(withMenu(*client), out, QStringLiteral("context-menu.png"));
        }
        {
            auto server = startedWindow<ServerWindow, ServerOptions>(QStringLiteral("/tmp/srvhome"),
                                                                     settings.path());
            ok &= save(server->grab().toImage(), out, QStringLiteral("server") + suffix);
        }
        if (inEnglish)
            QCoreApplication::removeTranslator(&english);
    }
    return ok ? 0 : 1;
}
