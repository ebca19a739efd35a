// The client's lane binding over loopback, against a server made here: the
// lane counts once the server's hello answers the client's, and the session
// then takes it; a lane that breaks, or closes, before that leaves the
// legacy connection alone; once up, either connection closing closes both.
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "Connection.h"
#include "FakeTickTimer.h"
#include "HangingListener.h"
#include "LaneClientBinding.h"
#include "LaneClientUnit.h"
#include "LaneDataFrame.h"
#include "LaneFrameWriter.h"
#include "LaneHello.h"
#include "LaneIdentity.h"
#include "LaneServerUnit.h"
#include "PeerTrustStore.h"
#include "SessionBinding.h"
#include "Sha256.h"
#include "TcpClientUnit.h"
#include "TransferSession.h"
#include "VirtualClock.h"

using namespace zelvo;

namespace {

// The client side as the program builds it: a session, its legacy unit and
// binding, and the lane unit with its binding.
struct Client {
    test::VirtualClock clock;
    test::FakeTickTimer queueTimer{clock};
    test::FakeTickTimer chunkTimer{clock};
    QTemporaryDir dir;
    TransferSession session{clock, queueTimer, chunkTimer};
    TcpClientUnit legacyUnit;
    SessionBinding legacy{session, legacyUnit, QStringLiteral("cut: ")};
    std::unique_ptr<LaneClientUnit> laneUnit;
    std::unique_ptr<LaneClientBinding> binding;
    Connection *legacyConnection = nullptr;

    Client(const LaneIdentity &identity, const QString &trustFolder)
    {
        session.setSaveDirectory(dir.path());
        laneUnit = std::make_unique<LaneClientUnit>(identity.certificate(), identity.privateKey(), trustFolder);
        binding = std::make_unique<LaneClientBinding>(session, legacy, *laneUnit, trustFolder, QStringLiteral("cut: "));
        QObject::connect(&legacy, &SessionBinding::entered, [this](Connection *c) { legacyConnection = c; });
    }
    ~Client()
    {
        binding.reset();
        laneUnit.reset();
    }
};

// The server side, made by hand: a plain listener for the legacy connection
// and the lane unit, which hands over each lane once its TLS handshake is
// done.  What is done with the lane is up to each test.
struct Server {
    QTcpServer legacyListener;
    std::unique_ptr<QTcpSocket> legacy;
    LaneServerUnit laneUnit;
    Connection *lane = nullptr;
    QByteArray laneBytes; // what came on the lane

    explicit Server(const LaneIdentity &identity) : laneUnit(identity.certificate(), identity.privateKey(), 0)
    {
        legacyListener.listen(QHostAddress::LocalHost);
        QObject::connect(&legacyListener, &QTcpServer::newConnection,
                         [this] { legacy.reset(legacyListener.nextPendingConnection()); });
        laneUnit.listen();
        QObject::connect(&laneUnit, &LaneServerUnit::laneEntered, [this](Connection *c) {
            // No first-bytes limit: each test decides what the lane does.
            laneUnit.settle(c);
            lane = c;
            QObject::connect(c, &Connection::arrived, [this](const QByteArray &bytes) { laneBytes += bytes; });
        });
        QObject::connect(&laneUnit, &LaneServerUnit::laneLeft, [this](Connection *c) {
            if (c == lane)
                lane = nullptr;
        });
    }
};

} // namespace

