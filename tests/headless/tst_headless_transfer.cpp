// Window-less transfers between the real programs over loopback: a client
// sends a file and a folder tree to a server, a server sends to a client
// until it is stopped, and what the server puts on the wire keeps the
// messages and their pauses.

#include <QTemporaryDir>
#include <QTest>

#include "HeadlessSupport.h"
#include "WireTap.h"

using namespace headless;

class TransferTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsWithoutDisplay()
    {
        const QProcessEnvironment environment = displaylessEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            QVERIFY(!environment.contains(QString::fromLatin1(name)));
    }

    // Every file arrives byte for byte under its place in the tree (a
    // Chinese folder name, a sub-folder, an empty file, content with the
    // message markers inside); the client ends with 0 once it is done, and
    // the server, stopped afterwards, with 0 too.
    void clientSendsFileAndFolder()
    {
        QTemporaryDir source;
        QTemporaryDir serverSave;
        QTemporaryDir clientSave;
        const QMap<QString, QByteArray> files = {
            {QStringLiteral("a.bin"), mixedContent(250000, 1)},
            {QStringLiteral("目录/说明.txt"), QByteArrayLiteral("hello\n")},
            {QStringLiteral("目录/sub/b.bin"), mixedContent(30000, 2)},
            {QStringLiteral("目录/sub/empty"), QByteArray()},
        };
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY(writeFile(source.filePath(it.key()), it.value()));

        ProgramRun server(serverProgram(), {QStringLiteral("--headless"), QStringLiteral("--port"), QStringLiteral("0"),
                                            QStringLiteral("--save-dir"), serverSave.path()});
        const quint16 port = server.listeningPort();
        QVERIFY2(port != 0, qPrintable(server.errors()));

        ProgramRun client(clientProgram(),
                          {QStringLiteral("--headless"), QStringLiteral("--connect"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("--port"), QString::number(port), QStringLiteral("--save-dir"),
                           clientSave.path(), source.filePath(QStringLiteral("a.bin")),
                           source.filePath(QStringLiteral("目录"))});
        QCOMPARE(client.exitStatus(120000), 0);
        QVERIFY2(client.output().contains(QLatin1String("send queue done")), qPrintable(client.output()));

        // Each file is reported once it is in place.
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            const QString path = QDir(serverSave.path()).filePath(it.key());
            QVERIFY2(!server.waitForLine(QStringLiteral("received %1 bytes: %2")
                                             .arg(it.value().size())
                                             .arg(QRegularExpression::escape(path)))
                          .isNull(),
                     qPrintable(server.output() + client.output() + client.errors()));
        }
        QMap<QString, QByteArray> expected = files;
        expected.insert(QStringLiteral("目录/"), {});
        expected.insert(QStringLiteral("目录/sub/"), {});
        QCOMPARE(tree(serverSave.path()), expected);
        QVERIFY(server.output().contains(QLatin1String("client entered: 127.0.0.1:")));

        server.sendSignal(SIGTERM);
        QCOMPARE(server.exitStatus(), 0);
    }

    void overIPv6_data()
    {
        QTest::addColumn<QStringList>("serverOptions");
        QTest::addColumn<QString>("connectTo");
        QTest::newRow("every address, literal") << QStringList() << QStringLiteral("::1");
        QTest::newRow("::1 only, allowed, in brackets")
            << QStringList{QStringLiteral("--listen"), QStringLiteral("::1"), QStringLiteral("--allow"),
                           QStringLiteral("::1")}
            << QStringLiteral("[::1]");
    }

    // The programs talk over IPv6 as over IPv4; a client from outside the
    // allowed networks is closed and logged, whatever its address family.
    void overIPv6()
    {
        QFETCH(QStringList, serverOptions);
        QFETCH(QString, connectTo);
        QTemporaryDir source;
        QTemporaryDir serverSave;
        QTemporaryDir clientSave;
        const QByteArray content = mixedContent(120000, 7);
        QVERIFY(writeFile(source.filePath(QStringLiteral("v6.bin")), content));

        ProgramRun server(serverProgram(), QStringList{QStringLiteral("--headless"), QStringLiteral("--port"),
                                                       QStringLiteral("0"), QStringLiteral("--save-dir"),
                                                       serverSave.path()}
                                               + serverOptions);
        const quint16 port = server.listeningPort();
        QVERIFY2(port != 0, qPrintable(server.errors()));

        ProgramRun client(clientProgram(),
                          {QStringLiteral("--headless"), QStringLiteral("--connect"), connectTo,
                           QStringLiteral("--port"), QString::number(port), QStringLiteral("--save-dir"),
                           clientSave.path(), source.filePath(QStringLiteral("v6.bin"))});
        QCOMPARE(client.exitStatus(120000), 0);
        QVERIFY2(client.output().contains(QStringLiteral("connected to [::1]:%1").arg(port)), qPrintable(client.output()));
        const QString path = QDir(serverSave.path()).filePath(QStringLiteral("v6.bin"));
        QVERIFY2(!server.waitForLine(QStringLiteral("received %1 bytes: %2")
                                         .arg(content.size())
                                         .arg(QRegularExpression::escape(path)))
                      .isNull(),
                 qPrintable(server.output() + server.errors()));
        QCOMPARE(readFile(path), content);
        QVERIFY(server.output().contains(QLatin1String("client entered: [::1]:")));
        server.sendSignal(SIGTERM);
        QCOMPARE(server.exitStatus(), 0);
    }

    void refusedIPv6ClientIsLogged()
    {
        QTemporaryDir serverSave;
        ProgramRun server(serverProgram(), {QStringLiteral("--headless"), QStringLiteral("--port"), QStringLiteral("0"),
                                            QStringLiteral("--save-dir"), serverSave.path(), QStringLiteral("--allow"),
                                            QStringLiteral("127.0.0.0/8")});
        const quint16 port = server.listeningPort();
        QVERIFY2(port != 0, qPrintable(server.errors()));
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHostIPv6, port);
        QVERIFY(peer.waitForConnected(StepTimeoutMs));
        QVERIFY(peer.waitForDisconnected(StepTimeoutMs));
        server.sendSignal(SIGTERM);
        QCOMPARE(server.exitStatus(), 0);
        const QString errors = server.errors();
        QVERIFY2(errors.contains(QLatin1String("refused a client from ::1: not in an allowed network")),
                 qPrintable(errors));
        QVERIFY(!server.output().contains(QLatin1String("client entered")));
    }

    // A client without paths takes what the server sends and ends with 0
    // when the server, stopped while idle, closes the connection.
    void serverSendsUntilStopped()
    {
        QTemporaryDir source;
        QTemporaryDir serverSave;
        QTemporaryDir clientSave;
        const QByteArray content = mixedContent(120000, 3);
        const QString file = source.filePath(QStringLiteral("f.bin"));
        QVERIFY(writeFile(file, content));

        ProgramRun server(serverProgram(), {QStringLiteral("--headless"), QStringLiteral("--port=0"),
                                            QStringLiteral("--save-dir"), serverSave.path(), file});
        const quint16 port = server.listeningPort();
        QVERIFY2(port != 0, qPrintable(server.errors()));

        ProgramRun client(clientProgram(), {QStringLiteral("--headless"), QStringLiteral("--connect=127.0.0.1"),
                                            QStringLiteral("--port=%1").arg(port),
                                            QStringLiteral("--save-dir=") + clientSave.path()});
        const QString received = QDir(clientSave.path()).filePath(QStringLiteral("f.bin"));
        QVERIFY2(!client.waitForLine(QStringLiteral("received 120000 bytes: ") + QRegularExpression::escape(received))
                      .isNull(),
                 qPrintable(client.output() + client.errors()));
        QVERIFY2(!server.waitForLine(QStringLiteral("send queue done")).isNull(), qPrintable(server.output()));

        server.sendSignal(SIGTERM);
        QCOMPARE(server.exitStatus(), 0);
        QCOMPARE(client.exitStatus(), 0);
        QVERIFY(client.output().contains(QLatin1String("connection closed by the server")));
        QCOMPARE(readFile(received), content);
    }

    void bothWaysAtOnce_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("legacy wire") << QStringList{QStringLiteral("--no-lane")};
        QTest::newRow("encrypted lane") << QStringList();
    }

    // Both ways at once: the client's own file is done well before the
    // server's larger one has come (over the legacy wire, whose pauses make
    // it so), and the client waits for it to be in place before it ends
    // with 0.  Over the lane, the server's file, queued before the client
    // came, goes over the lane too.
    void bothWaysAtOnce()
    {
        QFETCH(QStringList, options);
        const bool lane = options.isEmpty();
        QTemporaryDir source;
        QTemporaryDir serverSave;
        QTemporaryDir clientSave;
        const QByteArray fromServer = mixedContent(1000000, 5);
        const QByteArray fromClient = mixedContent(1000, 6);
        QVERIFY(writeFile(source.filePath(QStringLiteral("down.bin")), fromServer));
        QVERIFY(writeFile(source.filePath(QStringLiteral("up.bin")), fromClient));

        ProgramRun server(serverProgram(), QStringList{QStringLiteral("--headless"), QStringLiteral("--port=0"),
                                                       QStringLiteral("--save-dir=") + serverSave.path()}
                                               + options + QStringList{source.filePath(QStringLiteral("down.bin"))});
        const quint16 port = server.listeningPort();
        QVERIFY2(port != 0, qPrintable(server.errors()));
        ProgramRun client(clientProgram(), QStringList{QStringLiteral("--headless"), QStringLiteral("--connect=127.0.0.1"),
                                                       QStringLiteral("--port=%1").arg(port),
                                                       QStringLiteral("--save-dir=") + clientSave.path()}
                                               + options + QStringList{source.filePath(QStringLiteral("up.bin"))});
        QCOMPARE(client.exitStatus(60000), 0);
        const QString output = client.output();
        if (lane)
            QVERIFY2(output.contains(QLatin1String("over the encrypted lane")), qPrintable(output));
        else
            QVERIFY2(output.indexOf(QLatin1String("send queue done")) < output.indexOf(QLatin1String("received 1000000")),
                     qPrintable(output));
        QCOMPARE(readFile(QDir(clientSave.path()).filePath(QStringLiteral("down.bin"))), fromServer);
        QVERIFY(!server.waitForLine(QStringLiteral("received 1000 bytes: .*up.bin")).isNull());
        QCOMPARE(readFile(QDir(serverSave.path()).filePath(QStringLiteral("up.bin"))), fromClient);
        if (lane)
            QVERIFY2(server.output().contains(QLatin1String("encrypted lane, pairing code")), qPrintable(server.output()));
    }

    // What the server sends a client: the name message, 100 ms, the size
    // message, 100 ms, the content in chunks, one per 200 ms chunk tick,
    // 500 ms, the end message, each message arriving on its own.  The
    // pauses are lower bounds measured on the wire, from the moments the
    // server sent each piece: a busy machine can only make them longer.
    void wireBytesAndPauses()
    {
        QTemporaryDir source;
        QTemporaryDir serverSave;
        const QByteArray content = mixedContent(250000, 4);
        const QString file = source.filePath(QStringLiteral("wire.bin"));
        QVERIFY(writeFile(file, content));

        ProgramRun server(serverProgram(), {QStringLiteral("--headless"), QStringLiteral("--port"), QStringLiteral("0"),
                                            QStringLiteral("--save-dir"), serverSave.path(), file});
        const quint16 port = server.listeningPort();
        QVERIFY2(port != 0, qPrintable(server.errors()));

        WireTap wire(port);
        // Room for the whole transfer, so the server never waits for the
        // test to read (the end message's pause starts once the content is
        // out of the server's own buffer, not the kernel's).
        RawPeer peer(port, 4 * 1024 * 1024);
        QVERIFY(peer.isConnected());
        const QByteArray name = nameMessage("wire.bin");
        const QByteArray size = sizeMessage(content.size());
        const QByteArray expected = name + size + content + endMessage();
        QTRY_VERIFY_WITH_TIMEOUT(peer.received().size() >= expected.size(), StepTimeoutMs);
        QCOMPARE(peer.received(), expected);

        if (!wire.isOpen())
            QSKIP(qPrintable(QStringLiteral("pauses not measured: ") + wire.error()));
        verifyLegacyPauses(wire, name.size(), size.size(), content.size());
    }

    // Names a peer sends reach the terminal as visible codes: an escape
    // sequence that would retitle or clear the terminal, a bell, a cursor
    // move, never as themselves; nothing is written.
    void peerNamesShownAsCodes()
    {
        QTemporaryDir save;
        ProgramRun server(serverProgram(), {QStringLiteral("--headless"), QStringLiteral("--port"), QStringLiteral("0"),
                                            QStringLiteral("--save-dir"), save.path()});
        const quint16 port = server.listeningPort();
        QVERIFY2(port != 0, qPrintable(server.errors()));
        RawPeer peer(port);
        QVERIFY(peer.isConnected());
        QVERIFY(peer.send(nameMessage("a\x1b]0;owned\x07\x1b[2J\rb.txt")));
        QVERIFY(peer.send(sizeMessage(3)));
        QVERIFY(!server.waitForLine(QStringLiteral("problem: .*")).isNull());
        peer.close();
        QVERIFY(!server.waitForLine(QStringLiteral("client left: 127.0.0.1:\\d+")).isNull());
        server.sendSignal(SIGTERM);
        QCOMPARE(server.exitStatus(), 3); // a file was refused
        const QString all = server.output() + server.errors();
        QVERIFY2(all.contains(QStringLiteral("a\\x1b]0;owned\\x07\\x1b[2J b.txt")), qPrintable(all));
        for (const char control : {'\x1b', '\x07'})
            QVERIFY2(!all.contains(QLatin1Char(control)), qPrintable(all));
        QCOMPARE(tree(save.path()), (QMap<QString, QByteArray>()));
    }
};

QTEST_GUILESS_MAIN(TransferTest)
#include "tst_headless_transfer.moc"
