// The server's lane binding over loopback: a lane is tied to the legacy
// connection its hello names, or where that was rewritten to the one free
// legacy connection from the lane's own address; it is never tied across
// addresses, waits while the choice is ambiguous and is then closed; and
// either connection closing closes both.
#include <QFile>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "ClientsByAddress.h"
#include "Connection.h"
#include "LaneHello.h"
#include "Sha256.h"
#include "LaneIdentity.h"
#include "LaneServerBinding.h"
#include "LaneServerUnit.h"
#include "LaneTls.h"
#include "FakeTickTimer.h"
#include "VirtualClock.h"
#include "SessionBinding.h"
#include "TcpServerUnit.h"
#include "TransferSession.h"

using namespace zelvo;

namespace {

const QHostAddress First(QStringLiteral("127.0.0.1"));
const QHostAddress Second(QStringLiteral("127.0.0.2"));

// The server side: a session, the legacy unit and the lane unit bound to it.
// The legacy wire's pauses run in virtual time: its queue run begins a file
// only when the test moves the clock on.
struct Server {
    test::VirtualClock clock;
    test::FakeTickTimer queueTimer{clock};
    test::FakeTickTimer chunkTimer{clock};
    QTemporaryDir dir;
    TransferSession session{clock, queueTimer, chunkTimer};
    TcpServerUnit legacyUnit{0};
    test::ClientsByAddress legacyClients{legacyUnit};
    std::unique_ptr<LaneServerUnit> laneUnit;
    std::unique_ptr<SessionBinding> legacy;
    std::unique_ptr<LaneServerBinding> binding;

    explicit Server(const LaneIdentity &identity)
    {
        session.setSaveDirectory(dir.path());
        legacyUnit.listen();
        laneUnit = std::make_unique<LaneServerUnit>(identity.certificate(), identity.privateKey(), 0);
        laneUnit->listen();
        legacy = std::make_unique<SessionBinding>(session, legacyUnit, QStringLiteral("cut: "));
        binding = std::make_unique<LaneServerBinding>(session, *legacy, *laneUnit, QStringLiteral("cut: "));
    }
    ~Server()
    {
        binding.reset();
        legacy.reset();
    }
    // The legacy connection from that address and port, once accepted.
    Connection *legacyFrom(const QHostAddress &address, quint16 port) const
    {
        return legacyClients.connectionFor(Connection::addressText(address, port));
    }
};

std::unique_ptr<QTcpSocket> legacyClient(const QHostAddress &from, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(from);
    socket->connectToHost(QHostAddress::LocalHost, port);
    socket->waitForConnected(5000);
    return socket;
}

std::unique_ptr<QSslSocket> laneClient(const LaneIdentity &identity, const QHostAddress &from, quint16 port)
{
    auto socket = std::make_unique<QSslSocket>();
    socket->setSslConfiguration(LaneTls::configuration(identity.certificate(), identity.privateKey()));
    QObject::connect(socket.get(), &QSslSocket::sslErrors, socket.get(),
                     [raw = socket.get()] { raw->ignoreSslErrors(); });
    socket->bind(from);
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    return socket;
}

} // namespace

