/*
 * Drives TcpClientUnit and TcpServerUnit against each other and against plain sockets over
 * loopback: connects and the causes of failed ones, byte-exact transfer both ways, large and
 * back-to-back sends, leave and close signals, descriptor counts, the listen backlog, IPv6, and
 * the peer filter with its client cap. ClientsByAddress watches the server, naming each client by
 * its address text and raising entered, arrived and left; Arrivals collects the pieces and their
 * senders. Most tests join a pair with connectPair and then poll the event loop with QTRY macros.
 * A few use POSIX sockets to build conditions Qt does not expose.
 */
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "AddressFilter.h"
#include "Connection.h"
#include "HangingListener.h"
#include "TcpClientUnit.h"
#include "TcpServerUnit.h"
#include "TransportFixture.h"

using namespace zelvo;
using zelvo::test::Arrivals;
using zelvo::test::ClientsByAddress;

namespace {

QString addressOf(const QTcpSocket &socket)
{
    return QStringLiteral("127.0.0.1:%1").arg(socket.localPort());
}

// Connects the client unit to the server unit and waits until the server has
// taken the client on; its address text goes to *address.
bool connectPair(TcpServerUnit &server, test::ClientsByAddress &clients, TcpClientUnit &client, QString *address)
{
    // Listens only if the server is not listening yet, so a test can call this again with a server
    // that is already up.
    if (!server.isListening() && !server.listen())
        return false;
    // The spy must exist before the connect, because entered can fire while connectAndWait() runs
    // the event loop.
    QSignalSpy entered(&clients, &test::ClientsByAddress::entered);
    if (!test::connectAndWait(client, QStringLiteral("127.0.0.1"), server.port()))
        return false;
    // Waits only if entered has not already been caught during the connect; without this, an early
    // signal would leave the wait to time out.
    if (entered.isEmpty() && !entered.wait(5000))
        return false;
    *address = entered.at(0).at(0).toString();
    return true;
}

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    char *out = bytes.data();
    // Each byte depends on its position, so a piece that was lost, repeated or moved makes the
    // final comparison fail. For i = 1000: 7000 ^ 1 = 7001, kept as its low byte 0x59.
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char((i * 7) ^ (i >> 9));
    return bytes;
}

} // namespace

class TcpUnitsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connectFailure_data();
    void connectFailure();
    void connectSuccess_data();
    void connectSuccess();
    void connectGivesUpAfterItsTimeOut();
    void connectFailureNamesItsCause_data();
    void connectFailureNamesItsCause();
    void reconnectMakesServerSeeLeave();
    void sendWithoutPeer();
    void exactBytes_data();
    void exactBytes();
    void quickSendsReachSystemAndJoin();
    void bytesDuringHandlerAreNotHeldBack_data();
    void bytesDuringHandlerAreNotHeldBack();
    void largeSendArrivesWholeInPieces_data();
    void largeSendArrivesWholeInPieces();
    void clientLeavesOnce_data();
    void clientLeavesOnce();
    void serverClosingReachesClientOnce();
    void destructionRaisesNoSignal();
    void clientsAreKeptApart();
    void burstLeavesNoDescriptors();
    void listenQueueHoldsBurst();
    void ipv6ClientTransfers_data();
    void ipv6ClientTransfers();
    void clientsAreFilteredAndRefusalsLogged_data();
    void clientsAreFilteredAndRefusalsLogged();
    void clientTriesEachAddressOfName_data();
    void clientTriesEachAddressOfName();
};

// ServerPortPlus65536 checks that a port over 16 bits is refused and not wrapped: taken modulo
// 65536 it would be the server's own port, and the marker check would catch the connect.
enum PortKind { ServerPort, UnusedPort, ServerPortPlus65536 };

void TcpUnitsTest::connectFailure_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("portKind");
    QTest::newRow("empty address") << QString() << int(ServerPort);
    QTest::newRow("nothing listens") << QStringLiteral("127.0.0.1") << int(UnusedPort);
    QTest::newRow("port beyond 16 bits") << QStringLiteral("127.0.0.1") << int(ServerPortPlus65536);
}

// A failed connect leaves no connection (the earlier one is closed and the
// server sees it leave) and makes no attempt that reaches the server.
void TcpUnitsTest::connectFailure()
{
    QFETCH(QString, address);
    QFETCH(int, portKind);

    TcpServerUnit server(0);

    ClientsByAddress clients(server);
    TcpClientUnit client;
    QString first;
    // An earlier working connection is needed so the test can show that the failed connect drops
    // it.
    QVERIFY(connectPair(server, clients, client, &first));
    QSignalSpy entered(&clients, &ClientsByAddress::entered);
    QSignalSpy left(&clients, &ClientsByAddress::left);
    QSignalSpy closed(&client, &TcpClientUnit::connectionClosed);

    int port = server.port();
    if (portKind == UnusedPort)
        port = test::unusedPort();
    else if (portKind == ServerPortPlus65536)
        port += 65536;
    // Guards against a helper or arithmetic result of 0, which would test the wrong case.
    QVERIFY(port != 0);

    QVERIFY(!test::connectAndWait(client, address, port));
    QVERIFY(!client.isConnected());
    QVERIFY(!client.send("x"));
    QCOMPARE(client.bytesPending(), 0);
    QCOMPARE(client.kernelPending(), 0);

    // The earlier link is closed by the failed attempt, so the server reports exactly that client
    // leaving.
    QTRY_COMPARE(left.count(), 1);
    QCOMPARE(left.at(0).at(0).toString(), first);

    // Connections are taken on in order: had the failed connect reached the
    // server, it would come before this one.
    QTcpSocket marker;
    marker.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(marker.waitForConnected(5000));
    QTRY_COMPARE(entered.count(), 1);
    QCOMPARE(entered.at(0).at(0).toString(), addressOf(marker));
    // Dropping its own link is not reported by the client unit as connectionClosed.
    QCOMPARE(closed.count(), 0);
}

