#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include "ClientLink.h"
#include "ServerLink.h"
#include "TcpClientUnit.h"
#include "TcpServerUnit.h"
#include "TransportFixture.h"

using namespace zelvo;
using zelvo::test::Arrivals;

class LinksTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clientLinkSendsOverItsUnit();
    void serverLinkFollowsItsDestination();
};

void LinksTest::clientLinkSendsOverItsUnit()
{
    TcpClientUnit client;
    ClientLink link(client);
    QVERIFY(!link.send("x"));
    QCOMPARE(link.kernelPending(), 0);

    TcpServerUnit server(0);
    QVERIFY(server.listen());
    Arrivals got;
    test::collect(server, got);
    QVERIFY(client.connectTo(QStringLiteral("127.0.0.1"), server.port()));
    QVERIFY(link.send("sjcd12345"));
    QCOMPARE(link.bytesPending(), 0);
    QTRY_COMPARE(got.joined(), QByteArray("sjcd12345"));
}

// The destination string is read at every send, so the link follows the
// address the program keeps for the client that connected last.
void LinksTest::serverLinkFollowsItsDestination()
{
    TcpServerUnit server(0);
    QVERIFY(server.listen());
    QString destination;
    ServerLink link(server, destination);
    QVERIFY(!link.send("x"));

    QTcpSocket a, b;
    a.connectToHost(QHostAddress::LocalHost, server.port());
    b.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(a.waitForConnected(5000));
    QVERIFY(b.waitForConnected(5000));
    QTRY_COMPARE(server.clientAddresses().size(), 2);

    destination = QStringLiteral("127.0.0.1:%1").arg(a.localPort());
    QVERIFY(link.send("to a"));
    QCOMPARE(link.bytesPending(), 0);
    destination = QStringLiteral("127.0.0.1:%1").arg(b.localPort());
    QVERIFY(link.send("to b"));

    QTRY_COMPARE(a.bytesAvailable(), 4);
    QTRY_COMPARE(b.bytesAvailable(), 4);
    QCOMPARE(a.readAll(), QByteArray("to a"));
    QCOMPARE(b.readAll(), QByteArray("to b"));
    QTRY_COMPARE(link.kernelPending(), 0);
}

QTEST_GUILESS_MAIN(LinksTest)
#include "tst_links.moc"
