// Clients entering and leaving: the status label, connected and
// clientAddress over real connections on 127.0.0.1.

#include "DescriptorLimit.h"
#include "ServerTestSupport.h"

using namespace zelvo;

namespace {

constexpr quint32 Green = 0x00008000;
constexpr quint32 Red = 0x000000FF;
// The server unit's clients by address text, in the order they entered.
QStringList clientsOf(TcpServerUnit &unit)
{
    return test::ClientsByAddress::of(unit).addresses();
}

} // namespace

class TestServerClients : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statusTextSplitsAtFirstColon_data();
    void statusTextSplitsAtFirstColon();
    void clientEntersWithItsRealPort();
    void twoClients_data();
    void twoClients();
    void clientsBeyondTheCapAreClosed();
    void allowedNetworks_data();
    void allowedNetworks();
};

void TestServerClients::statusTextSplitsAtFirstColon_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("caption");
    QTest::newRow("ip and port") << QStringLiteral("192.168.1.20:50312")
                                 << QStringLiteral("已连接 [IP：192.168.1.20端口：50312]");
    QTest::newRow("second colon stays in the port part")
        << QStringLiteral("10.0.0.1:5:6") << QStringLiteral("已连接 [IP：10.0.0.1端口：5:6]");
    QTest::newRow("IPv6 without its brackets") << QStringLiteral("[fd00::1:2]:50312")
                                               << QStringLiteral("已连接 [IP：fd00::1:2端口：50312]");
    QTest::newRow("IPv6 loopback") << QStringLiteral("[::1]:7") << QStringLiteral("已连接 [IP：::1端口：7]");
}

void TestServerClients::statusTextSplitsAtFirstColon()
{
    QFETCH(QString, address);
    QFETCH(QString, caption);
    QCOMPARE(ServerWindow::statusTextForClient(address), caption);
}

void TestServerClients::clientEntersWithItsRealPort()
{
    servertest::ServerFixture fx;
    auto w = fx.startedWindow();
    servertest::RawClient client;
    QVERIFY(client.enter(*w));

    const QString port = QString::number(client.socket.localPort());
    QCOMPARE(w->destinationAddress(), QStringLiteral("127.0.0.1:") + port);
    QVERIFY(w->session().isConnected());
    QCOMPARE(servertest::statusLabel(w.get())->textColor(), Green);
    QCOMPARE(servertest::statusLabel(w.get())->caption(), QStringLiteral("已连接 [IP：127.0.0.1端口：") + port + "]");
}

void TestServerClients::twoClients_data()
{
    QTest::addColumn<bool>("olderLeavesFirst");
    QTest::newRow("older leaves first") << true;
    QTest::newRow("newer leaves first") << false;
}

void TestServerClients::twoClients()
{
    QFETCH(bool, olderLeavesFirst);
    servertest::ServerFixture fx;
    auto w = fx.startedWindow();
    auto *status = servertest::statusLabel(w.get());

    servertest::RawClient older, newer;
    QVERIFY(older.enter(*w));
    QVERIFY(newer.enter(*w));
    const QString newerAddress = newer.address();
    // The label and the destination follow the newer client.
    QCOMPARE(w->destinationAddress(), newerAddress);
    QCOMPARE(status->caption(), ServerWindow::statusTextForClient(newer.address()));
    QVERIFY(w->session().isConnected());

    servertest::RawClient &first = olderLeavesFirst ? older : newer;
    servertest::RawClient &second = olderLeavesFirst ? newer : older;
    const QString secondAddress = second.address();

    // The server stays connected while any client is: the newest one left
    // is the destination and shows in the label.
    QVERIFY(first.leave(*w));
    QCOMPARE(status->textColor(), Green);
    QCOMPARE(status->caption(), ServerWindow::statusTextForClient(secondAddress));
    QVERIFY(w->session().isConnected());
    QCOMPARE(w->destinationAddress(), secondAddress);
    QCOMPARE(clientsOf(zelvo::test::serverUnitOf(*w)), QStringList{secondAddress});

    QVERIFY(second.leave(*w));
    QCOMPARE(status->textColor(), Red);
    QCOMPARE(status->caption(), QStringLiteral("无连接"));
    QVERIFY(!w->session().isConnected());
    QVERIFY(!w->session().destination());

    // A client entering again connects the server again.
    servertest::RawClient third;
    QVERIFY(third.enter(*w));
    QVERIFY(w->session().isConnected());
    QCOMPARE(status->textColor(), Green);
    QCOMPARE(status->caption(), ServerWindow::statusTextForClient(third.address()));
}

// Beyond the cap a new client is closed at once; a place that frees up is
// taken by the next one.
void TestServerClients::clientsBeyondTheCapAreClosed()
{
    servertest::ServerFixture fx;
    auto w = fx.startedWindow();
    // The cap leaves every client room for a file in progress.
    QCOMPARE(zelvo::test::serverUnitOf(*w).clientCap(), DescriptorLimit::clientsWithin(DescriptorLimit::current()));
    zelvo::test::serverUnitOf(*w).setClientCap(2);
    servertest::RawClient one, two, three;
    QVERIFY(one.enter(*w));
    QVERIFY(two.enter(*w));
    QSignalSpy closed(&three.socket, &QTcpSocket::disconnected);
    three.socket.connectToHost(QHostAddress::LocalHost, zelvo::test::serverUnitOf(*w).port());
    QVERIFY(closed.wait(5000));
    QCOMPARE(clientsOf(zelvo::test::serverUnitOf(*w)).size(), 2);
    QCOMPARE(w->destinationAddress(), two.address());

    QVERIFY(one.leave(*w));
    servertest::RawClient four;
    QVERIFY(four.enter(*w));
    QCOMPARE(clientsOf(zelvo::test::serverUnitOf(*w)), (QStringList{two.address(), four.address()}));
}

// With allowed networks, a client from elsewhere is closed before any of
// its bytes is read; one from inside is taken as usual.
void TestServerClients::allowedNetworks_data()
{
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<bool>("taken");
    QTest::newRow("no rule") << QStringList() << true;
    QTest::newRow("loopback network") << QStringList{"127.0.0.0/8"} << true;
    QTest::newRow("the one address") << QStringList{"10.1.2.3", "127.0.0.1"} << true;
    QTest::newRow("another network") << QStringList{"192.168.1.0/24"} << false;
}

void TestServerClients::allowedNetworks()
{
    QFETCH(QStringList, allowed);
    QFETCH(bool, taken);
    servertest::ServerFixture fx;
    ServerOptions options = fx.options();
    options.allowedNetworks = allowed;
    ServerWindow w(options);
    w.startUp();
    QTcpSocket peer;
    QSignalSpy closed(&peer, &QTcpSocket::disconnected);
    peer.connectToHost(QHostAddress::LocalHost, zelvo::test::serverUnitOf(w).port());
    QVERIFY(peer.waitForConnected(5000));
    // A name lasts until its size message.
    peer.write("wjm12345x.txt");
    peer.write("sjcd123451");
    peer.flush();
    if (taken) {
        QTRY_VERIFY(w.session().isConnected());
        QTRY_VERIFY(w.session().isReceiving());
    } else {
        QVERIFY(closed.wait(5000));
        QVERIFY(!w.session().isConnected());
        QVERIFY(!w.session().isReceiving());
    }
}

QTEST_MAIN(TestServerClients)
#include "tst_server_clients.moc"