void TcpUnitsTest::connectSuccess_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("onPortOne");
    QTest::addColumn<int>("requestedPort");
    QTest::newRow("dotted address") << QStringLiteral("127.0.0.1") << false << 0;
    QTest::newRow("host name") << QStringLiteral("localhost") << false << 0;
    // In both port-1 rows the server is bound to port 1 and the client is given 0 or -5; it must
    // still reach port 1.
    QTest::newRow("port 0 taken as 1") << QStringLiteral("127.0.0.1") << true << 0;
    QTest::newRow("negative port taken as 1") << QStringLiteral("127.0.0.1") << true << -5;
}

void TcpUnitsTest::connectSuccess()
{
    QFETCH(QString, address);
    QFETCH(bool, onPortOne);
    QFETCH(int, requestedPort);

    TcpServerUnit server(onPortOne ? 1 : 0);

    ClientsByAddress clients(server);
    if (!server.listen()) {
        // Ports below 1024 usually need privileges, so a failed bind here is a reason to skip
        // rather than a failure.
        if (onPortOne)
            QSKIP("port 1 cannot be bound on this machine");
        QFAIL(qPrintable(server.errorString()));
    }
    const int port = onPortOne ? requestedPort : server.port();
    QSignalSpy entered(&clients, &ClientsByAddress::entered);
    Arrivals got;
    test::collect(clients, got);

    TcpClientUnit client;
    QVERIFY(test::connectAndWait(client, address, port));
    QVERIFY(client.isConnected());
    QTRY_COMPARE(entered.count(), 1);
    QVERIFY(entered.at(0).at(0).toString().startsWith(QLatin1String("127.0.0.1:")));

    QVERIFY(client.send("ping"));
    QTRY_COMPARE(got.joined(), QByteArray("ping"));
    // The first arrival must name the sender that entered.
    QCOMPARE(got.senders.value(0), entered.at(0).at(0).toString());
}

// A listener whose accept queue is full lets new handshakes go unanswered,
// so a connect there only ends by the unit's own time-out (the system's
// would take minutes).
void TcpUnitsTest::connectGivesUpAfterItsTimeOut()
{
    // Raw POSIX socket, so the backlog can be set to 0, which QTcpServer does not allow.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    const auto closeListener = qScopeGuard([listener] { ::close(listener); });
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where;
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&where), sizeof where), 0);
    // The zeroed sin_port asked bind for any free port; getsockname reads back the one the system
    // chose.
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&where), &length), 0);
    QCOMPARE(::listen(listener, 0), 0);
    const quint16 port = ntohs(where.sin_port);

    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    bool full = false;
    // Adds filler connects until one is not completed within 300 ms, which shows the accept queue
    // is full. Nothing ever accepts, so the queue never drains. If the system keeps completing
    // handshakes, it stops after 8 and skips.
    for (int i = 0; i < 8 && !full; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost(QHostAddress::LocalHost, port);
        full = !fillers.back()->waitForConnected(300);
    }
    if (!full)
        QSKIP("this system completes handshakes beyond the listen backlog");

    TcpClientUnit client;
    // Set far below the system's own connect time-out, so only the unit's timer can end the
    // attempt.
    client.setConnectTimeoutMs(300);
    QCOMPARE(client.connectTimeoutMs(), 300);
    QVERIFY(!test::connectAndWait(client, QStringLiteral("127.0.0.1"), port));
    QVERIFY(!client.isConnected());
    QVERIFY(!client.send("x"));
}

enum TargetKind { ClosedPort, UnknownName, HangingPort, OtherFamily, NoAddress };

void TcpUnitsTest::connectFailureNamesItsCause_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("serverText");
    using Failure = TcpClientUnit::Failure;
    QTest::newRow("nobody listens") << int(ClosedPort) << QStringLiteral("127.0.0.1") << int(Failure::Refused)
                                    << QStringLiteral("127.0.0.1:%1");
    // No resolver answers a name in the reserved .invalid domain.
    QTest::newRow("unknown host name") << int(UnknownName) << QStringLiteral("zelvo-nowhere.invalid")
                                       << int(Failure::HostNotFound) << QStringLiteral("zelvo-nowhere.invalid:%1");
    QTest::newRow("connect hangs") << int(HangingPort) << QStringLiteral("127.0.0.1") << int(Failure::TimedOut)
                                   << QStringLiteral("127.0.0.1:%1");
    // An IPv4 local address reaches no IPv6 server.
    QTest::newRow("other address family") << int(OtherFamily) << QStringLiteral("[::1]")
                                          << int(Failure::NetworkUnreachable) << QStringLiteral("[::1]:%1");
    // With an empty address the reported server keeps only the port, such as ":40000", and the
    // cause falls under Other with a text of its own.
    QTest::newRow("empty address") << int(NoAddress) << QString() << int(Failure::Other) << QStringLiteral(":%1");
}