class TestLaneClientBinding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QVERIFY(m_serverIdentity.loadOrCreate(m_folder.filePath(QStringLiteral("server"))));
        QVERIFY(m_clientIdentity.loadOrCreate(m_folder.filePath(QStringLiteral("client"))));
    }

    void theServersAnswerDecides_data()
    {
        QTest::addColumn<QByteArray>("answer"); // empty: the server closes the lane
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a hello") << QByteArray("hello") << true << QString();
        QTest::newRow("a hello with files behind it") << QByteArray("hello+") << true << QString();
        QTest::newRow("no hello") << QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n") << false << QString();
        QTest::newRow("closed") << QByteArray() << false << QStringLiteral("the server closed the lane");
    }

    // The client's hello names its end of the legacy connection; what the
    // server answers decides whether the session takes the lane.  Without
    // a lane the legacy connection stays and the sends are let go.
    void theServersAnswerDecides()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, up);
        QFETCH(QString, reason);
        Server server(m_serverIdentity);
        Client client(m_clientIdentity, m_folder.filePath(QStringLiteral("trust")));
        QSignalSpy laneUp(client.binding.get(), &LaneClientBinding::laneUp);
        QSignalSpy laneDown(client.binding.get(), &LaneClientBinding::laneDown);
        client.legacyUnit.connectToServer(QStringLiteral("127.0.0.1"), server.legacyListener.serverPort());
        client.binding->start(QStringLiteral("127.0.0.1"), server.laneUnit.port());
        QCOMPARE(client.binding->state(), LaneClientBinding::State::Trying);

        QTRY_VERIFY(server.legacy && client.legacyConnection);
        QTRY_COMPARE(server.laneBytes.size(), LaneHello::FrameBytes);
        QCOMPARE(server.laneBytes, LaneHello::frame(server.legacy->peerAddress(), server.legacy->peerPort()));
        if (answer.isEmpty()) {
            server.lane->close();
        } else if (answer.startsWith("hello")) {
            QByteArray bytes = LaneHello::frame(server.legacy->peerAddress(), server.legacy->peerPort());
            if (answer.endsWith('+')) {
                // The start of a file, more than the bound on bytes before
                // a hello: it comes after the hello, so it counts for nothing.
                lane::FileHeader header;
                header.id = 1;
                header.path = QStringLiteral("a.bin");
                header.size = 200 * 1024;
                header.permissions = 0644;
                bytes += LaneFrameWriter::fileHeader(header) + laneDataFrame(1, QByteArray(100 * 1024, 'a'));
            }
            server.lane->send(bytes);
        } else {
            server.lane->send(answer);
        }

        if (up) {
            QTRY_COMPARE(laneUp.count(), 1);
            QCOMPARE(client.binding->state(), LaneClientBinding::State::Up);
            QVERIFY(client.session.peerOf(client.legacyConnection) && client.session.peerOf(client.legacyConnection)->lane());
            QCOMPARE(laneDown.count(), 0);
        } else {
            QTRY_COMPARE(laneDown.count(), 1);
            QCOMPARE(client.binding->state(), LaneClientBinding::State::Down);
            if (!reason.isEmpty())
                QCOMPARE(laneDown.first().at(0).toString(), reason);
            QVERIFY(!(client.session.peerOf(client.legacyConnection) && client.session.peerOf(client.legacyConnection)->lane()));
            QVERIFY(client.legacyUnit.isConnected());
            QCOMPARE(laneUp.count(), 0);
        }
    }

    void onceUpEitherClosingClosesBoth_data()
    {
        QTest::addColumn<bool>("laneCloses");
        QTest::newRow("the lane closes") << true;
        QTest::newRow("the legacy connection closes") << false;
    }

    void onceUpEitherClosingClosesBoth()
    {
        QFETCH(bool, laneCloses);
        Server server(m_serverIdentity);
        Client client(m_clientIdentity, m_folder.filePath(QStringLiteral("trust")));
        QSignalSpy laneUp(client.binding.get(), &LaneClientBinding::laneUp);
        client.legacyUnit.connectToServer(QStringLiteral("127.0.0.1"), server.legacyListener.serverPort());
        client.binding->start(QStringLiteral("127.0.0.1"), server.laneUnit.port());
        QTRY_COMPARE(server.laneBytes.size(), LaneHello::FrameBytes);
        server.lane->send(LaneHello::frame(server.legacy->peerAddress(), server.legacy->peerPort()));
        QTRY_COMPARE(laneUp.count(), 1);

        if (laneCloses)
            server.lane->close();
        else
            server.legacy->disconnectFromHost();
        QTRY_VERIFY(!client.legacyUnit.isConnected());
        QTRY_VERIFY(!server.lane);
        QTRY_COMPARE(server.legacy->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(!client.session.isConnected());
    }

    void serverKnownWithoutLane_data()
    {
        QTest::addColumn<QString>("recorded"); // "none", "certificate" or empty
        QTest::addColumn<bool>("announcedLaneless");
        QTest::addColumn<bool>("held");
        QTest::newRow("recorded without a lane") << QStringLiteral("none") << false << false;
        QTest::newRow("announced without a lane") << QString() << true << false;
        QTest::newRow("never met") << QString() << false << true;
        QTest::newRow("certificate recorded, announced without a lane")
            << QStringLiteral("certificate") << true << true;
    }

    // A server known to have no lane, whose lane port swallows connects:
    // its first file's name goes out while the lane is still being tried.
    // A recorded certificate outweighs an announcement (which anyone on
    // the network can make), and a server never met is held for.
    void serverKnownWithoutLane()
    {
        QFETCH(QString, recorded);
        QFETCH(bool, announcedLaneless);
        QFETCH(bool, held);
        test::HangingListener lanePort;
        if (!lanePort.hangs())
            QSKIP("this system answers connects beyond a full accept queue");
        const QString trust = m_folder.filePath(QStringLiteral("known-%1").arg(QTest::currentDataTag()));
        const QString key = PeerTrustStore::serverKey(QStringLiteral("127.0.0.1"), lanePort.port());
        if (recorded == QLatin1String("none"))
            QVERIFY(PeerTrustStore(trust).rememberLaneless(key));
        else if (!recorded.isEmpty())
            QVERIFY(PeerTrustStore(trust).remember(key, QByteArray(64, 'e')));

        QTcpServer legacyPeer;
        QVERIFY(legacyPeer.listen(QHostAddress::LocalHost));
        QByteArray received;
        auto stateAtName = LaneClientBinding::State::Off;
        Client client(m_clientIdentity, trust);
        QObject::connect(&legacyPeer, &QTcpServer::newConnection, [&] {
            QTcpSocket *socket = legacyPeer.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [&, socket] {
                if (received.isEmpty())
                    stateAtName = client.binding->state();
                received += socket->readAll();
            });
        });
        QFile file(client.dir.filePath(QStringLiteral("first.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
        file.close();
        client.session.enqueue({file.fileName()});
        client.legacyUnit.connectToServer(QStringLiteral("127.0.0.1"), legacyPeer.serverPort());
        client.binding->start(QStringLiteral("127.0.0.1"), lanePort.port(), announcedLaneless);
        QCOMPARE(client.binding->holdsSends(), held);
        QTRY_VERIFY(client.legacyConnection);
        if (held) {
            client.clock.advance(1000);
            QVERIFY(!client.session.isQueueActive());
            QCOMPARE(client.binding->state(), LaneClientBinding::State::Trying);
            return;
        }
        QTRY_VERIFY((client.clock.advance(50), received.startsWith("wjm12345first.txt")));
        QCOMPARE(stateAtName, LaneClientBinding::State::Trying);
        // Nothing recorded over it meanwhile.
        QCOMPARE(PeerTrustStore(trust).check(key, QByteArray(64, 'e')),
                 recorded.isEmpty() ? PeerTrustStore::Verdict::Unknown : PeerTrustStore::Verdict::Laneless);
    }

    // A server recorded without a lane whose lane now answers: the first
    // file goes on the legacy wire while the lane comes up, the next one
    // over the lane once it is up, and the server's certificate is recorded
    // in place of "none".
    void lanelessServerWhoseLaneAppears()
    {
        Server server(m_serverIdentity);
        const QString trust = m_folder.filePath(QStringLiteral("appears"));
        const QString key = PeerTrustStore::serverKey(QStringLiteral("127.0.0.1"), server.laneUnit.port());
        QVERIFY(PeerTrustStore(trust).rememberLaneless(key));
        Client client(m_clientIdentity, trust);
        QSignalSpy laneUp(client.binding.get(), &LaneClientBinding::laneUp);
        QSignalSpy laneDown(client.binding.get(), &LaneClientBinding::laneDown);
        const auto fileNamed = [&](const QString &name) {
            QFile file(client.dir.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write("content");
            return file.fileName();
        };
        client.session.enqueue({fileNamed(QStringLiteral("before-lane.txt"))});
        client.legacyUnit.connectToServer(QStringLiteral("127.0.0.1"), server.legacyListener.serverPort());
        client.binding->start(QStringLiteral("127.0.0.1"), server.laneUnit.port());

        // The lane's hello is on its way; the server does not answer yet.
        QTRY_COMPARE(server.laneBytes.size(), LaneHello::FrameBytes);
        QByteArray legacyBytes;
        QTRY_VERIFY((client.clock.advance(50), legacyBytes += server.legacy->readAll(),
                     legacyBytes.contains("fswb12345")));
        QVERIFY(legacyBytes.startsWith("wjm12345before-lane.txt"));
        QTRY_VERIFY((client.clock.advance(50), !client.session.isQueueActive()));
        QCOMPARE(client.binding->state(), LaneClientBinding::State::Trying);

        server.lane->send(LaneHello::frame(server.legacy->peerAddress(), server.legacy->peerPort()));
        QTRY_COMPARE(laneUp.count(), 1);
        QCOMPARE(PeerTrustStore(trust).check(key, Sha256::hexOf(m_serverIdentity.certificate().toDer())),
                 PeerTrustStore::Verdict::Same);
        client.session.enqueue({fileNamed(QStringLiteral("after-lane.txt"))});
        QTRY_VERIFY((client.clock.advance(50), server.laneBytes.contains("after-lane.txt")));
        client.clock.advance(1000);
        QCoreApplication::processEvents();
        QVERIFY(!(legacyBytes += server.legacy->readAll()).contains("after-lane.txt"));
        QCOMPARE(laneDown.count(), 0);
    }

private:
    QTemporaryDir m_folder;
    LaneIdentity m_serverIdentity;
    LaneIdentity m_clientIdentity;
};

QTEST_GUILESS_MAIN(TestLaneClientBinding)
#include "tst_laneclientbinding.moc"
