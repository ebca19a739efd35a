// The client window with a lane server in this process: the connection's
// tooltip gives the pairing code once the lane is up; a server whose
// identity changed is shown in red with both fingerprints and gets nothing,
// until the menu entry forgets its key.
#include <QAction>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "ClientLane.h"
#include "ClientsByAddress.h"
#include "ClientWindow.h"
#include "FreePortPair.h"
#include "LaneIdentity.h"
#include "LaneServerBinding.h"
#include "LaneServerUnit.h"
#include "PairingCode.h"
#include "QtClock.h"
#include "QtTickTimer.h"
#include "SendActions.h"
#include "SendQueueModel.h"
#include "SessionBinding.h"
#include "Sha256.h"
#include "TcpClientUnit.h"
#include "TcpServerUnit.h"
#include "TransferSession.h"
#include "TransparentLabel.h"
#include "Window.h"

using namespace zelvo;

using zelvo::test::freePortPair;

namespace {

// A server with a lane on port + 1, saving into a folder of its own.
struct LaneServer {
    // The members are built in the order written, so the session and both units exist before the
    // two bindings that take them by reference, and the bindings are destroyed first.
    QtClock clock;
    QtTickTimer queueTimer;
    QtTickTimer chunkTimer;
    QTemporaryDir save;
    TransferSession session{clock, queueTimer, chunkTimer};
    TcpServerUnit legacyUnit;
    test::ClientsByAddress legacyClients{legacyUnit};
    LaneServerUnit laneUnit;
    SessionBinding legacy{session, legacyUnit, QStringLiteral("cut: ")};
    LaneServerBinding binding{session, legacy, laneUnit, QStringLiteral("cut: ")};

    // The legacy unit listens on the port given and the lane unit on the next one up, the same
    // port + 1 that the client's record of servers is keyed by.
    LaneServer(const LaneIdentity &identity, quint16 port)
        : legacyUnit(port), laneUnit(identity.certificate(), identity.privateKey(), quint16(port + 1))
    {
        // Nothing else writes here, so the tests can list this folder to prove that not even a
        // partial file arrived.
        session.setSaveDirectory(save.path() + QLatin1Char('/'));
        legacyUnit.listen();
        laneUnit.listen();
    }
};

} // namespace

class ClientLaneTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QVERIFY(m_first.loadOrCreate(m_folder.filePath(QStringLiteral("first"))));
        QVERIFY(m_second.loadOrCreate(m_folder.filePath(QStringLiteral("second"))));
        // The client identity lives in the same folder the window uses, so the pairing code
        // computed here matches the one the window shows.
        QVERIFY(m_client.loadOrCreate(ClientLane::folder()));
    }

    void laneShowsPairingCodeThenChangedIdentityIsRefused()
    {
        // freePortPair gives 0 when it finds no usable pair, and every later step depends on that
        // port.
        const quint16 port = freePortPair();
        QVERIFY(port != 0);
        QTemporaryDir settings;
        QStringList messages;
        ClientOptions options;
        options.port = port;
        options.showStartupPicture = false;
        options.settingsFolder = settings.path();
        // Message boxes are collected instead of shown, so the test can read them and never blocks
        // on a dialog.
        options.desktop.messageBox = [&messages](const QString &text) { messages << text; };
        ClientWindow window(options);
        window.startUp();
        auto *status = window.findChild<ui::TransparentLabel *>(QStringLiteral("透明标签3"));
        QVERIFY(status);

        {
            // Leaving this block destroys the server and closes its end, which is what the wait
            // just after the block relies on.
            LaneServer server(m_first, port);
            window.connectTo(QStringLiteral("127.0.0.1"));
            // The code depends on both certificates, so it is only correct if the lane came up
            // with this server's identity.
            const QString code = PairingCode::of(m_client.certificate(), m_first.certificate());
            QTRY_COMPARE(status->toolTip(), QStringLiteral("加密通道，配对码：%1").arg(code));
            QCOMPARE(status->caption(), QStringLiteral("已连上服务器"));
            // The server sees exactly one legacy client, and its peer carries a lane.
            QVERIFY(server.session.peerOf(server.legacyClients.connections().value(0)) && server.session.peerOf(server.legacyClients.connections().value(0))->lane());
        }
        QTRY_VERIFY(!window.session().isConnected());

        // Another server on the same address and port; a file waits.
        QTemporaryDir source;
        const QString file = source.filePath(QStringLiteral("x.txt"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("not for an impostor");
        }
        // The file is queued before the second server exists, so any send to the impostor would
        // show in its save folder.
        window.session().enqueue({file});
        {
            // Same address and same lane port, but a different certificate from the one recorded
            // on the first connect, so the check finds a changed key.
            LaneServer server(m_second, port);
            window.connectTo(QStringLiteral("127.0.0.1"));
            QTRY_COMPARE(status->caption(), QStringLiteral("服务器身份已改变，未发送任何文件"));
            QCOMPARE(status->textColor(), quint32(0x000000FF));
            // The tooltip carries both fingerprints: the recorded one and the one just offered.
            QVERIFY(status->toolTip().contains(QString::fromLatin1(Sha256::hexOf(m_first.certificate().toDer()))));
            QVERIFY(status->toolTip().contains(QString::fromLatin1(Sha256::hexOf(m_second.certificate().toDer()))));
            QVERIFY(!window.session().isConnected());
            // The refused server sees its legacy connection closed, and no file entry appears,
            // hidden ones included.
            QTRY_COMPARE(server.legacyClients.addresses().size(), 0);
            QCOMPARE(QDir(server.save.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                     QStringList());
            // The refusal leaves the queue untouched, so the file is still waiting for the next
            // connect.
            QCOMPARE(window.session().queue().count(), 1);

            // The menu entry forgets the key of the address in the box; the
            // next connect records the new one and the file goes.
            QAction *forget = window.findChild<QAction *>(QStringLiteral("forgetServerKey"));
            QVERIFY(forget);
            // The entry must be reachable from the send menu, not just exist as an object.
            QVERIFY(window.sendActions().menu()->actions().contains(forget));
            forget->trigger();
            QCOMPARE(messages.value(0), QStringLiteral("已忘记127.0.0.1的密钥，下次连接时重新记录"));
            window.connectTo(QStringLiteral("127.0.0.1"));
            const QString code = PairingCode::of(m_client.certificate(), m_second.certificate());
            QTRY_COMPARE(status->toolTip(), QStringLiteral("加密通道，配对码：%1").arg(code));
            // 19 is the length of "not for an impostor", so the file arrived whole; the long
            // timeout covers a real-time transfer.
            QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(QDir(server.save.path()).filePath(QStringLiteral("x.txt"))).size(),
                                      qint64(19), 20000);
        }
    }

    // A damaged record of servers: the server gets nothing, the status says
    // so in red naming the file, and the record stays as it was.  An
    // identity file others may read: the window says why and closes,
    // connecting to nothing.
    void damagedFilesSendNothing()
    {
        const quint16 port = freePortPair();
        QVERIFY(port != 0);
        QTemporaryDir settings;
        QStringList messages;
        ClientOptions options;
        options.port = port;
        options.showStartupPicture = false;
        options.settingsFolder = settings.path();
        options.desktop.messageBox = [&messages](const QString &text) { messages << text; };
        // The record sits in the window's own lane folder and holds one line per server, keyed as
        // address:lanePort.
        const QString record = ClientLane::folder() + QStringLiteral("/known-lane-servers");
        // The fingerprint field is 63 characters, one short of the 64 hex characters of a SHA-256
        // value, which makes the line unreadable as a record.
        const QByteArray damaged = "127.0.0.1:" + QByteArray::number(port + 1) + " " + QByteArray(63, 'a') + "\n";
        {
            QFile file(record);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
        }
        // The guard still runs when a QVERIFY returns early, so the shared client folder never
        // keeps the damaged record or loosened permissions for later tests.
        const auto cleanUp = qScopeGuard([&] {
            QFile::remove(record);
            QFile::setPermissions(ClientLane::folder() + QStringLiteral("/lane-identity.pem"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        });
        QTemporaryDir source;
        const QString file = source.filePath(QStringLiteral("x.txt"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("for nobody");
        }
        {
            ClientWindow window(options);
            window.startUp();
            auto *status = window.findChild<ui::TransparentLabel *>(QStringLiteral("透明标签3"));
            QVERIFY(status);
            window.session().enqueue({file});
            LaneServer server(m_first, port);
            window.connectTo(QStringLiteral("127.0.0.1"));
            QTRY_COMPARE(status->caption(), QStringLiteral("服务器记录文件已损坏，未发送任何文件"));
            QCOMPARE(status->textColor(), quint32(0x000000FF));
            QVERIFY2(status->toolTip().contains(record), qPrintable(status->toolTip()));
            QVERIFY(!window.session().isConnected());
            QTRY_COMPARE(server.legacyClients.addresses().size(), 0);
            QCOMPARE(QDir(server.save.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                     QStringList());
            // The record must come back byte for byte, so a damaged file is never rewritten or
            // repaired.
            QFile kept(record);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), damaged);
        }

        // Removing the record first ensures the next window fails only because of the identity
        // file's wider read permissions.
        QVERIFY(QFile::remove(record));
        QVERIFY(QFile::setPermissions(ClientLane::folder() + QStringLiteral("/lane-identity.pem"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                          | QFileDevice::ReadOther));
        ClientWindow window(options);
        // The spy is in place before startUp, since the window may close during it.
        QSignalSpy closing(&window, &ui::Window::closing);
        window.startUp();
        QTRY_COMPARE(closing.size(), 1);
        // Exactly one message appears, giving the reason and naming the option that runs without a
        // lane.
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith(QStringLiteral("无法使用加密通道：")) && messages.first().contains(QStringLiteral("--no-lane")),
                 qPrintable(messages.first()));
        // Not even a connect is begun.
        window.connectTo(QStringLiteral("127.0.0.1"));
        // The window's own client unit shows whether a connect was begun at all after the window
        // refused to start.
        auto *tcp = window.findChild<TcpClientUnit *>(QStringLiteral("客户1"));
        QVERIFY(tcp);
        QVERIFY(!tcp->isConnecting());
        QVERIFY(!window.session().isConnected());
    }

private:
    QTemporaryDir m_folder;
    LaneIdentity m_first;
    LaneIdentity m_second;
    LaneIdentity m_client;
};

// QTEST_MAIN gives the window a full GUI application, unlike the guiless binding tests.
QTEST_MAIN(ClientLaneTest)
#include "ClientLaneTest.moc"