// A failed connect says why, and which server it tried; a new connect
// forgets the cause of the last one.
void TcpUnitsTest::connectFailureNamesItsCause()
{
    QFETCH(int, target);
    QFETCH(QString, address);
    QFETCH(int, failure);
    QFETCH(QString, serverText);

    // Built in every row but asked to hang only in the HangingPort row; hangs() tells whether the
    // system let it fill its queue.
    test::HangingListener hanging(target == HangingPort);
    quint16 port = test::unusedPort();
    TcpClientUnit client;
    // Bounds the HangingPort row; the other rows fail long before this.
    client.setConnectTimeoutMs(1500);
    if (target == HangingPort) {
        if (!hanging.hangs())
            QSKIP("this system completes handshakes beyond the listen backlog");
        port = hanging.port();
    } else if (target == OtherFamily) {
        // A local IPv4 address cannot reach the IPv6 target [::1], which gives the
        // NetworkUnreachable cause.
        client.setLocalAddress(QHostAddress::LocalHost);
    }

    QSignalSpy failed(&client, &TcpClientUnit::connectFailed);
    client.connectToServer(address, port);
    // The outcome comes later through connectFailed, so even for an empty address no cause is set
    // when the call returns.
    QCOMPARE(client.failure(), TcpClientUnit::Failure::None);
    // A generous wait leaves room for a slow resolver in the unknown-name row.
    QVERIFY(failed.wait(30000));
    QCOMPARE(int(client.failure()), failure);
    QCOMPARE(client.serverText(), serverText.arg(port));
    if (client.failure() == TcpClientUnit::Failure::Other)
        QVERIFY(!client.failureText().isEmpty());

    TcpServerUnit server(0);

    ClientsByAddress clients(server);
    QVERIFY(server.listen());
    // A null address drops the local binding, so the IPv4 loopback connect below is not blocked by
    // the earlier setting.
    client.setLocalAddress(QHostAddress());
    QVERIFY(test::connectAndWait(client, QStringLiteral("127.0.0.1"), server.port()));
    // After success both the cause and the server text describe this connect, not the failed one.
    QCOMPARE(client.failure(), TcpClientUnit::Failure::None);
    QCOMPARE(client.serverText(), QStringLiteral("127.0.0.1:%1").arg(server.port()));
}

void TcpUnitsTest::reconnectMakesServerSeeLeave()
{
    TcpServerUnit server(0);
    ClientsByAddress clients(server);
    TcpClientUnit client;
    QString first;
    QVERIFY(connectPair(server, clients, client, &first));
    QSignalSpy entered(&clients, &ClientsByAddress::entered);
    QSignalSpy left(&clients, &ClientsByAddress::left);
    QSignalSpy closed(&client, &TcpClientUnit::connectionClosed);
    Arrivals got;
    test::collect(clients, got);

    // Connecting again while connected replaces the link: the server sees the first client leave
    // and a new one, with a different local port, enter.
    QVERIFY(test::connectAndWait(client, QStringLiteral("127.0.0.1"), server.port()));
    QTRY_COMPARE(left.count(), 1);
    QTRY_COMPARE(entered.count(), 1);
    QCOMPARE(left.at(0).at(0).toString(), first);
    const QString second = entered.at(0).at(0).toString();
    QVERIFY(second != first);
    QCOMPARE(clients.addresses(), QStringList{second});

    QVERIFY(client.send("again"));
    QTRY_COMPARE(got.joined(), QByteArray("again"));
    QCOMPARE(got.senders, QStringList{second});
    // Runs any events still queued, so a late close signal or a second leave would be counted
    // before the checks.
    QCoreApplication::processEvents();
    QCOMPARE(closed.count(), 0);
    QCOMPARE(left.count(), 1);
}

void TcpUnitsTest::sendWithoutPeer()
{
    TcpClientUnit client;
    QVERIFY(!client.isConnected());
    QVERIFY(!client.send("x"));
    // Without a peer even an empty send fails, although with a peer an empty send succeeds.
    QVERIFY(!client.send(QByteArray()));
    QCOMPARE(client.kernelPending(), 0);

    TcpServerUnit server(0);

    ClientsByAddress clients(server);
    QVERIFY(server.listen());
    // No client exists at either address, so both sends fail and nothing is counted as pending.
    QVERIFY(!clients.send(QStringLiteral("127.0.0.1:1"), "x"));
    QVERIFY(!clients.send(QString(), QByteArray()));
    QCOMPARE(clients.kernelPending(QStringLiteral("127.0.0.1:1")), 0);
}

void TcpUnitsTest::exactBytes_data()
{
    QTest::addColumn<QByteArray>("data");
    // send() returns true for it but puts nothing on the wire, so only the sentinel arrives.
    QTest::newRow("empty sends nothing") << QByteArray();
    QTest::newRow("marker text, no terminator") << QByteArray("fswb12345");
    QTest::newRow("zero bytes inside") << QByteArray("\0a\0\0b\0", 6);
    QTest::newRow("a single zero byte") << QByteArray(1, '\0');
    // Non-ASCII bytes must pass through unchanged, with no text conversion.
    QTest::newRow("GBK name") << QByteArray("\xb1\xa8\xb8\xe6.doc");
}

