#pragma once

// Shared pieces of the server window tests: a fixture that builds the
// window on a free port with a private settings folder and recording
// dialogs, and a raw TCP client that plays the other end byte by byte.

#include <memory>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QHostAddress>
#include <QSignalSpy>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "Platform.h"
#include "ClientsByAddress.h"
#include "FileReceiver.h"
#include "FileSender.h"
#include "SendQueueModel.h"
#include "ServerWindow.h"
#include "TransferSession.h"
#include "TcpServerUnit.h"
#include "TransparentLabel.h"
#include "ServerUnitOf.h"

namespace servertest {

struct ChooserCall {
    QWidget *owner = nullptr;
    QString title;
};

class ServerFixture {
public:
    ServerFixture()
    {
        QDir(dir.path()).mkpath(QStringLiteral("docs"));
        QDir(dir.path()).mkpath(QStringLiteral("save"));
    }

    QString settingsFolder() const { return dir.path() + QStringLiteral("/docs/"); }
    QString saveFolder() const { return dir.path() + QStringLiteral("/save/"); }
    QString settingsFile() const { return settingsFolder() + QStringLiteral("共享路径.ini"); }

    zelvo::ServerOptions options()
    {
        zelvo::ServerOptions o;
        o.port = 0;
        o.showStartupPicture = false;
        o.settingsFolder = settingsFolder();
        o.desktop.chooseFolder = [this](QWidget *owner, const QString &title) {
            chooserCalls.append({owner, title});
            return chooserResult;
        };
        o.desktop.messageBox = [this](const QString &text) { messages.append(text); };
        o.desktop.openWebAddress = [this](const QString &url) {
            openedUrls.append(url);
            return true;
        };
        return o;
    }

    // A started window (start-up picture skipped) listening on a free port.
    std::unique_ptr<zelvo::ServerWindow> startedWindow()
    {
        auto w = std::make_unique<zelvo::ServerWindow>(options());
        w->startUp();
        // Watches the unit from its start, so that it sees every client.
        zelvo::test::ClientsByAddress::of(zelvo::test::serverUnitOf(*w));
        return w;
    }

    QTemporaryDir dir;
    QStringList messages;
    QList<ChooserCall> chooserCalls;
    QString chooserResult;
    QStringList openedUrls;
};

template <typename T>
T *unit(QObject *window, const char *name)
{
    return window->findChild<T *>(QString::fromUtf8(name));
}

inline zelvo::ui::TransparentLabel *statusLabel(QObject *window)
{
    return unit<zelvo::ui::TransparentLabel>(window, "透明标签3");
}

// A client that sends raw protocol bytes and keeps everything it receives.
class RawClient {
public:
    RawClient()
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
    }

    // Connects and waits until the window has taken the client in.
    bool enter(zelvo::ServerWindow &window)
    {
        socket.connectToHost(QHostAddress::LocalHost, zelvo::test::serverUnitOf(window).port());
        if (!socket.waitForConnected(5000))
            return false;
        const QString expected = address();
        return QTest::qWaitFor([&] { return window.destinationAddress() == expected; }, 5000);
    }

    // Closes and waits until the window has seen the client leave.
    bool leave(zelvo::ServerWindow &window)
    {
        const QString gone = address();
        socket.disconnectFromHost();
        return QTest::qWaitFor(
            [&] { return !zelvo::test::ClientsByAddress::of(zelvo::test::serverUnitOf(window)).addresses().contains(gone); }, 5000);
    }

    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }

    // The client address text the server gives this connection.
    QString address() const { return QStringLiteral("127.0.0.1:") + QString::number(socket.localPort()); }

    QTcpSocket socket;
    QByteArray received;
};

} // namespace servertest
