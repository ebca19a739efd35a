// The programs where no discovery daemon answers (the test environment's
// system bus is not there): the listing says so with exit status 2, and
// the server and the client work as they always did, a host name included.
#include <QTemporaryDir>
#include <QTest>

#include "DiscoverySupport.h"

using namespace discovery_test;
using headless::StepTimeoutMs;

class DiscoveryNoDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listingSaysUnavailable()
    {
        const Listing listing = list();
        QCOMPARE(listing.status, 2);
        QVERIFY(listing.lines.isEmpty());
        QVERIFY2(listing.errors.contains(QStringLiteral("service discovery is unavailable")), qPrintable(listing.errors));
    }

    // A host name that is no announced name is connected to as before.
    void transferWorksAsBefore()
    {
        QTemporaryDir save;
        const SourceFile source(QStringLiteral("plain.bin"), 50000, 5);
        QVERIFY(source.written);
        ProgramRun server(headless::serverProgram(), serverArguments(save.path()));
        const quint16 port = server.listeningPort();
        QVERIFY(port != 0);
        QTemporaryDir clientSave;
        ProgramRun client(headless::clientProgram(),
                          {QStringLiteral("--headless"), QStringLiteral("--fast"), QStringLiteral("--connect"),
                           QStringLiteral("localhost"), QStringLiteral("--port"), QString::number(port),
                           QStringLiteral("--save-dir"), clientSave.path(), source.path});
        QCOMPARE(client.exitStatus(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(headless::readFile(save.filePath(QStringLiteral("plain.bin"))), source.content,
                                  StepTimeoutMs);
        QVERIFY(!server.output().contains(QStringLiteral("announced")));
    }
};

QTEST_GUILESS_MAIN(DiscoveryNoDaemonTest)
#include "tst_discovery_nodaemon.moc"