// What one send puts on the wire is exactly its bytes, in both directions;
// a sentinel sent after it shows that nothing was added.
void TcpUnitsTest::exactBytes()
{
    QFETCH(QByteArray, data);

    TcpServerUnit server(0);

    ClientsByAddress clients(server);
    TcpClientUnit client;
    QString address;
    QVERIFY(connectPair(server, clients, client, &address));
    Arrivals atServer, atClient;
    test::collect(clients, atServer);
    test::collect(client, atClient);

    QVERIFY(client.send(data));
    QVERIFY(clients.send(address, data));
    QVERIFY(client.send("|"));
    QVERIFY(clients.send(address, "|"));

    // For the empty row this is only "|", one byte. The wait is on the total size because the
    // bytes may come in several pieces.
    const QByteArray expected = data + '|';
    QTRY_COMPARE(atServer.size(), expected.size());
    QTRY_COMPARE(atClient.size(), expected.size());
    QCOMPARE(atServer.joined(), expected);
    QCOMPARE(atClient.joined(), expected);
    // Every piece that reached the server names the one client.
    QCOMPARE(atServer.senders, QStringList(atServer.pieces.size(), address));
}

// A send is in the kernel when it returns, so two sends made while the
// receiver is busy come out as one arrival, back to back.
void TcpUnitsTest::quickSendsReachSystemAndJoin()
{
    TcpServerUnit server(0);
    ClientsByAddress clients(server);
    TcpClientUnit client;
    QString address;
    QVERIFY(connectPair(server, clients, client, &address));
    Arrivals atServer, atClient;
    test::collect(clients, atServer);
    test::collect(client, atClient);

    QVERIFY(client.send("wjm12345a.txt"));
    QCOMPARE(client.bytesPending(), 0);
    QVERIFY(client.send("sjcd12345"));
    QCOMPARE(client.bytesPending(), 0);
    QVERIFY(clients.send(address, "wjm12345b.txt"));
    QCOMPARE(clients.bytesPending(address), 0);
    QVERIFY(clients.send(address, "sjcd12345"));
    QCOMPARE(clients.bytesPending(address), 0);

    // Each side must see both sends back to back, with nothing between them.
    QTRY_COMPARE(atServer.joined(), QByteArray("wjm12345a.txtsjcd12345"));
    QTRY_COMPARE(atClient.joined(), QByteArray("wjm12345b.txtsjcd12345"));
    QCOMPARE(atServer.pieces.size(), 1);
    QCOMPARE(atClient.pieces.size(), 1);
}

void TcpUnitsTest::bytesDuringHandlerAreNotHeldBack_data()
{
    QTest::addColumn<bool>("atServer");
    QTest::newRow("server unit") << true;
    QTest::newRow("client unit") << false;
}

// A handler that runs the event loop (as a modal window does) lets the
// socket read more bytes while Qt holds back a second readyRead; they are
// handed over as soon as the handler returns, not when the next packet
// happens to come.
void TcpUnitsTest::bytesDuringHandlerAreNotHeldBack()
{
    QFETCH(bool, atServer);

    TcpServerUnit server(0);

    ClientsByAddress clients(server);
    TcpClientUnit client;
    QString address;
    QVERIFY(connectPair(server, clients, client, &address));
    QList<QByteArray> got;
    // On the first arrival, has the other side send "second" and then runs the event loop from
    // inside the handler, as a modal window would, so the socket reads those bytes while readyRead
    // cannot be raised again.
    const auto handle = [&](const QByteArray &arrival) {
        got.append(arrival);
        if (got.size() == 1) {
            // A failing QVERIFY returns only from this lambda, but the failure is still recorded
            // for the test.
            QVERIFY(atServer ? client.send("second") : clients.send(address, "second"));
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
    };
    if (atServer)
        QObject::connect(&clients, &ClientsByAddress::arrived, &clients, handle);
    else
        QObject::connect(&client, &TcpClientUnit::dataArrived, &client, handle);

    QVERIFY(atServer ? client.send("first") : clients.send(address, "first"));
    // Fails if "second" stays in the socket buffer until some later packet, because no more bytes
    // are sent.
    QTRY_COMPARE(got, (QList<QByteArray>{"first", "second"}));
}

void TcpUnitsTest::largeSendArrivesWholeInPieces_data()
{
    QTest::addColumn<bool>("fromClient");
    QTest::newRow("client to server") << true;
    QTest::newRow("server to client") << false;
}

// 16 MiB do not fit in the kernel's buffers (a few MiB here) while the
// receiver is not reading: the send returns without waiting, keeps the rest
// queued, and the receiver gets all of it, then the next send, in order and
// in several arrivals.
void TcpUnitsTest::largeSendArrivesWholeInPieces()
{
    QFETCH(bool, fromClient);

    TcpServerUnit server(0);

    ClientsByAddress clients(server);
    TcpClientUnit client;
    QString address;
    QVERIFY(connectPair(server, clients, client, &address));
    Arrivals got;
    if (fromClient)
        test::collect(clients, got);
    else
        test::collect(client, got);
    const auto send = [&](const QByteArray &bytes) {
        return fromClient ? client.send(bytes) : clients.send(address, bytes);
    };
    const auto pending = [&] {
        return fromClient ? client.bytesPending() : clients.bytesPending(address);
    };
    const auto inKernel = [&] {
        return fromClient ? client.kernelPending() : clients.kernelPending(address);
    };

    // Built from pattern() so that any misordered chunk shows in the comparison.
    const QByteArray big = pattern(16 * 1024 * 1024);
    QVERIFY(send(big));
    // Both counters are above zero: part of the data is in the kernel and the rest is still queued
    // in the unit.
    QVERIFY(pending() > 0);
    QVERIFY(inKernel() > 0);
    // Queued behind the remainder of the big send and must come out after it.
    QVERIFY(send("fswb12345"));

    const QByteArray expected = big + "fswb12345";
    const bool whole = fromClient
        ? test::waitForBytes(clients, &ClientsByAddress::arrived, got, expected.size())
        : test::waitForBytes(client, &TcpClientUnit::dataArrived, got, expected.size());
    QVERIFY(whole);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got.joined() == expected);
    // So much data cannot come in a single arrival; more than one piece shows it was handed over
    // as it came.
    QVERIFY(got.pieces.size() > 1);
    // Both counters must drain to zero once the receiver has read everything.
    QTRY_COMPARE(pending(), 0);
    QTRY_COMPARE(inKernel(), 0);
}