class TestLaneBinding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QVERIFY(m_serverIdentity.loadOrCreate(m_folder.filePath(QStringLiteral("server"))));
        QVERIFY(m_clientIdentity.loadOrCreate(m_folder.filePath(QStringLiteral("client"))));
        QTcpSocket probe;
        if (!probe.bind(Second))
            QSKIP("127.0.0.2 cannot be bound here");
    }

    void tiesByHello_data()
    {
        QTest::addColumn<QList<QHostAddress>>("legacyFrom"); // legacy connections, in order
        QTest::addColumn<QHostAddress>("laneFrom");
        QTest::addColumn<int>("named");    // index of the legacy connection the hello names; -1: a rewritten one
        QTest::addColumn<int>("expected"); // index it is tied to; -1: none, closed after the wait
        QTest::newRow("named exactly among two") << QList<QHostAddress>{First, First} << First << 1 << 1;
        QTest::newRow("rewritten, one legacy from there") << QList<QHostAddress>{Second, First} << First << -1 << 1;
        QTest::newRow("rewritten, two from there: ambiguous") << QList<QHostAddress>{First, First} << First << -1 << -1;
        QTest::newRow("named exactly, but from another address") << QList<QHostAddress>{Second} << First << 0 << -1;
        QTest::newRow("no legacy connection") << QList<QHostAddress>{} << First << -1 << -1;
    }

    void tiesByHello()
    {
        QFETCH(QList<QHostAddress>, legacyFrom);
        QFETCH(QHostAddress, laneFrom);
        QFETCH(int, named);
        QFETCH(int, expected);
        Server server(m_serverIdentity);
        QSignalSpy tied(server.binding.get(), &LaneServerBinding::laneTied);
        QSignalSpy dropped(server.binding.get(), &LaneServerBinding::laneDropped);

        std::vector<std::unique_ptr<QTcpSocket>> clients;
        QList<Connection *> legacy;
        for (const QHostAddress &from : legacyFrom) {
            clients.push_back(legacyClient(from, server.legacyUnit.port()));
            const quint16 localPort = clients.back()->localPort();
            QTRY_VERIFY(server.legacyFrom(from, localPort));
            legacy.append(server.legacyFrom(from, localPort));
        }

        auto lane = laneClient(m_clientIdentity, laneFrom, server.laneUnit->port());
        QTRY_VERIFY(lane->isEncrypted());
        const QByteArray hello = named >= 0 ? LaneHello::frame(clients.at(named)->localAddress(), clients.at(named)->localPort())
                                            : LaneHello::frame(QHostAddress(QStringLiteral("10.9.9.9")), 40000);
        lane->write(hello);

        if (expected < 0) {
            QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 1, LaneServerBinding::TieLimitMs + 3000);
            QCOMPARE(tied.count(), 0);
            QTRY_COMPARE(lane->state(), QAbstractSocket::UnconnectedState);
            QCOMPARE(lane->readAll(), QByteArray());
            return;
        }
        QTRY_COMPARE(tied.count(), 1);
        Connection *const chosen = legacy.at(expected);
        QCOMPARE(tied.at(0).at(0).value<Connection *>(), chosen);
        QVERIFY(server.session.peerOf(chosen) && server.session.peerOf(chosen)->lane());
        QCOMPARE(server.session.peerOf(chosen)->key(), Sha256::hexOf(m_clientIdentity.certificate().toDer()));
        // The server's hello names the legacy connection as it sees it.
        QTRY_COMPARE(lane->bytesAvailable(), LaneHello::FrameBytes);
        QCOMPARE(lane->readAll(), LaneHello::frame(chosen->peerAddress(), chosen->peerPort()));
    }

    // A hello that is none closes the lane at once, without waiting.
    void brokenHelloClosesAtOnce()
    {
        Server server(m_serverIdentity);
        QSignalSpy dropped(server.binding.get(), &LaneServerBinding::laneDropped);
        auto lane = laneClient(m_clientIdentity, First, server.laneUnit->port());
        QTRY_VERIFY(lane->isEncrypted());
        lane->write(QByteArray("\x00\x00\x00\x05\x02hello", 10));
        QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 1, LaneServerBinding::TieLimitMs / 2);
    }

    void newClientsFilesWaitForItsLane_data()
    {
        QTest::addColumn<QString>("lane"); // "first", "after" the legacy connection, or "none"
        QTest::newRow("the lane knocks first") << QStringLiteral("first");
        QTest::newRow("the lane knocks just after") << QStringLiteral("after");
        QTest::newRow("a legacy-only client") << QStringLiteral("none");
    }

    // A file queued on the server goes to a new client of ours over its
    // lane, whichever connection the server takes first; a legacy-only
    // client gets its run at once, with no wait.
    void newClientsFilesWaitForItsLane()
    {
        QFETCH(QString, lane);
        Server server(m_serverIdentity);
        const QString file = server.dir.filePath(QStringLiteral("queued-7c1e.txt"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("for the new client");
        }
        server.session.enqueue({file});
        QSignalSpy knocked(server.laneUnit.get(), &LaneServerUnit::handshakeStarted);
        QSignalSpy tied(server.binding.get(), &LaneServerBinding::laneTied);

        std::unique_ptr<QSslSocket> laneSocket;
        if (lane == QLatin1String("first")) {
            laneSocket = laneClient(m_clientIdentity, First, server.laneUnit->port());
            QVERIFY(knocked.wait(5000));
        }
        auto legacySocket = legacyClient(First, server.legacyUnit.port());
        QTRY_VERIFY(server.legacyFrom(First, legacySocket->localPort()));
        if (lane == QLatin1String("none")) {
            // The run is on its way to its first file.
            QVERIFY(server.session.isQueueActive());
            server.clock.advance(100);
            QTRY_VERIFY(legacySocket->bytesAvailable() > 0);
            return;
        }
        if (lane == QLatin1String("after")) {
            QVERIFY(server.session.isQueueActive());
            laneSocket = laneClient(m_clientIdentity, First, server.laneUnit->port());
            QVERIFY(knocked.wait(5000));
        }
        // Held while the lane is on its way, whatever the wire's pace.
        QVERIFY(!server.session.isQueueActive());
        server.clock.advance(1000);
        QTRY_VERIFY(laneSocket->isEncrypted());
        laneSocket->write(LaneHello::frame(legacySocket->localAddress(), legacySocket->localPort()));
        QTRY_COMPARE(tied.count(), 1);
        QByteArray overLane;
        QTRY_VERIFY((overLane += laneSocket->readAll()).contains("queued-7c1e.txt"));
        server.clock.advance(1000);
        QCOMPARE(legacySocket->bytesAvailable(), 0);
    }

    void eitherClosingClosesBoth_data()
    {
        QTest::addColumn<bool>("laneCloses");
        QTest::newRow("the lane closes") << true;
        QTest::newRow("the legacy connection closes") << false;
    }

    void eitherClosingClosesBoth()
    {
        QFETCH(bool, laneCloses);
        Server server(m_serverIdentity);
        QSignalSpy tied(server.binding.get(), &LaneServerBinding::laneTied);
        QSignalSpy laneLeft(server.laneUnit.get(), &LaneServerUnit::laneLeft);
        auto legacy = legacyClient(First, server.legacyUnit.port());
        QTRY_VERIFY(server.legacyFrom(First, legacy->localPort()));
        auto lane = laneClient(m_clientIdentity, First, server.laneUnit->port());
        QTRY_VERIFY(lane->isEncrypted());
        lane->write(LaneHello::frame(legacy->localAddress(), legacy->localPort()));
        QTRY_COMPARE(tied.count(), 1);

        if (laneCloses)
            lane->disconnectFromHost();
        else
            legacy->disconnectFromHost();
        QTRY_COMPARE(server.legacyClients.addresses().size(), 0);
        QTRY_COMPARE(laneLeft.count(), 1);
        QVERIFY(!server.session.isConnected());
        QTRY_COMPARE(legacy->state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(lane->state(), QAbstractSocket::UnconnectedState);
    }

private:
    QTemporaryDir m_folder;
    LaneIdentity m_serverIdentity;
    LaneIdentity m_clientIdentity;
};

QTEST_GUILESS_MAIN(TestLaneBinding)
#include "tst_lanebinding.moc"
