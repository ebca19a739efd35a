// The exit statuses scripts rely on: 2 when there is no connection to be
// had, 3 when an entry was skipped or a name refused, 128 + the signal
// when SIGINT or SIGTERM stops a receive, which then leaves nothing
// behind in the save directory.

#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

#include "HangingListener.h"
#include "HeadlessSupport.h"

using namespace headless;

class ExitStatusTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noConnection_data()
    {
        QTest::addColumn<bool>("portTaken");
        QTest::newRow("client to a closed port") << false;
        QTest::newRow("server on a taken port") << true;
    }
    void noConnection()
    {
        QFETCH(bool, portTaken);
        QTemporaryDir save;
        if (!portTaken) {
            const quint16 port = closedPort();
            ProgramRun client(clientProgram(), {QStringLiteral("--headless"), QStringLiteral("--connect=127.0.0.1"),
                                                QStringLiteral("--port=%1").arg(port),
                                                QStringLiteral("--save-dir=") + save.path()});
            QCOMPARE(client.exitStatus(), 2);
            QVERIFY2(client.errors().contains(QStringLiteral("cannot connect to 127.0.0.1:%1").arg(port)),
                     qPrintable(client.errors()));
            return;
        }
        ProgramRun first(serverProgram(), {QStringLiteral("--headless"), QStringLiteral("--port=0"),
                                           QStringLiteral("--save-dir=") + save.path()});
        const quint16 port = first.listeningPort();
        QVERIFY(port != 0);
        ProgramRun second(serverProgram(), {QStringLiteral("--headless"), QStringLiteral("--port=%1").arg(port),
                                            QStringLiteral("--save-dir=") + save.path()});
        QCOMPARE(second.exitStatus(), 2);
        QVERIFY2(second.errors().contains(QStringLiteral("cannot listen on port %1").arg(port)),
                 qPrintable(second.errors()));
        first.sendSignal(SIGTERM);
        QCOMPARE(first.exitStatus(), 0);
    }

    // A connect that fails says why on standard error, with the server
    // tried, and the client ends with 2.
    void connectFailureCause_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("hanging");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused") << QStringLiteral("127.0.0.1") << false
                                 << QStringLiteral("connection refused (nobody listens on that port)");
        // No resolver answers a name in the reserved .invalid domain.
        QTest::newRow("unknown host") << QStringLiteral("zelvo-nowhere.invalid") << false
                                      << QStringLiteral("no such host");
        QTest::newRow("connect hangs") << QStringLiteral("127.0.0.1") << true << QStringLiteral("timed out");
    }
    void connectFailureCause()
    {
        QFETCH(QString, host);
        QFETCH(bool, hanging);
        QFETCH(QString, reason);
        zelvo::test::HangingListener listener(hanging);
        if (hanging && !listener.hangs())
            QSKIP("this system completes handshakes beyond the listen backlog");
        const quint16 port = hanging ? listener.port() : closedPort();
        QTemporaryDir save;
        ProgramRun client(clientProgram(), {QStringLiteral("--headless"), QStringLiteral("--connect=") + host,
                                            QStringLiteral("--port=%1").arg(port),
                                            QStringLiteral("--save-dir=") + save.path()});
        QCOMPARE(client.exitStatus(), 2);
        const QString errors = client.errors();
        QVERIFY2(errors.contains(QStringLiteral("cannot connect to %1:%2: %3").arg(host).arg(port).arg(reason)),
                 qPrintable(errors));
    }

    // A path that gives nothing to send, an entry below a folder that is
    // left out, or an entry that cannot be read when its turn comes, is
    // reported; the other paths still go, and the client ends with 3.  (Root reads every file: the unreadable one is
    // then left out, the one gone before its turn stands in for it.)
    void skippedEntry_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing path") << QStringLiteral("missing");
        QTest::newRow("empty folder") << QStringLiteral("empty");
        QTest::newRow("not a regular file") << QStringLiteral("fifo");
        QTest::newRow("named pipe in a folder") << QStringLiteral("fifo in folder");
        QTest::newRow("unreadable file") << QStringLiteral("unreadable");
        QTest::newRow("gone before its turn") << QStringLiteral("vanishing");
    }
    void skippedEntry()
    {
        QFETCH(QString, kind);
        if (kind == QLatin1String("unreadable") && ::geteuid() == 0)
            QSKIP("root reads every file");
        QTemporaryDir source;
        QTemporaryDir serverSave;
        QTemporaryDir clientSave;
        const QString good = source.filePath(QStringLiteral("good.txt"));
        QVERIFY(writeFile(good, QByteArrayLiteral("good content")));
        const QString bad = source.filePath(QStringLiteral("bad"));
        if (kind == QLatin1String("empty")) {
            QVERIFY(QDir().mkpath(bad));
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(bad).constData(), 0600), 0);
        } else if (kind == QLatin1String("fifo in folder")) {
            // The folder's file goes; the pipe beside it is told.
            QVERIFY(writeFile(bad + QStringLiteral("/sent.txt"), QByteArrayLiteral("in folder")));
            QCOMPARE(::mkfifo(QFile::encodeName(bad + QStringLiteral("/pipe")).constData(), 0600), 0);
        } else if (kind == QLatin1String("unreadable")) {
            QVERIFY(writeFile(bad, QByteArrayLiteral("secret")));
            QVERIFY(QFile::setPermissions(bad, QFileDevice::WriteOwner));
        } else if (kind == QLatin1String("vanishing")) {
            QVERIFY(writeFile(bad, QByteArrayLiteral("soon gone")));
        }

        ProgramRun server(serverProgram(), {QStringLiteral("--headless"), QStringLiteral("--port=0"),
                                            QStringLiteral("--save-dir=") + serverSave.path()});
        const quint16 port = server.listeningPort();
        QVERIFY(port != 0);
        QStringList clientArguments{QStringLiteral("--headless"), QStringLiteral("--connect=127.0.0.1"),
                                    QStringLiteral("--port=%1").arg(port),
                                    QStringLiteral("--save-dir=") + clientSave.path(), good, bad};
        // Over the lane the next file begins in the same turn as the end
        // of the one before: only the legacy wire's pauses leave time to
        // remove it before its turn.
        if (kind == QLatin1String("vanishing"))
            clientArguments.prepend(QStringLiteral("--no-lane"));
        ProgramRun client(clientProgram(), clientArguments);
        if (kind == QLatin1String("vanishing")) {
            // Queued, then removed while the file before it is sent.
            QVERIFY(!client.waitForLine(QStringLiteral("sending good.txt")).isNull());
            QVERIFY(QFile::remove(bad));
        }
        QCOMPARE(client.exitStatus(60000), 3);
        const QString output = client.output();
        QVERIFY2(output.contains(QLatin1String("skipped")), qPrintable(output));
        // A skip at its turn is told once, with the entry's name.
        if (kind == QLatin1String("vanishing"))
            QVERIFY2(output.contains(QLatin1String("skipped bad: ")) && !output.contains(QLatin1String("problem:")),
                     qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("sent good.txt")), qPrintable(output));
        QVERIFY(!server.waitForLine(QStringLiteral("received 12 bytes: .*good.txt")).isNull());
        QCOMPARE(readFile(QDir(serverSave.path()).filePath(QStringLiteral("good.txt"))),
                 QByteArrayLiteral("good content"));
        if (kind == QLatin1String("fifo in folder")) {
            const QRegularExpression pipeLine(QStringLiteral("^skipped: .*") + QRegularExpression::escape(bad)
                                                  + QStringLiteral("/pipe$"),
                                              QRegularExpression::MultilineOption);
            QCOMPARE(output.count(pipeLine), 1);
            QVERIFY(!server.waitForLine(QStringLiteral("received 9 bytes: .*sent.txt")).isNull());
            QCOMPARE(readFile(QDir(serverSave.path()).filePath(QStringLiteral("bad/sent.txt"))),
                     QByteArrayLiteral("in folder"));
            QVERIFY(!QFileInfo::exists(QDir(serverSave.path()).filePath(QStringLiteral("bad/pipe"))));
        } else {
            QVERIFY(!QFileInfo::exists(QDir(serverSave.path()).filePath(QStringLiteral("bad"))));
        }
    }

    // How the server ends on a signal: 3 once a name was refused (the
    // client has gone, nothing is under way), 128 + the signal in the
    // middle of a file, whose temporary file is then gone and which never
    // appears under its name.
    void stopStatus_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("midFile");
        QTest::addColumn<int>("status");
        QTest::newRow("SIGTERM after a refused name") << int(SIGTERM) << false << 3;
        QTest::newRow("SIGTERM in the middle of a file") << int(SIGTERM) << true << 143;
        QTest::newRow("SIGINT in the middle of a file") << int(SIGINT) << true << 130;
    }
    void stopStatus()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, midFile);
        QFETCH(int, status);

        QTemporaryDir save;
        ProgramRun server(serverProgram(), {QStringLiteral("--headless"), QStringLiteral("--port=0"),
                                            QStringLiteral("--save-dir=") + save.path()});
        const quint16 port = server.listeningPort();
        QVERIFY(port != 0);
        RawPeer peer(port);
        QVERIFY(peer.isConnected());
        QVERIFY(!server.waitForLine(QStringLiteral("client entered: 127.0.0.1:\\d+")).isNull());

        if (midFile) {
            // A name lasts until its size message.
            QVERIFY(peer.send(nameMessage("big.bin")));
            QVERIFY(peer.send(sizeMessage(50 * 1024 * 1024)));
            QVERIFY(!server.waitForLine(QStringLiteral("receiving big.bin")).isNull());
            // Content in pieces, so it does not all come joined to the
            // size message.
            const QByteArray piece(64 * 1024, 'x');
            for (int i = 0; i < 16; ++i)
                QVERIFY(peer.send(piece));
            // Some of the content is written, wherever it is kept.
            QTRY_VERIFY_WITH_TIMEOUT(server.openBytesBelow(save.path()) > 0, StepTimeoutMs);
        } else {
            QVERIFY(peer.send(nameMessage("..\\escape.txt")));
            QVERIFY(peer.send(sizeMessage(3)));
            QVERIFY(!server.waitForLine(QStringLiteral("problem: .*escape.txt.*")).isNull());
            peer.close();
            QVERIFY(!server.waitForLine(QStringLiteral("client left: 127.0.0.1:\\d+")).isNull());
        }

        server.sendSignal(signalNumber);
        QCOMPARE(server.exitStatus(), status);
        QCOMPARE(tree(save.path()), (QMap<QString, QByteArray>()));
        QVERIFY(!QFileInfo::exists(QDir(save.path()).filePath(QStringLiteral("../escape.txt"))));
    }
};

QTEST_GUILESS_MAIN(ExitStatusTest)
#include "tst_headless_exitstatus.moc"