enum CloseKind { Graceful, Reset, DataThenClose };

void TcpUnitsTest::clientLeavesOnce_data()
{
    QTest::addColumn<int>("closeKind");
    QTest::newRow("orderly close") << int(Graceful);
    QTest::newRow("reset") << int(Reset);
    QTest::newRow("bytes right before the close") << int(DataThenClose);
}

// The address text names the client's real local port; a client that goes
// away raises client left exactly once, after any bytes it sent last.
void TcpUnitsTest::clientLeavesOnce()
{
    QFETCH(int, closeKind);

    TcpServerUnit server(0);

    ClientsByAddress clients(server);
    QVERIFY(server.listen());
    QStringList events;
    QObject::connect(&clients, &ClientsByAddress::entered, &clients,
                     [&](const QString &a) { events << QStringLiteral("entered ") + a; });
    QObject::connect(&clients, &ClientsByAddress::arrived, &clients, [&](const QByteArray &bytes, const QString &a) {
        events << QStringLiteral("data ") + a + QLatin1Char(' ') + QString::fromLatin1(bytes);
    });
    QObject::connect(&clients, &ClientsByAddress::left, &clients,
                     [&](const QString &a) { events << QStringLiteral("left ") + a; });

    auto peer = std::make_unique<QTcpSocket>();
    peer->connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(peer->waitForConnected(5000));
    const QString address = addressOf(*peer);
    QTRY_COMPARE(clients.addresses(), QStringList{address});

    QStringList expected{QStringLiteral("entered ") + address};
    if (closeKind == Reset) {
        // SO_LINGER on with a zero time-out makes the close send a reset (RST) instead of an
        // orderly FIN.
        const linger hard{1, 0};
        QCOMPARE(::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
        peer->abort();
    } else {
        if (closeKind == DataThenClose) {
            // disconnectFromHost() writes the pending bytes before closing, so they must arrive
            // before the leave.
            peer->write("fswb12345");
            expected << QStringLiteral("data %1 fswb12345").arg(address);
        }
        peer->disconnectFromHost();
    }
    // In every row the leave is the last event.
    expected << QStringLiteral("left ") + address;

    QTRY_COMPARE(events.size(), expected.size());
    // The peer is destroyed and the loop run again, so a second leave caused by its destruction
    // would show in the comparison.
    peer.reset();
    QCoreApplication::processEvents();
    QCOMPARE(events, expected);
    QVERIFY(clients.addresses().isEmpty());
    // Once the client has left, its address text no longer reaches anyone.
    QVERIFY(!clients.send(address, "x"));
}

// The server going away closes the client's connection: the client unit
// gets what was sent before, then connection closed exactly once.
void TcpUnitsTest::serverClosingReachesClientOnce()
{
    auto server = std::make_unique<TcpServerUnit>(0);
    ClientsByAddress clients(*server);
    TcpClientUnit client;
    QString address;
    QVERIFY(connectPair(*server, clients, client, &address));
    QStringList events;
    QObject::connect(&client, &TcpClientUnit::dataArrived, &client, [&](const QByteArray &bytes) {
        events << QString::fromLatin1(bytes);
    });
    QObject::connect(&client, &TcpClientUnit::connectionClosed, &client, [&] { events << QStringLiteral("closed"); });

    QVERIFY(clients.send(address, "fswb12345"));
    // The server unit is destroyed straight after the send; the bytes already handed to it must
    // still reach the client before the close.
    server.reset();

    QTRY_VERIFY(events.contains(QStringLiteral("closed")));
    // Extra events are run so that a second closed would be counted.
    QCoreApplication::processEvents();
    QCOMPARE(events, (QStringList{QStringLiteral("fswb12345"), QStringLiteral("closed")}));
    QVERIFY(!client.isConnected());
    QVERIFY(!client.send("x"));
}

// Destroying either unit closes its connections without raising anything
// on itself; the other side sees the close.
void TcpUnitsTest::destructionRaisesNoSignal()
{
    TcpServerUnit server(0);
    ClientsByAddress clients(server);
    auto client = std::make_unique<TcpClientUnit>();
    QString address;
    QVERIFY(connectPair(server, clients, *client, &address));
    QSignalSpy closed(client.get(), &TcpClientUnit::connectionClosed);
    QSignalSpy left(&clients, &ClientsByAddress::left);

    // The destroyed client unit raises nothing, but the server still sees the client leave.
    client.reset();
    QCOMPARE(closed.count(), 0);
    QTRY_COMPARE(left.count(), 1);
    QCOMPARE(left.at(0).at(0).toString(), address);

    auto other = std::make_unique<TcpServerUnit>(0);
    ClientsByAddress otherClients(*other);
    TcpClientUnit survivor;
    QVERIFY(connectPair(*other, otherClients, survivor, &address));
    QSignalSpy otherLeft(&otherClients, &ClientsByAddress::left);
    QSignalSpy survivorClosed(&survivor, &TcpClientUnit::connectionClosed);
    // Destroying the server unit raises no left on its watcher, while the surviving client is told
    // once that its connection closed.
    other.reset();
    QCOMPARE(otherLeft.count(), 0);
    QTRY_COMPARE(survivorClosed.count(), 1);
}

// Each client keeps its own entry and address: arrivals name their sender,
// a send goes to the named client only, and a leave removes only its entry.
void TcpUnitsTest::clientsAreKeptApart()
{
    TcpServerUnit server(0);
    ClientsByAddress clients(server);
    QVERIFY(server.listen());
    Arrivals got;
    test::collect(clients, got);

    QTcpSocket a, b;
    a.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(a.waitForConnected(5000));
    // Waits for a to be taken in before b connects, so the order of the address list is known.
    QTRY_COMPARE(clients.addresses().size(), 1);
    b.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(b.waitForConnected(5000));
    QTRY_COMPARE(clients.addresses(), (QStringList{addressOf(a), addressOf(b)}));

    a.write("from a");
    // Each write is flushed and then awaited before the next, so the pieces arrive in a fixed
    // order with one sender each.
    a.flush();
    QTRY_COMPARE(got.pieces.size(), 1);
    b.write("from b");
    b.flush();
    QTRY_COMPARE(got.pieces.size(), 2);
    QCOMPARE(got.pieces, (QList<QByteArray>{"from a", "from b"}));
    QCOMPARE(got.senders, (QStringList{addressOf(a), addressOf(b)}));

    QVERIFY(clients.send(addressOf(b), "to b"));
    QTRY_COMPARE(b.bytesAvailable(), 4);
    QCOMPARE(b.readAll(), QByteArray("to b"));
    // Nothing meant for b reaches a.
    QCOMPARE(a.bytesAvailable(), 0);

    const QString gone = addressOf(a);
    a.disconnectFromHost();
    // Only a's entry is removed; b can still be sent to afterwards.
    QTRY_COMPARE(clients.addresses(), QStringList{addressOf(b)});
    QVERIFY(!clients.send(gone, "x"));
    QVERIFY(clients.send(addressOf(b), "still"));
}

// Many clients coming and going, and a client unit connecting again and
// again, leave no socket descriptor behind.
void TcpUnitsTest::burstLeavesNoDescriptors()
{
    auto server = std::make_unique<TcpServerUnit>(0);
    ClientsByAddress clients(*server);
    QVERIFY(server->listen());
    QSignalSpy entered(&clients, &ClientsByAddress::entered);
    QSignalSpy left(&clients, &ClientsByAddress::left);
    // Counted after listen(), so the listening socket is in the baseline.
    const int before = test::openDescriptorCount();

    // Batches stay below the listen backlog so no connect has to be retried.
    constexpr int Batches = 5, PerBatch = 40;
    for (int batch = 0; batch < Batches; ++batch) {
        std::vector<std::unique_ptr<QTcpSocket>> peers;
        for (int i = 0; i < PerBatch; ++i) {
            peers.push_back(std::make_unique<QTcpSocket>());
            peers.back()->connectToHost(QHostAddress::LocalHost, server->port());
        }
        for (auto &peer : peers)
            QVERIFY(peer->waitForConnected(5000));
        // The count adds up over batches: after the third it must reach 3 * 40 = 120.
        QTRY_COMPARE(entered.count(), (batch + 1) * PerBatch);
        for (auto &peer : peers)
            peer->disconnectFromHost();
    }
    QTRY_COMPARE(left.count(), Batches * PerBatch);
    QVERIFY(clients.addresses().isEmpty());

    auto client = std::make_unique<TcpClientUnit>();
    // Each of the 50 connects replaces the one before, so 49 of them leave the server while the
    // last stays open.
    for (int i = 0; i < 50; ++i) {
        QVERIFY(test::connectAndWait(*client, QStringLiteral("127.0.0.1"), server->port()));
        QTRY_COMPARE(entered.count(), Batches * PerBatch + i + 1);
    }
    // Only the last connection is still open: its two ends.
    QTRY_COMPARE(left.count(), Batches * PerBatch + 49);
    // Two more than the baseline: the client unit's socket and the server's socket for that
    // client.
    QTRY_COMPARE(test::openDescriptorCount(), before + 2);
    client.reset();
    QTRY_COMPARE(left.count(), Batches * PerBatch + 50);

    // Destroying the client unit and seeing the leave brings the count back to the baseline
    // exactly.
    QTRY_COMPARE(test::openDescriptorCount(), before);
}

// 200 clients connect while the server's event loop is held up: the
// system's listen queue must keep every one of them until the unit takes
// them in.  Each connect completes at once or not at all (a full queue
// drops the handshake and nobody takes connections out meanwhile).
void TcpUnitsTest::listenQueueHoldsBurst()
{
    TcpServerUnit server(0);
    ClientsByAddress clients(server);
    QVERIFY(server.listen());
    QSignalSpy entered(&clients, &ClientsByAddress::entered);

    constexpr int Burst = 200;
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    for (int i = 0; i < Burst; ++i) {
        peers.push_back(std::make_unique<QTcpSocket>());
        peers.back()->connectToHost(QHostAddress::LocalHost, server.port());
        // waitForConnected() runs no event loop, so the server accepts
        // nothing while the burst comes in.
        QVERIFY2(peers.back()->waitForConnected(3000), qPrintable(QStringLiteral("client %1 of %2 not taken into "
                                                                               "the listen queue")
                                                                      .arg(i + 1)
                                                                      .arg(Burst)));
    }
    // No event loop has run yet, so the server unit has taken in nobody, although all 200
    // handshakes finished.
    QCOMPARE(entered.count(), 0);
    // QTRY runs the loop, and the unit must then take in all 200 clients from the queue.
    QTRY_COMPARE(clients.addresses().size(), Burst);
    QCOMPARE(entered.count(), Burst);
}

void TcpUnitsTest::ipv6ClientTransfers_data()
{
    QTest::addColumn<QString>("listenAddress");
    QTest::addColumn<QString>("serverAddress");
    QTest::newRow("every address, literal") << QString() << QStringLiteral("::1");
    QTest::newRow("every address, in brackets") << QString() << QStringLiteral("[::1]");
    QTest::newRow("::1 only") << QStringLiteral("::1") << QStringLiteral("::1");
}

// A client over IPv6 is taken on like any other, named "[::1]:port", and
// bytes go both ways.
void TcpUnitsTest::ipv6ClientTransfers()
{
    QFETCH(QString, listenAddress);
    QFETCH(QString, serverAddress);
    TcpServerUnit server(0);
    ClientsByAddress clients(server);
    // An empty text leaves the default listen address, which the row names as every address.
    if (!listenAddress.isEmpty())
        server.setListenAddress(QHostAddress(listenAddress));
    if (!server.listen())
        QSKIP(qPrintable(QStringLiteral("no IPv6 on loopback: ") + server.errorString()));
    QSignalSpy entered(&clients, &ClientsByAddress::entered);
    Arrivals atServer;
    test::collect(clients, atServer);

    TcpClientUnit client;
    Arrivals atClient;
    test::collect(client, atClient);
    QVERIFY(test::connectAndWait(client, serverAddress, server.port()));
    QTRY_COMPARE(entered.count(), 1);
    const QString address = entered.at(0).at(0).toString();
    // An IPv6 client's address text puts the address in brackets before the port.
    QVERIFY2(address.startsWith(QLatin1String("[::1]:")), qPrintable(address));
    QVERIFY(clients.connectionFor(address));
    QCOMPARE(clients.connectionFor(address)->peerAddress(), QHostAddress(QHostAddress::LocalHostIPv6));
    // The client's own connection names the server in the same bracketed form, whether it was
    // given "::1" or "[::1]".
    QCOMPARE(client.connection()->addressText(), QStringLiteral("[::1]:%1").arg(server.port()));

    // 300000 bytes are sure to come in several pieces, so the wait is on the byte count.
    const QByteArray up = pattern(300000);
    QVERIFY(client.send(up));
    QVERIFY(test::waitForBytes(clients, &ClientsByAddress::arrived, atServer, up.size()));
    QCOMPARE(atServer.joined(), up);
    QCOMPARE(atServer.senders.value(0), address);
    QVERIFY(clients.send(address, "pong"));
    QTRY_COMPARE(atClient.joined(), QByteArray("pong"));
}

void TcpUnitsTest::clientsAreFilteredAndRefusalsLogged_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<bool>("capReached");
    // Empty: taken on, named by the address text that follows.
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("shownAs");

    const QString v4 = QStringLiteral("127.0.0.1");
    const QString v6 = QStringLiteral("::1");
    const QString elsewhere = QStringLiteral("not in an allowed network");
    QTest::newRow("IPv4 on the dual-stack socket, no rule") << v4 << QStringList() << false << QString() << v4;
    QTest::newRow("IPv4 in an allowed IPv4 network") << v4 << QStringList{"127.0.0.0/8"} << false << QString() << v4;
    QTest::newRow("IPv4 in an allowed IPv4-mapped network")
        << v4 << QStringList{"::ffff:127.0.0.0/104"} << false << QString() << v4;
    // An IPv6 rule for ::1 does not admit an IPv4 loopback client.
    QTest::newRow("IPv4 from elsewhere") << v4 << QStringList{"10.0.0.0/8", "::1"} << false << elsewhere << v4;
    QTest::newRow("IPv6 allowed") << v6 << QStringList{"::1"} << false << QString() << QStringLiteral("[::1]");
    QTest::newRow("IPv6 from elsewhere") << v6 << QStringList{"127.0.0.0/8", "fd00::/8"} << false << elsewhere << v6;
    // With the cap at 1 and one client already in, the next one is refused whatever its family.
    QTest::newRow("IPv4 beyond the cap") << v4 << QStringList() << true << QStringLiteral("already 1 clients") << v4;
    QTest::newRow("IPv6 beyond the cap") << v6 << QStringList() << true << QStringLiteral("already 1 clients") << v6;
}

