// The programs without a window beside a real (private) Avahi daemon: the
// server announces itself, `transfer-client --list` finds it and
// `--connect NAME` reaches it, also after the daemon went away and came
// back.  Runs inside tests/discovery/avahi-rig.sh.
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "DiscoverySupport.h"
#include "FreePortPair.h"
#include "HangingListener.h"

using namespace discovery_test;
using headless::StepTimeoutMs;

class DiscoveryHeadlessTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("ZELVO_AVAHI_RIG"))
            QSKIP("needs the private Avahi daemon of avahi-rig.sh");
    }

    // Found by a listing started with the server (it browses for 3 s), also
    // by avahi-browse with the version in TXT; gone once the server ends.
    void foundAtStartAndGoneAfterStop()
    {
        QTemporaryDir save;
        ProgramRun server(headless::serverProgram(), serverArguments(save.path()));
        const quint16 port = server.listeningPort();
        QVERIFY(port != 0);
        const Listing found = list();
        QCOMPARE(found.status, 0);
        QVERIFY2(found.has(hostName(), QStringLiteral("127.0.0.1"), port), qPrintable(found.lines.join(u'|')));

        QProcess browse;
        browse.start(QStringLiteral("avahi-browse"), {QStringLiteral("-rtp"), QStringLiteral("_zelvo-transfer._tcp")});
        QVERIFY(browse.waitForFinished(StepTimeoutMs));
        const QString browsed = QString::fromUtf8(browse.readAllStandardOutput());
        // The lane's port is announced beside the version.
        QVERIFY2(browsed.contains(QStringLiteral(";127.0.0.1;%1;\"lane=%2\" \"version=%3\"")
                                      .arg(port)
                                      .arg(port + 1)
                                      .arg(QStringLiteral(ZELVO_VERSION))),
                 qPrintable(browsed));

        server.sendSignal(SIGTERM);
        QCOMPARE(server.exitStatus(), 0);
        const Listing after = list();
        QCOMPARE(after.status, 0);
        QVERIFY2(!after.hasPort(port), qPrintable(after.lines.join(u'|')));
    }

    // Two servers of one computer: the second takes Avahi's alternative
    // name; --no-announce keeps a third out of the list.
    void secondServerTakesAlternativeName()
    {
        QTemporaryDir save;
        ProgramRun first(headless::serverProgram(), serverArguments(save.path()));
        const quint16 firstPort = first.listeningPort();
        QVERIFY(!first.waitForLine(QStringLiteral("announced on the local network as (.*)")).isNull());
        ProgramRun second(headless::serverProgram(), serverArguments(save.path()));
        const quint16 secondPort = second.listeningPort();
        const QString secondName = second.waitForLine(QStringLiteral("announced on the local network as (.*)"));
        QCOMPARE(secondName, hostName() + QStringLiteral(" #2"));
        ProgramRun hidden(headless::serverProgram(), serverArguments(save.path(), {QStringLiteral("--no-announce")}));
        const quint16 hiddenPort = hidden.listeningPort();
        QVERIFY(hiddenPort != 0);

        const Listing listing = list();
        QCOMPARE(listing.status, 0);
        QVERIFY(listing.has(hostName(), QStringLiteral("127.0.0.1"), firstPort));
        QVERIFY(listing.has(secondName, QStringLiteral("127.0.0.1"), secondPort));
        QVERIFY(!listing.hasPort(hiddenPort));
    }

    // The name found on the network gives the address and the port (the
    // server listens on a port the client is not told).
    void connectByName()
    {
        QTemporaryDir save;
        const SourceFile source(QStringLiteral("named.bin"), 300000, 23);
        QVERIFY(source.written);
        ProgramRun server(headless::serverProgram(), serverArguments(save.path()));
        QVERIFY(server.listeningPort() != 0);
        QVERIFY(!server.waitForLine(QStringLiteral("announced on the local network as (.*)")).isNull());

        QTemporaryDir clientSave;
        ProgramRun client(headless::clientProgram(),
                          {QStringLiteral("--headless"), QStringLiteral("--fast"), QStringLiteral("--connect"),
                           hostName().toUpper(), QStringLiteral("--save-dir"), clientSave.path(), source.path});
        QCOMPARE(client.exitStatus(), 0);
        QVERIFY(client.output().contains(QStringLiteral("found %1 on the local network").arg(hostName())));
        QTRY_COMPARE_WITH_TIMEOUT(headless::readFile(save.filePath(QStringLiteral("named.bin"))), source.content,
                                  StepTimeoutMs);
    }

    void announcementSaysWhetherToWait_data()
    {
        QTest::addColumn<bool>("lane");
        QTest::newRow("announced without a lane") << false;
        QTest::newRow("announced with a lane") << true;
    }

    // A server picked by name whose announcement names no lane is not
    // waited for: its file's name arrives while the client still tries the
    // port after it (which swallows connects here).  One that announces a
    // lane is waited for, as any server met for the first time.
    void announcementSaysWhetherToWait()
    {
        QFETCH(bool, lane);
        QTemporaryDir save;
        QTemporaryDir config;
        const SourceFile source(QStringLiteral("announced.bin"), 3000, 24);
        QVERIFY(source.written);
        const quint16 port = zelvo::test::freePortPair();
        QVERIFY(port != 0);
        QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--port"), QString::number(port),
                              QStringLiteral("--save-dir"), save.path()};
        std::unique_ptr<zelvo::test::HangingListener> next;
        if (!lane) {
            next = std::make_unique<zelvo::test::HangingListener>(true, port + 1);
            if (!next->hangs())
                QSKIP("this system answers connects beyond a full accept queue");
            arguments << QStringLiteral("--no-lane");
        }
        auto server = std::make_unique<ProgramRun>(headless::serverProgram(), arguments);
        QCOMPARE(server->listeningPort(), port);
        QVERIFY(!server->waitForLine(QStringLiteral("announced on the local network as (.*)")).isNull());

        QProcessEnvironment environment = headless::displaylessEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        ProgramRun client(headless::clientProgram(),
                          {QStringLiteral("--headless"), QStringLiteral("--connect"), hostName(),
                           QStringLiteral("--save-dir"), save.path(), source.path},
                          environment);
        QVERIFY2(!server->waitForLine(QStringLiteral("receiving announced\\.bin")).isNull(),
                 qPrintable(server->output() + client.output() + client.errors()));
        if (!lane)
            QVERIFY(client.isConnectingTo(port + 1));
        QCOMPARE(client.exitStatus(), 0);
        QVERIFY(client.output().contains(lane ? QLatin1String("over the encrypted lane")
                                              : QLatin1String("connected to 127.0.0.1")));
    }

    // The daemon goes away: the listing says discovery is unavailable (2)
    // and the server keeps working; it comes back: the server registers
    // again and is found.
    void daemonGoesAndComesBack()
    {
        QTemporaryDir save;
        ProgramRun server(headless::serverProgram(), serverArguments(save.path()));
        const quint16 port = server.listeningPort();
        QVERIFY(!server.waitForLine(QStringLiteral("announced on the local network as (.*)")).isNull());

        QVERIFY(rig(QStringLiteral("stop")));
        const Listing without = list();
        QCOMPARE(without.status, 2);
        QVERIFY(without.lines.isEmpty());
        QVERIFY2(without.errors.contains(QStringLiteral("service discovery is unavailable")), qPrintable(without.errors));
        QVERIFY(headless::RawPeer(port).isConnected());

        QVERIFY(rig(QStringLiteral("start")));
        // A second announcement line, after the first.
        QVERIFY(!server.waitForLine(QStringLiteral("(announced on the local network as .*\\n(?:.*\\n)*announced on the local network as .*)")).isNull());
        const Listing back = list();
        QCOMPARE(back.status, 0);
        QVERIFY(back.has(hostName(), QStringLiteral("127.0.0.1"), port));
    }
};

QTEST_GUILESS_MAIN(DiscoveryHeadlessTest)
#include "tst_discovery_headless.moc"
