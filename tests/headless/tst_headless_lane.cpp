// The encrypted lane between the real programs over loopback: files and
// folder trees move over it byte for byte, a proxy on the lane port sees
// only TLS, the legacy connection beside it stays silent, a peer without
// the lane sees today's bytes and pauses whatever listens on the port
// after it, a server whose identity changed gets nothing, and content kept
// of cut files goes after a day, at either program's start.

#include <QDateTime>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "FreePortPair.h"
#include "HangingListener.h"
#include "HeadlessSupport.h"
#include "WireTap.h"

using namespace headless;

using zelvo::test::freePortPair;

namespace {

// Each program's settings folder (identity and record of servers).
QProcessEnvironment withConfig(const QString &folder)
{
    QProcessEnvironment environment = displaylessEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
    return environment;
}

QStringList serverArguments(quint16 port, const QString &save, const QStringList &more = {})
{
    return QStringList{QStringLiteral("--headless"), QStringLiteral("--port"), QString::number(port),
                       QStringLiteral("--save-dir"), save}
           + more;
}

QStringList clientArguments(quint16 port, const QString &save, const QStringList &more = {})
{
    return QStringList{QStringLiteral("--headless"), QStringLiteral("--connect"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("--port"), QString::number(port), QStringLiteral("--save-dir"), save}
           + more;
}

// Forwards every connection to 127.0.0.1:target and keeps what went each
// way.
class Forwarder : public QObject {
public:
    Forwarder(quint16 listenPort, quint16 target) : m_target(target)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *inner = m_server.nextPendingConnection()) {
                auto *outer = new QTcpSocket(this);
                connect(inner, &QTcpSocket::readyRead, this, [this, inner, outer] {
                    const QByteArray bytes = inner->readAll();
                    toServer += bytes;
                    outer->write(bytes);
                });
                connect(outer, &QTcpSocket::readyRead, this, [this, inner, outer] {
                    const QByteArray bytes = outer->readAll();
                    toClient += bytes;
                    inner->write(bytes);
                });
                connect(inner, &QTcpSocket::disconnected, outer, &QTcpSocket::disconnectFromHost);
                connect(outer, &QTcpSocket::disconnected, inner, &QTcpSocket::disconnectFromHost);
                outer->connectToHost(QHostAddress::LocalHost, m_target);
                ++connections;
            }
        });
        m_server.listen(QHostAddress::LocalHost, listenPort);
    }
    bool isListening() const { return m_server.isListening(); }

    QByteArray toServer;
    QByteArray toClient;
    int connections = 0;

private:
    QTcpServer m_server;
    quint16 m_target;
};

// Something that is not a lane server on a port: it accepts, and stays
// silent or answers garbage; or a legacy peer that keeps what it is sent.
class Listener : public QObject {
public:
    enum class Answer { Silence, Garbage };

    Listener(quint16 port, Answer answer)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this, answer] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    const bool first = received.isEmpty();
                    received += socket->readAll();
                    if (first && firstBytes)
                        firstBytes();
                });
                if (answer == Answer::Garbage)
                    socket->write(QByteArray(300, '\x5a') + "HTTP/1.0 400 Bad Request\r\n\r\n");
            }
        });
        m_server.listen(QHostAddress::LocalHost, port);
    }
    bool isListening() const { return m_server.isListening(); }

    QByteArray received;
    int connections = 0;
    std::function<void()> firstBytes; // called as the first bytes come in

private:
    QTcpServer m_server;
};

} // namespace

class LaneTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A file and a folder tree go over the lane, both ways at once, byte
    // for byte; both programs show the same pairing code.
    void movesFilesAndTreesOverTheLane()
    {
        QTemporaryDir config;
        QTemporaryDir source;
        QTemporaryDir serverSave;
        QTemporaryDir clientSave;
        const QMap<QString, QByteArray> files = {
            {QStringLiteral("a.bin"), mixedContent(3000000, 11)},
            {QStringLiteral("相册/说明.txt"), QByteArrayLiteral("hello\n")},
            {QStringLiteral("相册/子/b.jpg"), mixedContent(70000, 12)},
            {QStringLiteral("相册/子/empty"), QByteArray()},
        };
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY(writeFile(source.filePath(it.key()), it.value()));
        const QByteArray down = mixedContent(500000, 13);
        QVERIFY(writeFile(source.filePath(QStringLiteral("down/down.bin")), down));

        ProgramRun server(serverProgram(),
                          serverArguments(0, serverSave.path(), {source.filePath(QStringLiteral("down/down.bin"))}),
                          withConfig(config.path()));
        const quint16 port = server.listeningPort();
        QVERIFY(port != 0);
        QVERIFY2(!server.waitForLine(QStringLiteral("encrypted lane on port %1").arg(port + 1)).isNull(),
                 qPrintable(server.output() + server.errors()));

        ProgramRun client(clientProgram(),
                          clientArguments(port, clientSave.path(),
                                          {source.filePath(QStringLiteral("a.bin")), source.filePath(QStringLiteral("相册"))}),
                          withConfig(config.path()));
        const QString clientCode = client.waitForLine(
            QStringLiteral("connected to 127\\.0\\.0\\.1:%1 over the encrypted lane, pairing code (\\d{6})").arg(port));
        QVERIFY2(!clientCode.isNull(), qPrintable(client.output() + client.errors()));
        const QString serverCode =
            server.waitForLine(QStringLiteral("client 127\\.0\\.0\\.1:\\d+: encrypted lane, pairing code (\\d{6})"));
        QCOMPARE(serverCode, clientCode);

        QCOMPARE(client.exitStatus(120000), 0);
        QMap<QString, QByteArray> expected = files;
        expected.insert(QStringLiteral("相册/"), {});
        expected.insert(QStringLiteral("相册/子/"), {});
        QTRY_COMPARE_WITH_TIMEOUT(tree(serverSave.path()), expected, StepTimeoutMs);
        QCOMPARE(tree(clientSave.path()), (QMap<QString, QByteArray>{{QStringLiteral("down.bin"), down}}));
        // The server's own file counts as sent once the client's receipt is
        // read, which may come after the client has ended.
        QVERIFY2(!server.waitForLine(QStringLiteral("sent down\\.bin .*")).isNull(), qPrintable(server.output()));
        server.sendSignal(SIGTERM);
        QCOMPARE(server.exitStatus(), 0);
    }

    // Between the programs sit forwarders on both ports (so the server sees
    // neither of the client's own ends and ties the lane by its address):
    // the lane carries a TLS handshake and none of the file's name or
    // content, the legacy connection carries nothing at all, and the file
    // is in place at the server, whole, by the time the client has ended
    // (it ends on the server's receipt, closing the lane the graceful way).
    void proxyOnTheLaneSeesOnlyTls()
    {
        QTemporaryDir config;
        QTemporaryDir source;
        QTemporaryDir serverSave;
        QTemporaryDir clientSave;
        const QString name = QStringLiteral("secret-name-7f3a.bin");
        const QByteArray content = mixedContent(400000, 21);
        QVERIFY(writeFile(source.filePath(name), content));

        ProgramRun server(serverProgram(), serverArguments(0, serverSave.path()), withConfig(config.path()));
        const quint16 serverPort = server.listeningPort();
        QVERIFY(serverPort != 0);
        QVERIFY(!server.waitForLine(QStringLiteral("encrypted lane on port %1").arg(serverPort + 1)).isNull());
        const quint16 proxyPort = freePortPair();
        Forwarder legacy(proxyPort, serverPort);
        Forwarder lane(proxyPort + 1, serverPort + 1);
        QVERIFY(legacy.isListening() && lane.isListening());

        ProgramRun client(clientProgram(), clientArguments(proxyPort, clientSave.path(), {source.filePath(name)}),
                          withConfig(config.path()));
        QTRY_VERIFY_WITH_TIMEOUT(!client.isRunning(), 120000);
        QCOMPARE(client.exitStatus(), 0);
        QVERIFY2(client.output().contains(QLatin1String("over the encrypted lane")), qPrintable(client.output()));
        QVERIFY2(!client.output().contains(QLatin1String("connection closed by the server")),
                 qPrintable(client.output()));
        QCOMPARE(readFile(serverSave.filePath(name)), content);

        QCOMPARE(legacy.connections, 1);
        QCOMPARE(legacy.toServer, QByteArray());
        QCOMPARE(legacy.toClient, QByteArray());
        QCOMPARE(lane.connections, 1);
        // A TLS handshake record opens the lane, each way.
        QVERIFY(lane.toServer.size() > content.size());
        QCOMPARE(quint8(lane.toServer.at(0)), quint8(0x16));
        QCOMPARE(quint8(lane.toClient.at(0)), quint8(0x16));
        const QByteArray lanes = lane.toServer + lane.toClient;
        for (const QByteArray &secret : {name.toUtf8(), content.mid(1000, 32), content.right(32)})
            QVERIFY2(!lanes.contains(secret), secret.constData());
        server.sendSignal(SIGTERM);
        QCOMPARE(server.exitStatus(), 0);
    }

    void legacyPeerSeesTodaysWire_data()
    {
        QTest::addColumn<int>("nextPort"); // -1: nothing, else a Listener::Answer
        QTest::addColumn<QStringList>("clientOptions");
        QTest::newRow("nothing on the next port") << -1 << QStringList();
        QTest::newRow("next port accepts, stays silent") << int(Listener::Answer::Silence) << QStringList();
        QTest::newRow("next port answers garbage") << int(Listener::Answer::Garbage) << QStringList();
        QTest::newRow("--no-lane, next port silent")
            << int(Listener::Answer::Silence) << QStringList{QStringLiteral("--no-lane")};
    }

    // A raw legacy server sees exactly the messages and pauses of today's
    // client, whatever is on the port after it; with --no-lane the client
    // does not even knock there.
    void legacyPeerSeesTodaysWire()
    {
        QFETCH(int, nextPort);
        QFETCH(QStringList, clientOptions);
        QTemporaryDir config;
        QTemporaryDir source;
        QTemporaryDir clientSave;
        const QByteArray content = mixedContent(250000, 31);
        const QString file = source.filePath(QStringLiteral("wire.bin"));
        QVERIFY(writeFile(file, content));

        const quint16 port = freePortPair();
        QVERIFY(port != 0);
        Listener peer(port, Listener::Answer::Silence);
        QVERIFY(peer.isListening());
        std::unique_ptr<Listener> next;
        if (nextPort >= 0) {
            next = std::make_unique<Listener>(port + 1, Listener::Answer(nextPort));
            QVERIFY(next->isListening());
        }

        // What the client sends to the legacy port, from its SYN on.
        WireTap wire(port, WireTap::Port::Destination);
        ProgramRun client(clientProgram(), clientArguments(port, clientSave.path(), clientOptions + QStringList{file}),
                          withConfig(config.path()));
        const QByteArray name = nameMessage("wire.bin");
        const QByteArray size = sizeMessage(content.size());
        const QByteArray expected = name + size + content + endMessage();
        QTRY_VERIFY_WITH_TIMEOUT(peer.received.size() >= expected.size(), StepTimeoutMs);
        QCOMPARE(peer.received, expected);
        QTRY_VERIFY_WITH_TIMEOUT(!client.isRunning(), StepTimeoutMs);
        QCOMPARE(client.exitStatus(), 0);
        QVERIFY2(client.output().contains(QStringLiteral("connected to 127.0.0.1:%1\n").arg(port)),
                 qPrintable(client.output()));
        if (next && clientOptions.contains(QStringLiteral("--no-lane")))
            QCOMPARE(next->connections, 0);
        if (!wire.isOpen())
            QSKIP(qPrintable(QStringLiteral("pauses not measured: ") + wire.error()));
        verifyLegacyPauses(wire, name.size(), size.size(), content.size());
    }

    // A legacy peer whose next port swallows connects (as a firewall that
    // drops them does): the first time, the client holds the file until its
    // lane attempt gives up, and records the server as having no lane; the
    // next time, the file's name comes while the lane is still being tried.
    // The record's earlier lines stay as they were.
    void serverWithoutLaneIsWaitedForOnce()
    {
        QTemporaryDir config;
        QTemporaryDir source;
        QTemporaryDir clientSave;
        const QString file = source.filePath(QStringLiteral("early.bin"));
        QVERIFY(writeFile(file, mixedContent(3000, 51)));
        const quint16 port = freePortPair();
        QVERIFY(port != 0);
        Listener peer(port, Listener::Answer::Silence);
        QVERIFY(peer.isListening());
        zelvo::test::HangingListener next(true, port + 1);
        if (!next.hangs())
            QSKIP("this system answers connects beyond a full accept queue");
        const QString record = config.filePath(QStringLiteral("zelvo-transfer/known-lane-servers"));
        const QByteArray earlier = "10.0.0.5:19731 " + QByteArray(64, 'c') + "\n";
        QVERIFY(writeFile(record, earlier));

        const QByteArray name = nameMessage("early.bin");
        for (const bool second : {false, true}) {
            peer.received.clear();
            std::unique_ptr<ProgramRun> client;
            int connecting = -1; // whether the lane was still being tried as the name came
            peer.firstBytes = [&] { connecting = client->isConnectingTo(port + 1); };
            client = std::make_unique<ProgramRun>(clientProgram(), clientArguments(port, clientSave.path(), {file}),
                                                  withConfig(config.path()));
            QTRY_VERIFY_WITH_TIMEOUT(peer.received.size() >= name.size(), StepTimeoutMs);
            QVERIFY(peer.received.startsWith(name));
            QCOMPARE(connecting, int(second));
            QCOMPARE(client->exitStatus(), 0);
            // All of it read here before the next run.
            QTRY_VERIFY_WITH_TIMEOUT(peer.received.endsWith(endMessage()), StepTimeoutMs);
            QVERIFY2(client->output().contains(QStringLiteral("connected to 127.0.0.1:%1\n").arg(port)),
                     qPrintable(client->output()));
            QVERIFY2(!client->errors().contains(QLatin1String("warning")), qPrintable(client->errors()));
            QCOMPARE(readFile(record), earlier + QStringLiteral("127.0.0.1:%1 none\n").arg(port + 1).toUtf8());
        }
    }

    // A server recorded without a lane that now has one: its lane comes up
    // beside a legacy connection that may already carry the file, the file
    // arrives whole, and the record becomes the server's certificate, held
    // to from then on like any other.
    void serverRecordedWithoutLaneGainsOne()
    {
        QTemporaryDir clientConfig;
        QTemporaryDir serverConfig;
        QTemporaryDir source;
        QTemporaryDir serverSave;
        QTemporaryDir clientSave;
        const QString file = source.filePath(QStringLiteral("late.bin"));
        const QByteArray content = mixedContent(20000, 52);
        QVERIFY(writeFile(file, content));
        ProgramRun server(serverProgram(), serverArguments(0, serverSave.path()), withConfig(serverConfig.path()));
        const quint16 port = server.listeningPort();
        QVERIFY(port != 0);
        QVERIFY(!server.waitForLine(QStringLiteral("encrypted lane on port %1").arg(port + 1)).isNull());
        const QString record = clientConfig.filePath(QStringLiteral("zelvo-transfer/known-lane-servers"));
        QVERIFY(writeFile(record, QStringLiteral("127.0.0.1:%1 none\n").arg(port + 1).toUtf8()));

        ProgramRun client(clientProgram(), clientArguments(port, clientSave.path(), {file}),
                          withConfig(clientConfig.path()));
        QCOMPARE(client.exitStatus(60000), 0);
        QVERIFY2(client.output().contains(QLatin1String("encrypted lane")), qPrintable(client.output()));
        QVERIFY(!server.waitForLine(QStringLiteral("received 20000 bytes: .*late\\.bin")).isNull());
        QCOMPARE(readFile(serverSave.filePath(QStringLiteral("late.bin"))), content);
        const QByteArray recorded = readFile(record);
        QVERIFY2(QRegularExpression(QStringLiteral("^127\\.0\\.0\\.1:%1 [0-9a-f]{64}\n$").arg(port + 1))
                     .match(QString::fromUtf8(recorded))
                     .hasMatch(),
                 recorded.constData());
        server.sendSignal(SIGTERM);
        QCOMPARE(server.exitStatus(), 0);
    }

    // A server that presents another certificate than the one recorded for
    // its address gets nothing, over either connection; the client ends
    // with 2 and says how to forget the old key, after which the next
    // connect records the new one.  A recorded server without a lane still
    // gets the file, with a warning.
    void changedIdentityIsRefused()
    {
        QTemporaryDir clientConfig;
        QTemporaryDir firstServerConfig;
        QTemporaryDir secondServerConfig;
        QTemporaryDir source;
        QTemporaryDir serverSave;
        QTemporaryDir clientSave;
        const QString file = source.filePath(QStringLiteral("x.bin"));
        QVERIFY(writeFile(file, mixedContent(5000, 41)));
        quint16 port = 0;
        {
            ProgramRun server(serverProgram(), serverArguments(0, serverSave.path()),
                              withConfig(firstServerConfig.path()));
            port = server.listeningPort();
            QVERIFY(port != 0);
            QVERIFY(!server.waitForLine(QStringLiteral("encrypted lane on port %1").arg(port + 1)).isNull());
            ProgramRun client(clientProgram(), clientArguments(port, clientSave.path(), {file}),
                              withConfig(clientConfig.path()));
            QCOMPARE(client.exitStatus(60000), 0);
            server.sendSignal(SIGTERM);
            QCOMPARE(server.exitStatus(), 0);
        }
        QVERIFY(QFile::remove(QDir(serverSave.path()).filePath(QStringLiteral("x.bin"))));

        ProgramRun server(serverProgram(), serverArguments(port, serverSave.path()),
                          withConfig(secondServerConfig.path()));
        QVERIFY(!server.waitForLine(QStringLiteral("encrypted lane on port %1").arg(port + 1)).isNull());
        {
            ProgramRun client(clientProgram(), clientArguments(port, clientSave.path(), {file}),
                              withConfig(clientConfig.path()));
            QCOMPARE(client.exitStatus(60000), 2);
            const QString errors = client.errors();
            QVERIFY2(errors.contains(QLatin1String("identity changed")), qPrintable(errors));
            QVERIFY2(errors.contains(QLatin1String("--forget-peer 127.0.0.1")), qPrintable(errors));
            QVERIFY2(!client.output().contains(QLatin1String("connected to")), qPrintable(client.output()));
        }
        QCOMPARE(tree(serverSave.path()), (QMap<QString, QByteArray>{}));

        ProgramRun forget(clientProgram(), {QStringLiteral("--forget-peer"), QStringLiteral("127.0.0.1")},
                          withConfig(clientConfig.path()));
        QCOMPARE(forget.exitStatus(), 0);
        ProgramRun again(clientProgram(), clientArguments(port, clientSave.path(), {file}),
                         withConfig(clientConfig.path()));
        QCOMPARE(again.exitStatus(60000), 0);
        QVERIFY2(again.output().contains(QLatin1String("over the encrypted lane")), qPrintable(again.output()));
        // The server read the refused client's connection before this one:
        // the one file it received came after the key was forgotten.
        QVERIFY(!server.waitForLine(QStringLiteral("received 5000 bytes: .*x\\.bin")).isNull());
        QCOMPARE(server.output().count(QLatin1String("receiving ")), 1);
        server.sendSignal(SIGTERM);
        QCOMPARE(server.exitStatus(), 0);

        // The recorded server now answers without a lane (an older copy, or
        // its lane port blocked): the file still goes, with a warning.
        ProgramRun legacyOnly(serverProgram(), serverArguments(port, serverSave.path(), {QStringLiteral("--no-lane")}),
                              withConfig(secondServerConfig.path()));
        QCOMPARE(legacyOnly.listeningPort(), port);
        ProgramRun warned(clientProgram(), clientArguments(port, clientSave.path(), {file}),
                          withConfig(clientConfig.path()));
        QCOMPARE(warned.exitStatus(60000), 0);
        QVERIFY2(warned.errors().contains(QLatin1String("had an encrypted lane before and has none now")),
                 qPrintable(warned.errors()));
        QVERIFY2(warned.output().contains(QStringLiteral("connected to 127.0.0.1:%1\n").arg(port)),
                 qPrintable(warned.output()));
        legacyOnly.sendSignal(SIGTERM);
        QCOMPARE(legacyOnly.exitStatus(), 0);
    }

    // A record of servers with a character missing, or an identity file
    // that others may read: the client ends with 2 naming the file, the
    // server (recorded with a lane) gets nothing on either connection, and
    // the record is left as it was for its owner to repair.
    void damagedFilesSendNothing_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("record of servers cut by one character") << "record";
        QTest::newRow("identity file with mode 0644") << "identity";
    }
    void damagedFilesSendNothing()
    {
        QFETCH(QString, damage);
        QTemporaryDir clientConfig;
        QTemporaryDir serverConfig;
        QTemporaryDir source;
        QTemporaryDir serverSave;
        QTemporaryDir clientSave;
        const QString file = source.filePath(QStringLiteral("x.bin"));
        QVERIFY(writeFile(file, mixedContent(3000, 43)));
        ProgramRun server(serverProgram(), serverArguments(0, serverSave.path()), withConfig(serverConfig.path()));
        const quint16 port = server.listeningPort();
        QVERIFY(port != 0);
        QVERIFY(!server.waitForLine(QStringLiteral("encrypted lane on port %1").arg(port + 1)).isNull());
        {
            ProgramRun first(clientProgram(), clientArguments(port, clientSave.path(), {file}),
                             withConfig(clientConfig.path()));
            QCOMPARE(first.exitStatus(60000), 0);
        }
        QVERIFY(!server.waitForLine(QStringLiteral("received 3000 bytes: .*x\\.bin")).isNull());
        QVERIFY(QFile::remove(QDir(serverSave.path()).filePath(QStringLiteral("x.bin"))));
        const qsizetype receivingBefore = server.output().count(QLatin1String("receiving "));

        const QString folder = clientConfig.filePath(QStringLiteral("zelvo-transfer"));
        const QString record = folder + QStringLiteral("/known-lane-servers");
        const QString identity = folder + QStringLiteral("/lane-identity.pem");
        QString named;
        if (damage == QLatin1String("record")) {
            // The last digit of the fingerprint goes.
            QByteArray text = readFile(record);
            QVERIFY(text.endsWith('\n'));
            text.remove(text.size() - 2, 1);
            QVERIFY(writeFile(record, text));
            named = record;
        } else {
            QVERIFY(QFile::setPermissions(identity, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ReadGroup | QFileDevice::ReadOther));
            named = identity;
        }
        const QByteArray recordBefore = readFile(record);

        ProgramRun client(clientProgram(), clientArguments(port, clientSave.path(), {file}),
                          withConfig(clientConfig.path()));
        QCOMPARE(client.exitStatus(60000), 2);
        const QString errors = client.errors();
        QVERIFY2(errors.contains(named) && errors.contains(QLatin1String("nothing was sent")), qPrintable(errors));
        QVERIFY2(!client.output().contains(QLatin1String("connected to")), qPrintable(client.output()));
        QCOMPARE(readFile(record), recordBefore);
        server.sendSignal(SIGTERM);
        QCOMPARE(server.exitStatus(), 0);
        QCOMPARE(server.output().count(QLatin1String("receiving ")), receivingBefore);
        QCOMPARE(tree(serverSave.path()), (QMap<QString, QByteArray>{}));
    }

    // A fixed port whose next one another program holds: the server says
    // so before its listening line and serves on the legacy port alone;
    // with --lane-only it does not start.
    void fixedPortWhoseNextIsTaken()
    {
        QTemporaryDir config;
        QTemporaryDir save;
        const quint16 port = freePortPair();
        QVERIFY(port != 0);
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::Any, port + 1));
        {
            ProgramRun server(serverProgram(), serverArguments(port, save.path()), withConfig(config.path()));
            QCOMPARE(server.listeningPort(), port);
            const QString errors = server.errors();
            QVERIFY2(errors.contains(QStringLiteral("no encrypted lane, files go in clear text: cannot listen on port %1")
                                         .arg(port + 1)),
                     qPrintable(errors));
            QTcpSocket client;
            client.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(client.waitForConnected(StepTimeoutMs));
            QVERIFY(!server.waitForLine(QStringLiteral("client entered: .*")).isNull());
        }
        ProgramRun laneOnly(serverProgram(), serverArguments(port, save.path(), {QStringLiteral("--lane-only")}),
                            withConfig(config.path()));
        QCOMPARE(laneOnly.exitStatus(), 2);
        QVERIFY(laneOnly.errors().contains(QStringLiteral("cannot listen on port %1").arg(port + 1)));
    }

    // --lane-only: a legacy client without a lane is closed after 3 s, a
    // client with one is served.  --no-lane: no lane port at all.
    void laneOnlyAndNoLaneServers()
    {
        QTemporaryDir config;
        QTemporaryDir serverSave;
        quint16 port = 0;
        {
            ProgramRun server(serverProgram(), serverArguments(0, serverSave.path(), {QStringLiteral("--lane-only")}),
                              withConfig(config.path()));
            port = server.listeningPort();
            QVERIFY(port != 0);
            QVERIFY(!server.waitForLine(QStringLiteral("encrypted lane on port %1").arg(port + 1)).isNull());
            QTcpSocket raw;
            raw.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(raw.waitForConnected(StepTimeoutMs));
            QVERIFY(raw.waitForDisconnected(StepTimeoutMs));
            QVERIFY(!server.waitForLine(QStringLiteral("client .* closed: no encrypted lane within 3 s.*")).isNull());
        }
        ProgramRun server(serverProgram(), serverArguments(port, serverSave.path(), {QStringLiteral("--no-lane")}),
                          withConfig(config.path()));
        QCOMPARE(server.listeningPort(), port);
        QTcpSocket lane;
        lane.connectToHost(QHostAddress::LocalHost, port + 1);
        QVERIFY(!lane.waitForConnected(StepTimeoutMs));
        QCOMPARE(lane.error(), QAbstractSocket::ConnectionRefusedError);
    }

    void expiredKeptContentGoesAtStart_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("server") << true;
        QTest::newRow("client") << false;
    }

    // Content kept of a cut file for more than a day goes from the save
    // folder as soon as either program starts, before any lane; younger
    // kept content and the user's own old files stay.
    void expiredKeptContentGoesAtStart()
    {
        QFETCH(bool, server);
        QTemporaryDir config;
        QTemporaryDir save;
        const QString old = save.filePath(QStringLiteral(".zelvo-kept-") + QString(64, QLatin1Char('a')));
        const QString young = save.filePath(QStringLiteral(".zelvo-kept-") + QString(64, QLatin1Char('b')));
        const QString own = save.filePath(QStringLiteral("notes.txt"));
        const QDateTime now = QDateTime::currentDateTime();
        for (const auto &[path, hoursAgo] : {std::pair{old, 25}, std::pair{young, 23}, std::pair{own, 25}}) {
            QVERIFY(writeFile(path, "content"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite)
                    && file.setFileTime(now.addSecs(-hoursAgo * 3600), QFileDevice::FileModificationTime));
        }

        if (server) {
            const quint16 port = freePortPair();
            QVERIFY(port != 0);
            ProgramRun run(serverProgram(), serverArguments(port, save.path()), withConfig(config.path()));
            QCOMPARE(run.listeningPort(), port);
            QVERIFY(!QFile::exists(old));
            run.sendSignal(SIGTERM);
            QCOMPARE(run.exitStatus(), 0);
        } else {
            // Nothing to connect to: it ends at once, having started.
            ProgramRun run(clientProgram(), clientArguments(closedPort(), save.path()), withConfig(config.path()));
            QCOMPARE(run.exitStatus(), 2);
            QVERIFY(!QFile::exists(old));
        }
        QVERIFY(QFile::exists(young));
        QVERIFY(QFile::exists(own));
    }
};

QTEST_GUILESS_MAIN(LaneTest)
#include "tst_headless_lane.moc"