// The dual-stack socket shows an IPv4 client as IPv4 and judges it by the
// IPv4 networks; a client closed at once is logged with the reason, in
// the form its address is shown.
void TcpUnitsTest::clientsAreFilteredAndRefusalsLogged()
{
    QFETCH(QString, from);
    QFETCH(QStringList, allowed);
    QFETCH(bool, capReached);
    QFETCH(QString, refusal);
    QFETCH(QString, shownAs);

    TcpServerUnit server(0);

    ClientsByAddress clients(server);
    AddressFilter filter;
    for (const QString &network : std::as_const(allowed))
        QVERIFY(filter.add(network));
    server.setAllowedPeers(filter);
    QVERIFY(server.listen());
    QSignalSpy entered(&clients, &ClientsByAddress::entered);

    QTcpSocket first;
    if (capReached) {
        // Set before the first client connects, so that client is the one that fills the cap.
        server.setClientCap(1);
        first.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(first.waitForConnected(5000));
        QTRY_COMPARE(entered.count(), 1);
        entered.clear();
    }

    // When the client should be accepted, any warning containing "refused" fails the test.
    if (refusal.isEmpty())
        QTest::failOnWarning(QRegularExpression(QStringLiteral("refused")));
    else
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("refused a client from %1: %2").arg(shownAs, refusal)));
    QTcpSocket peer;
    QSignalSpy closed(&peer, &QTcpSocket::disconnected);
    peer.connectToHost(QHostAddress(from), server.port());
    // On a host with no IPv6 loopback, the IPv6 rows are skipped.
    if (!peer.waitForConnected(5000) && from == QLatin1String("::1"))
        QSKIP("no IPv6 on loopback");
    if (refusal.isEmpty()) {
        QTRY_COMPARE(entered.count(), 1);
        // An accepted IPv6 client is named, for example, "[::1]:50123".
        QCOMPARE(entered.at(0).at(0).toString(), QStringLiteral("%1:%2").arg(shownAs).arg(peer.localPort()));
        QVERIFY(closed.isEmpty());
    } else {
        // A refused client sees its connection closed and is never reported as entered.
        QVERIFY(closed.wait(5000));
        QCOMPARE(entered.count(), 0);
    }
}

