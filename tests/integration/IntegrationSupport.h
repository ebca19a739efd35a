#pragma once

// Shared pieces of the integration tests: both programs' windows on private
// folders and a free loopback port, real drop events, raw peers that speak
// the transfer messages byte by byte, and snapshots of folder trees.

#include <memory>

#include <QApplication>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMap>
#include <QMimeData>
#include <QRandomGenerator>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "ClientWindow.h"
#include "ClientsByAddress.h"
#include "FileReceiver.h"
#include "FileSender.h"
#include "SendQueueModel.h"
#include "ServerWindow.h"
#include "TransferSession.h"
#include "TcpClientUnit.h"
#include "TcpServerUnit.h"
#include "Units.h"
#include "ServerUnitOf.h"

namespace integration {

// The transfer messages as bytes on the wire, written out here rather than
// taken from the programs so that the tests check them.
inline QByteArray nameMessage(const QByteArray &gbkName)
{
    return QByteArrayLiteral("wjm12345") + gbkName;
}
inline QByteArray sizeMessage(qint64 size)
{
    return QByteArrayLiteral("sjcd12345") + QByteArray::number(size);
}
inline QByteArray endMessage()
{
    return QByteArrayLiteral("fswb12345");
}
inline QByteArray wireFor(const QByteArray &gbkName, const QByteArray &content)
{
    return nameMessage(gbkName) + sizeMessage(content.size()) + content + endMessage();
}

constexpr qsizetype ChunkSize = 102400;
// Time-outs are generous: a 2-core machine may be busy with other builds.
constexpr int StepTimeoutMs = 15000;

// ---- files and trees -------------------------------------------------------

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size() && f.flush();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Random bytes with runs of zero bytes and the three markers strewn in, so
// content looks like messages in places and stops every text form early.
inline QByteArray mixedContent(qsizetype size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(rng.bounded(256));
    const QByteArray pieces[] = {QByteArrayLiteral("wjm12345"), QByteArrayLiteral("sjcd12345"),
                                 QByteArrayLiteral("fswb12345"), QByteArray(16, '\0')};
    for (qsizetype n = size / 4096; n >= 0 && size > 16; --n) {
        const QByteArray &piece = pieces[rng.bounded(4)];
        const qsizetype at = rng.bounded(int(size - piece.size()));
        bytes.replace(at, piece.size(), piece);
    }
    return bytes;
}

inline QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Everything below root: "path" -> hash of a file's content, "path/" for a
// folder, "path@" -> target for a symbolic link (not followed).  Hidden
// names are included.
using Tree = QMap<QString, QByteArray>;

inline Tree snapshot(const QString &root)
{
    Tree tree;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = base.relativeFilePath(info.filePath());
        if (info.isSymLink())
            tree.insert(relative + QLatin1Char('@'), QFile::encodeName(info.symLinkTarget()));
        else if (info.isDir())
            tree.insert(relative + QLatin1Char('/'), QByteArray());
        else
            tree.insert(relative, sha256(readFile(info.filePath())));
    }
    return tree;
}

// Temporary files of an unfinished receive left anywhere below root.
inline QStringList partFiles(const QString &root)
{
    QStringList found;
    const Tree tree = snapshot(root);
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        if (QFileInfo(it.key()).fileName().startsWith(QLatin1String(".zelvo-part-")))
            found.append(it.key());
    }
    return found;
}

inline int openFdCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// ---- windows ---------------------------------------------------------------

template <typename T>
T *unit(QObject *window, const char *name)
{
    return window->findChild<T *>(QString::fromUtf8(name));
}

// Drags local paths onto a window and drops them, as the file manager does.
inline void dropFiles(QWidget *window, const QStringList &paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    mime.setUrls(urls);
    const QPoint at(170, 120);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
}

// The transfer status label's tooltip keeps the last problem reported.
inline QString reportedProblem(QObject *window)
{
    return unit<zelvo::ui::TransparentLabel>(window, "透明标签2")->toolTip();
}

// One program's private folders under a temporary folder: "docs" for the
// settings file, "save" for received files, "src" for files to drop.  Message
// boxes are recorded instead of shown; the folder dialog answers `chosen`.
struct Folders {
    Folders()
    {
        for (const char *sub : {"docs", "save", "src"})
            QDir(dir.path()).mkpath(QString::fromLatin1(sub));
    }
    QString path(const QString &relative = QString()) const
    {
        return relative.isEmpty() ? dir.path() : dir.path() + QLatin1Char('/') + relative;
    }
    QString docs() const { return path(QStringLiteral("docs")); }
    QString save() const { return path(QStringLiteral("save")); }
    QString src() const { return path(QStringLiteral("src")); }

    QTemporaryDir dir;
    QStringList messages;
    QString chosen;
};

// The server window, started (no start-up picture) on a free port, with its
// save directory chosen through the browse button.
class ServerSide : public Folders {
public:
    explicit ServerSide(bool fastPace = false)
    {
        zelvo::ServerOptions o;
        o.port = 0;
        o.showStartupPicture = false;
        o.fastPace = fastPace;
        // These windows meet over the legacy wire, whose messages, pauses
        // and boundaries the tests here are about; the lane has tests of
        // its own.
        o.lane = false;
        o.settingsFolder = docs();
        o.desktop.chooseFolder = [this](QWidget *, const QString &) { return chosen; };
        o.desktop.messageBox = [this](const QString &text) { messages.append(text); };
        o.desktop.openWebAddress = [](const QString &) { return true; };
        window = std::make_unique<zelvo::ServerWindow>(o);
        window->startUp();
        // Watches the unit from its start, so that it sees every client.
        zelvo::test::ClientsByAddress::of(zelvo::test::serverUnitOf(*window));
        setSaveDirectory(save());
    }

