/*
 * Tests the three kinds of link the transport layer hands out: a client unit's own connection, the
 * one connection a server unit keeps per client, and a bare Connection whose reading can be held.
 * Each test uses real loopback sockets and the fixture helpers that watch the server side. QTRY
 * macros run the event loop until a condition holds, so signals are delivered before the checks
 * read them.
 */
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "Connection.h"
#include "TcpClientUnit.h"
#include "TcpServerUnit.h"
#include "TransportFixture.h"

using namespace zelvo;
using zelvo::test::Arrivals;

class LinksTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clientConnectionSendsOverItsUnit();
    void serverConnectionsSendToTheirOwnClient();
    void heldReadingKeepsBytesAndCloseInOrder();
};

void LinksTest::clientConnectionSendsOverItsUnit()
{
    TcpClientUnit client;
    // Checked before any server exists: an unconnected unit offers no link, refuses a send and
    // counts nothing in the kernel.
    QVERIFY(!client.connection());
    QVERIFY(!client.send("x"));
    QCOMPARE(client.kernelPending(), 0);

    TcpServerUnit server(0);

    // Attached before listen() so that a client entering early is not missed.
    test::ClientsByAddress clients(server);
    QVERIFY(server.listen());
    Arrivals got;
    test::collect(clients, got);
    QVERIFY(test::connectAndWait(client, QStringLiteral("127.0.0.1"), server.port()));
    TransferLink *link = client.connection();
    QVERIFY(link);
    QVERIFY(link->send("sjcd12345"));
    // Nothing stays queued in user space: a send this small is wholly in the kernel by the time
    // send() returns.
    QCOMPARE(link->bytesPending(), 0);
    QTRY_COMPARE(got.joined(), QByteArray("sjcd12345"));
}

// The server knows each client as its connection; a send goes to the
// client whose connection it is, whichever entered last.
void LinksTest::serverConnectionsSendToTheirOwnClient()
{
    TcpServerUnit server(0);
    test::ClientsByAddress clients(server);
    QVERIFY(server.listen());
    // No client has entered yet, so no address text can name one.
    QVERIFY(!clients.send(QStringLiteral("127.0.0.1:1"), "x"));

    QTcpSocket a, b;
    a.connectToHost(QHostAddress::LocalHost, server.port());
    b.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(a.waitForConnected(5000));
    QVERIFY(b.waitForConnected(5000));
    // Both handshakes finish inside waitForConnected(), but the server unit only takes them in
    // while the event loop runs.
    QTRY_COMPARE(clients.addresses().size(), 2);

    Connection *toA = clients.connectionFor(QStringLiteral("127.0.0.1:%1").arg(a.localPort()));
    Connection *toB = clients.connectionFor(QStringLiteral("127.0.0.1:%1").arg(b.localPort()));
    QVERIFY(toA && toB && toA != toB);
    // The list keeps the order in which the clients entered, a before b.
    QCOMPARE(clients.connections(), (QList<Connection *>{toA, toB}));
    QVERIFY(toA->send("to a"));
    QCOMPARE(toA->bytesPending(), 0);
    QVERIFY(toB->send("to b"));

    QTRY_COMPARE(a.bytesAvailable(), 4);
    QTRY_COMPARE(b.bytesAvailable(), 4);
    QCOMPARE(a.readAll(), QByteArray("to a"));
    QCOMPARE(b.readAll(), QByteArray("to b"));
    // kernelPending() falls to 0 once the peer has taken the bytes, which can be after they were
    // read here.
    QTRY_COMPARE(toA->kernelPending(), 0);
}

// A held connection hands nothing over; the peer's close, seen meanwhile,
// comes only after every byte sent before it once reading goes on.
void LinksTest::heldReadingKeepsBytesAndCloseInOrder()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    QVERIFY(listener.waitForNewConnection(5000));
    Connection connection(listener.nextPendingConnection());
    QVERIFY(peer.waitForConnected(5000));

    QByteArray got;
    bool closedAfterAll = false;
    connect(&connection, &Connection::arrived, this, [&](const QByteArray &arrival) { got += arrival; });
    // Records, at the moment closed fires, whether every byte the peer sent had already arrived.
    connect(&connection, &Connection::closed, this, [&] { closedAfterAll = got.size() == 2 * Connection::ReadBufferBytes + 1; });
    QSignalSpy closed(&connection, &Connection::closed);

    connection.holdReading(true);
    // One byte over twice the read buffer means at least three reads are needed, so a close
    // reported after one or two reads would leave bytes behind.
    const QByteArray sent(2 * Connection::ReadBufferBytes + 1, 'h');
    peer.write(sent);
    // Makes sure the data is in the kernel before the FIN is queued, so the close really follows
    // every byte.
    while (peer.bytesToWrite() > 0)
        QVERIFY(peer.waitForBytesWritten(5000));
    peer.disconnectFromHost();
    // The kernel holds what the socket's buffer does not; nothing is read
    // while held, however long the loop runs.
    QTest::qWait(200);
    QCOMPARE(got.size(), 0);
    QCOMPARE(closed.size(), 0);

    // Once released, the bytes held in the kernel and the close seen meanwhile must be handed over
    // with the bytes first.
    connection.holdReading(false);
    QTRY_COMPARE(closed.size(), 1);
    QVERIFY(got == sent);
    QVERIFY(closedAfterAll);
}

QTEST_GUILESS_MAIN(LinksTest)
#include "tst_links.moc"