void TcpUnitsTest::clientTriesEachAddressOfName_data()
{
    QTest::addColumn<bool>("onLast");
    QTest::newRow("server on the first address") << false;
    QTest::newRow("server on the last address, after a refusal") << true;
}

// A name is tried address by address, of either family: "localhost"
// naming both ::1 and 127.0.0.1 is reached at whichever the server
// listens on, also after a refusal at the other.
void TcpUnitsTest::clientTriesEachAddressOfName()
{
    QFETCH(bool, onLast);
    // Only the resolver's answer is used, so which address counts as first or last is the order it
    // gives.
    const QList<QHostAddress> addresses = QHostInfo::fromName(QStringLiteral("localhost")).addresses();
    const auto has = [&](QAbstractSocket::NetworkLayerProtocol protocol) {
        return std::any_of(addresses.cbegin(), addresses.cend(),
                           [protocol](const QHostAddress &a) { return a.protocol() == protocol; });
    };
    if (!has(QAbstractSocket::IPv4Protocol) || !has(QAbstractSocket::IPv6Protocol))
        QSKIP("the resolver does not give \"localhost\" both an IPv4 and an IPv6 address");

    // With onLast the client must get past the other address first, which refuses, before it
    // reaches the server.
    const QHostAddress listening = onLast ? addresses.last() : addresses.first();
    TcpServerUnit server(0);
    ClientsByAddress clients(server);
    server.setListenAddress(listening);
    QVERIFY2(server.listen(), qPrintable(server.errorString()));
    QSignalSpy entered(&clients, &ClientsByAddress::entered);
    // Nothing may listen on the same port at the other addresses.
    for (const QHostAddress &other : addresses) {
        if (other == listening)
            continue;
        QTcpSocket probe;
        probe.connectToHost(other, server.port());
        if (probe.waitForConnected(5000))
            QSKIP("another program listens on another address of the name at this port");
    }

    TcpClientUnit client;
    QVERIFY(test::connectAndWait(client, QStringLiteral("localhost"), server.port()));
    QTRY_COMPARE(entered.count(), 1);
    // The connection ends up at the very address the server listens on.
    QCOMPARE(client.connection()->peerAddress(), listening);
}

QTEST_GUILESS_MAIN(TcpUnitsTest)
#include "tst_tcpunits.moc"