    void setSaveDirectory(const QString &folder)
    {
        chosen = folder;
        unit<zelvo::ui::Button>(window.get(), "按钮1")->click();
    }
    quint16 port() const { return zelvo::test::serverUnitOf(*window).port(); }

    std::unique_ptr<zelvo::ServerWindow> window;
};

// The client window, started (no start-up picture), aimed at `port`.
class ClientSide : public Folders {
public:
    explicit ClientSide(quint16 port, bool fastPace = false)
    {
        zelvo::ClientOptions o;
        o.port = port;
        o.showStartupPicture = false;
        o.fastPace = fastPace;
        o.lane = false; // the legacy wire, as the server side
        o.settingsFolder = docs();
        o.desktop.chooseFolder = [this](QWidget *, const QString &) { return chosen; };
        o.desktop.messageBox = [this](const QString &text) { messages.append(text); };
        o.desktop.openWebAddress = [](const QString &) { return true; };
        window = std::make_unique<zelvo::ClientWindow>(o);
        window->startUp();
        setSaveDirectory(save());
    }

    void setSaveDirectory(const QString &folder)
    {
        chosen = folder;
        unit<zelvo::ui::Button>(window.get(), "按钮1")->click();
    }
    // Types the address and presses the connect button, as the user does.
    void connectToServer()
    {
        unit<zelvo::ui::EditBox>(window.get(), "编辑框3")->setText(QStringLiteral("127.0.0.1"));
        unit<zelvo::ui::Button>(window.get(), "按钮2")->click();
    }
    zelvo::TcpClientUnit *tcp() const { return unit<zelvo::TcpClientUnit>(window.get(), "客户1"); }

    std::unique_ptr<zelvo::ClientWindow> window;
};

// ---- raw peers -------------------------------------------------------------

// A client of the server window that sends protocol bytes by hand.  Each
// send waits until the server has handed the bytes to its arrival handler,
// so every message reaches the receiver as an arrival of its own.
class RawClient {
public:
    RawClient()
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
    }

    bool enter(zelvo::ServerWindow &window)
    {
        clients = std::make_unique<zelvo::test::ClientsByAddress>(zelvo::test::serverUnitOf(window));
        session = &window.session();
        QObject::connect(clients.get(), &zelvo::test::ClientsByAddress::arrived, &socket,
                         [this](const QByteArray &arrival, const QString &from) {
                             if (from == address())
                                 delivered += arrival.size();
                         });
        socket.connectToHost(QHostAddress::LocalHost, zelvo::test::serverUnitOf(window).port());
        if (!socket.waitForConnected(StepTimeoutMs))
            return false;
        const QString mine = address();
        return QTest::qWaitFor([&] { return window.destinationAddress() == mine && window.session().isConnected(); },
                               StepTimeoutMs);
    }

    bool send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
        sent += bytes.size();
        // Received files are put in place off the event loop: a send that
        // ends one returns once it is there.
        return QTest::qWaitFor([this] { return delivered >= sent && !session->isCommitting(); }, StepTimeoutMs);
    }

    // Closes the connection and waits until the server has seen it go.
    bool leave()
    {
        const QString gone = address();
        socket.abort();
        return QTest::qWaitFor([&] { return !clients->addresses().contains(gone); }, StepTimeoutMs);
    }

    QString address() const { return QStringLiteral("127.0.0.1:") + QString::number(socket.localPort()); }

    QTcpSocket socket;
    QByteArray received;
    qint64 sent = 0;
    qint64 delivered = 0;

private:
    std::unique_ptr<zelvo::test::ClientsByAddress> clients;
    zelvo::TransferSession *session = nullptr;
};

// The server end for the client window: listens on a free port, takes the
// client's connection and sends protocol bytes by hand, each send waiting
// until the client has handled it.
class RawServer {
public:
    RawServer() { listener.listen(QHostAddress::LocalHost, 0); }

    quint16 port() const { return listener.serverPort(); }

    // Waits for the client's connection (made by ClientSide::connectToServer).
    bool accept(ClientSide &client)
    {
        if (!QTest::qWaitFor([this] { return listener.hasPendingConnections(); }, StepTimeoutMs))
            return false;
        peer.reset(listener.nextPendingConnection());
        peer->setParent(nullptr);
        QObject::connect(peer.get(), &QTcpSocket::readyRead, peer.get(), [this] { received += peer->readAll(); });
        sent = delivered = 0;
        QObject::connect(client.tcp(), &zelvo::TcpClientUnit::dataArrived, peer.get(),
                         [this](const QByteArray &arrival) { delivered += arrival.size(); });
        session = &client.window->session();
        return true;
    }

    bool send(const QByteArray &bytes)
    {
        peer->write(bytes);
        peer->flush();
        sent += bytes.size();
        return QTest::qWaitFor([this] { return delivered >= sent && !session->isCommitting(); }, StepTimeoutMs);
    }

    // Drops the connection; the client's unit sees the peer close.
    void drop() { peer->abort(); }

    QTcpServer listener;
    std::unique_ptr<QTcpSocket> peer;
    QByteArray received;
    qint64 sent = 0;
    qint64 delivered = 0;
    zelvo::TransferSession *session = nullptr;
};

} // namespace integration
