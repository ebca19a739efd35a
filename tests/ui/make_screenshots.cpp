// Draws the pictures of the windows that the README shows: both windows in
// Chinese and in English, the client with its context menu open, the
// server's tray menu, and the client's address drop-down with the servers
// found on the network.  The windows are drawn as the programs show them
// after start-up, with HOME set so the save directory reads
// /tmp/clienthome/Desktop/ and /tmp/srvhome/Desktop/.
//
//   cmake --build build --target make_screenshots
//   QT_QPA_PLATFORM=offscreen build/tests/ui/make_screenshots docs
//
// The drop-down needs servers to find: run it beside the private Avahi
// daemon with two made-up servers announced (as root), for example
//   tests/discovery/avahi-rig.sh run bash -c '
//     avahi-publish -a -R office-pc.local 192.168.1.20 & avahi-publish -a -R lab.local 192.168.1.31 &
//     avahi-publish -s 办公室电脑 -H office-pc.local _zelvo-transfer._tcp 19730 &
//     avahi-publish -s Lab-PC -H lab.local _zelvo-transfer._tcp 19730 &
//     QT_QPA_PLATFORM=offscreen build/tests/ui/make_screenshots docs'
// Without servers found in a few seconds that picture is left out.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDeadlineTimer>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <type_traits>

#include "ClientWindow.h"
#include "EditBox.h"
#include "IniFile.h"
#include "SendActions.h"
#include "ServerChoices.h"
#include "ServerWindow.h"
#include "TrayKeeper.h"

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
    if constexpr (std::is_same_v<Options, ServerOptions>)
        options.announce = false; // only the made-up servers show in the drop-down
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

// The client with its address drop-down open: the servers found (at least
// two, waited for up to 10 s) above two remembered addresses.  A null
// image when none were found.
QImage withDropDown(const QString &settingsFolder)
{
    settings::IniFile history(settingsFolder + QStringLiteral("/记忆IP.ini"));
    history.write(QStringLiteral("history"), QStringLiteral("1"), QStringLiteral("192.168.1.8"));
    history.write(QStringLiteral("history"), QStringLiteral("2"), QStringLiteral("10.0.0.5"));
    auto window = startedWindow<ClientWindow, ClientOptions>(QStringLiteral("/tmp/clienthome"), settingsFolder);
    const QDeadlineTimer deadline(10000);
    while (window->serverChoices().rowCount() < 4 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (window->serverChoices().rowCount() < 4)
        return {};
    auto *box = window->findChild<ui::EditBox *>(QStringLiteral("编辑框3"));
    box->clear();
    box->setFocus();
    QCompleter *completer = box->completer();
    completer->setCompletionPrefix(QString());
    completer->complete();
    settle();
    QAbstractItemView *popup = completer->popup();
    const QPoint popupAt = window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
    const QRect area = window->rect().united(QRect(popupAt, popup->size()));
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPixmap(-area.topLeft(), window->grab());
    painter.drawPixmap(popupAt - area.topLeft(), popup->grab());
    painter.end();
    popup->hide();
    return image;
}

// The server's tray menu on its own.
QImage trayMenu(ServerWindow &window)
{
    QMenu *menu = window.trayKeeper().trayMenu();
    menu->popup(QPoint(0, 0));
    settle();
    const QImage image = menu->grab().toImage();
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
            if (!inEnglish)
                ok &= save(trayMenu(*server), out, QStringLiteral("tray-menu.png"));
        }
        if (inEnglish)
            QCoreApplication::removeTranslator(&english);
    }
    QTemporaryDir dropDownSettings;
    const QImage dropDown = withDropDown(dropDownSettings.path());
    if (dropDown.isNull())
        std::fprintf(stderr, "no servers found on the network: no picture of the address drop-down\n");
    else
        ok &= save(dropDown, out, QStringLiteral("address-drop-down.png"));
    return ok ? 0 : 1;
}
