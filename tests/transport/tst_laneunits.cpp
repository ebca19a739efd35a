#include <QSignalSpy>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "AddressFilter.h"
#include "Connection.h"
#include "HangingListener.h"
#include "LaneClientUnit.h"
#include "LaneIdentity.h"
#include "LaneServerUnit.h"
#include "LaneTls.h"
#include "PairingCode.h"
#include "PeerTrustStore.h"
#include "RefusalLog.h"

using namespace zelvo;

namespace {

const QString Loopback = QStringLiteral("127.0.0.1");
// An outcome that is due within the handshake limit may take this much
// longer on a loaded machine before the test calls it missing.
constexpr int Slack = 1500;

// Something on the lane port that is not a lane server: it accepts and
// then says nothing, or answers every connection with bytes that are not
// TLS.
class Impostor : public QObject {
public:
    explicit Impostor(const QByteArray &answer)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this, answer] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                if (!answer.isEmpty())
                    socket->write(answer);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

// A plain TLS peer with settings of its own.
QSslConfiguration peerConfig(QSsl::SslProtocol protocol, const LaneIdentity *identity)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(protocol);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    if (identity) {
        config.setLocalCertificate(identity->certificate());
        config.setPrivateKey(identity->privateKey());
    }
    return config;
}

// The lane server's log lines while it lives.
class LogCapture {
public:
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
            if (QByteArray(context.category) == "zelvo.lane.server")
                s_lines.append(text);
        });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

class LaneUnitsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QVERIFY2(m_server.loadOrCreate(m_folder.filePath(QStringLiteral("server"))), qPrintable(m_server.errorString()));
        QVERIFY(m_client.loadOrCreate(m_folder.filePath(QStringLiteral("client"))));
        QVERIFY(m_other.loadOrCreate(m_folder.filePath(QStringLiteral("other"))));
    }

    // Each side sees the other's certificate, both derive the same pairing
    // code, the server is recorded on first use and taken again on the
    // next, and bytes go both ways over the lane.
    void handshakeAndFirstUse()
    {
        LaneServerUnit server(m_server.certificate(), m_server.privateKey(), 0);
        server.setListenAddress(QHostAddress::LocalHost);
        QVERIFY2(server.listen(), qPrintable(server.errorString()));
        QSignalSpy entered(&server, &LaneServerUnit::laneEntered);
        QSignalSpy left(&server, &LaneServerUnit::laneLeft);
        QTemporaryDir trust;

        for (int round = 0; round < 2; ++round) {
            LaneClientUnit client(m_client.certificate(), m_client.privateKey(), trust.path());
            QSignalSpy established(&client, &LaneClientUnit::established);
            QSignalSpy failed(&client, &LaneClientUnit::failed);
            client.connectToServer(Loopback, server.port());
            QVERIFY2(established.wait(LaneTls::HandshakeTimeoutMs + Slack), qPrintable(client.failureText()));
            QTRY_COMPARE(entered.size(), round + 1);
            QCOMPARE(failed.size(), 0);

            const auto clientSeen = established.first().at(1).value<QSslCertificate>();
            const auto serverSeen = entered.last().at(1).value<QSslCertificate>();
            QCOMPARE(clientSeen, m_server.certificate());
            QCOMPARE(serverSeen, m_client.certificate());
            QCOMPARE(PairingCode::of(m_client.certificate(), clientSeen),
                     PairingCode::of(m_server.certificate(), serverSeen));
            QCOMPARE(PeerTrustStore(trust.path()).check(PeerTrustStore::serverKey(Loopback, server.port()),
                                                        m_server.fingerprint()),
                     PeerTrustStore::Verdict::Same);

            auto *serverLane = entered.last().at(0).value<Connection *>();
            // As the binding does once it has read the hello.
            server.settle(serverLane);
            QSignalSpy atServer(serverLane, &Connection::arrived);
            QSignalSpy atClient(client.lane(), &Connection::arrived);
            QVERIFY(client.lane()->send("ping"));
            QVERIFY(atServer.wait());
            QCOMPARE(atServer.first().at(0).toByteArray(), QByteArray("ping"));
            QVERIFY(serverLane->send("pong"));
            QVERIFY(atClient.wait());
            QCOMPARE(atClient.first().at(0).toByteArray(), QByteArray("pong"));

            client.disconnectFromServer();
            QTRY_COMPARE(left.size(), round + 1);
        }
    }

    // A large send over the lane comes whole and in order, in arrivals of
    // at most ReadBufferBytes, gathered from the many small pieces the TLS
    // socket decrypts (far fewer arrivals than its readyRead signals), and
    // the peer's close only after it.  Held, nothing is handed over while
    // the TLS socket's buffers fill; released, everything follows, also
    // what the full buffers had kept back in the kernel.  The sending end
    // says when its buffers have drained (a sender waiting for room goes
    // on from that signal).
    void encryptedArrivalsGatherAndHold_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("flowing") << false;
        QTest::newRow("held, then released") << true;
    }

    void encryptedArrivalsGatherAndHold()
    {
        QFETCH(bool, held);
        LaneServerUnit server(m_server.certificate(), m_server.privateKey(), 0);
        server.setListenAddress(QHostAddress::LocalHost);
        QVERIFY(server.listen());
        QSignalSpy entered(&server, &LaneServerUnit::laneEntered);
        QTemporaryDir trust;
        LaneClientUnit client(m_client.certificate(), m_client.privateKey(), trust.path());
        QSignalSpy established(&client, &LaneClientUnit::established);
        client.connectToServer(Loopback, server.port());
        QVERIFY2(established.wait(LaneTls::HandshakeTimeoutMs + Slack), qPrintable(client.failureText()));
        QTRY_COMPARE(entered.size(), 1);
        auto *lane = entered.first().at(0).value<Connection *>();
        server.settle(lane);
        auto *tls = lane->findChild<QSslSocket *>();
        auto *sending = client.lane()->findChild<QSslSocket *>();
        QVERIFY(tls && sending);

        // Numbered words, so a piece out of place or twice shows.
        QByteArray sent;
        for (quint32 i = 0; sent.size() < 8 * Connection::ReadBufferBytes + 3; ++i)
            sent.append(reinterpret_cast<const char *>(&i), sizeof i);
        QByteArray got;
        qint64 largest = 0;
        int arrivals = 0;
        int readyReads = 0;
        bool closedAfterAll = false;
        connect(tls, &QSslSocket::readyRead, this, [&] { ++readyReads; });
        connect(lane, &Connection::arrived, this, [&](const QByteArray &arrival) {
            got += arrival;
            largest = std::max<qint64>(largest, arrival.size());
            ++arrivals;
        });
        connect(lane, &Connection::closed, this, [&] { closedAfterAll = got.size() == sent.size(); });
        QSignalSpy closed(lane, &Connection::closed);

        qint64 pendingAtLastWritten = -1;
        connect(client.lane(), &Connection::bytesWritten, this, [&] { pendingAtLastWritten = client.lane()->bytesPending(); });

        lane->holdReading(held);
        QVERIFY(client.lane()->send(sent));
        // Flowing, the sender closes at once (once everything is written);
        // held, only after everything has come: a close from the peer while
        // an encrypted lane is held can still cost what the kernel held
        // unread (the lane's receipts have such files sent again).
        if (!held)
            sending->disconnectFromHost();
        if (held) {
            QTRY_VERIFY(tls->bytesAvailable() >= Connection::ReadBufferBytes);
            QCOMPARE(arrivals, 0);
            lane->holdReading(false);
            QTRY_COMPARE_WITH_TIMEOUT(got.size(), sent.size(), 30000);
            sending->disconnectFromHost();
        }
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 30000);
        QCOMPARE(pendingAtLastWritten, 0);
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
        QVERIFY(closedAfterAll);
        QVERIFY(largest <= Connection::ReadBufferBytes);
        QVERIFY2(arrivals * 2 <= readyReads, qPrintable(QStringLiteral("%1 arrivals for %2 readyRead signals")
                                                             .arg(arrivals).arg(readyReads)));
    }

    // A server whose certificate is not the one recorded for its address
    // and port is refused before anything is sent, and the record stays.
    void changedServerRefused()
    {
        LaneServerUnit server(m_other.certificate(), m_other.privateKey(), 0);
        server.setListenAddress(QHostAddress::LocalHost);
        QVERIFY(server.listen());
        QSignalSpy entered(&server, &LaneServerUnit::laneEntered);
        QSignalSpy refused(&server, &LaneServerUnit::laneRefused);
        QTemporaryDir trust;
        const QString key = PeerTrustStore::serverKey(Loopback, server.port());
        QVERIFY(PeerTrustStore(trust.path()).remember(key, m_server.fingerprint()));

        LaneClientUnit client(m_client.certificate(), m_client.privateKey(), trust.path());
        QSignalSpy changed(&client, &LaneClientUnit::identityChanged);
        QSignalSpy established(&client, &LaneClientUnit::established);
        client.connectToServer(Loopback, server.port());
        QVERIFY(changed.wait(LaneTls::HandshakeTimeoutMs + Slack));
        QCOMPARE(changed.first().at(0).toByteArray(), m_server.fingerprint());
        QCOMPARE(changed.first().at(1).toByteArray(), m_other.fingerprint());
        QCOMPARE(client.lane(), nullptr);
        // The server sees the client go before its handshake is complete.
        QVERIFY(refused.size() > 0 || refused.wait(LaneTls::HandshakeTimeoutMs + Slack));
        QCOMPARE(established.size(), 0);
        QCOMPARE(entered.size(), 0);
        QByteArray recorded;
        PeerTrustStore(trust.path()).check(key, {}, &recorded);
        QCOMPARE(recorded, m_server.fingerprint());
    }

    // Whatever else is on the lane port, the client gives up within the
    // handshake limit, and records nothing.
    void clientGivesUp_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nobody listening") << "closed" << "refused";
        QTest::newRow("connect hangs") << "hanging" << "no answer to the connection within 2000 ms";
        QTest::newRow("accepts, says nothing") << "silent" << "no TLS handshake within 10000 ms";
        QTest::newRow("answers garbage") << "garbage" << "SSL handshake";
        QTest::newRow("answers HTTP") << "http" << "SSL handshake";
        QTest::newRow("TLS 1.2 only") << "tls12" << "protocol version";
    }
    void clientGivesUp()
    {
        QFETCH(QString, peer);
        QFETCH(QString, reason);
        std::unique_ptr<Impostor> impostor;
        std::unique_ptr<test::HangingListener> hanging;
        QSslServer tlsServer;
        quint16 port = 0;
        if (peer == QLatin1String("closed")) {
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress::LocalHost));
            port = gone.serverPort();
        } else if (peer == QLatin1String("hanging")) {
            hanging = std::make_unique<test::HangingListener>();
            if (!hanging->hangs())
                QSKIP("this system completes connects beyond the listen backlog");
            port = hanging->port();
        } else if (peer == QLatin1String("silent") || peer == QLatin1String("garbage") || peer == QLatin1String("http")) {
            const QByteArray answer = peer == QLatin1String("silent") ? QByteArray()
                : peer == QLatin1String("garbage")                    ? QByteArray(300, '\x16')
                                                                      : QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n");
            impostor = std::make_unique<Impostor>(answer);
            port = impostor->port();
        } else {
            // A TLS server with a self-signed certificate, TLS 1.2 only.
            QSslConfiguration config = peerConfig(QSsl::TlsV1_2, &m_other);
            tlsServer.setSslConfiguration(config);
            QVERIFY(tlsServer.listen(QHostAddress::LocalHost));
            port = tlsServer.serverPort();
        }

        QTemporaryDir trust;
        LaneClientUnit client(m_client.certificate(), m_client.privateKey(), trust.path());
        QSignalSpy failed(&client, &LaneClientUnit::failed);
        QSignalSpy established(&client, &LaneClientUnit::established);
        client.connectToServer(Loopback, port);
        QVERIFY(failed.wait(LaneTls::HandshakeTimeoutMs + Slack));
        QVERIFY2(failed.first().at(0).toString().contains(reason, Qt::CaseInsensitive),
                 qPrintable(failed.first().at(0).toString()));
        QCOMPARE(established.size(), 0);
        QCOMPARE(client.lane(), nullptr);
        QVERIFY(!QFile::exists(PeerTrustStore(trust.path()).path()));
    }

    // A client that is not a lane client does not become a lane.
    void serverRefuses_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no client certificate") << "nocert" << "did not present any certificate";
        QTest::newRow("TLS 1.2 only") << "tls12" << "unsupported protocol";
        QTest::newRow("connects, says nothing") << "silent" << "5000 毫秒内未完成 TLS 握手";
        QTest::newRow("not in an allowed network") << "disallowed" << "不在允许的网络内";
        QTest::newRow("beyond the cap") << "overcap" << "已有 1 条加密通道";
    }
    void serverRefuses()
    {
        QFETCH(QString, client);
        QFETCH(QString, reason);
        LaneServerUnit server(m_server.certificate(), m_server.privateKey(), 0);
        server.setListenAddress(QHostAddress::LocalHost);
        if (client == QLatin1String("disallowed")) {
            AddressFilter filter;
            QVERIFY(filter.add(QStringLiteral("10.0.0.0/8")));
            server.setAllowedPeers(filter);
        }
        QVERIFY(server.listen());
        QSignalSpy entered(&server, &LaneServerUnit::laneEntered);
        QSignalSpy refused(&server, &LaneServerUnit::laneRefused);
        // The one place taken by a connection still in its handshake.
        QTcpSocket first;
        if (client == QLatin1String("overcap")) {
            server.setClientCap(1);
            first.connectToHost(Loopback, server.port());
            QVERIFY(first.waitForConnected());
        }

        QSslSocket socket;
        if (client == QLatin1String("silent") || client == QLatin1String("disallowed")) {
            socket.connectToHost(Loopback, server.port());
        } else {
            socket.setSslConfiguration(
                peerConfig(client == QLatin1String("tls12") ? QSsl::TlsV1_2 : QSsl::TlsV1_3OrLater,
                           client == QLatin1String("nocert") ? nullptr : &m_client));
            socket.connectToHostEncrypted(Loopback, server.port());
        }
        QVERIFY(refused.wait(LaneTls::HandshakeTimeoutMs + Slack));
        QVERIFY2(refused.first().at(1).toString().contains(reason), qPrintable(refused.first().at(1).toString()));
        QCOMPARE(entered.size(), 0);
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    }

    // One address that opens connections and says nothing fills its own
    // slots, not everyone's: its next connection is refused (and logged
    // with its address) while another address still gets its lane.  A
    // lane whose first frame is not read within the first-bytes limit of
    // its accept is closed; one read in time stays.
    void oneAddressCannotTakeEverySlot()
    {
        LaneServerUnit server(m_server.certificate(), m_server.privateKey(), 0);
        server.setListenAddress(QHostAddress::LocalHost);
        QVERIFY(server.listen());
        QSignalSpy started(&server, &LaneServerUnit::handshakeStarted);
        QSignalSpy refused(&server, &LaneServerUnit::laneRefused);
        QSignalSpy entered(&server, &LaneServerUnit::laneEntered);
        QSignalSpy left(&server, &LaneServerUnit::laneLeft);
        const LogCapture log;

        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i <= LaneServerUnit::PerAddressCap; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(Loopback, server.port());
            QVERIFY(idle.back()->waitForConnected());
        }
        QTRY_COMPARE(refused.size(), 1);
        QCOMPARE(started.size(), LaneServerUnit::PerAddressCap);
        QVERIFY2(refused.first().at(0).toString().startsWith(QStringLiteral("127.0.0.1:")),
                 qPrintable(refused.first().at(0).toString()));
        QCOMPARE(refused.first().at(1).toString(),
                 QStringLiteral("来自此地址的加密通道已有 %1 条").arg(LaneServerUnit::PerAddressCap));
        QTRY_VERIFY(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("127.0.0.1:")));

        // Two lanes from other addresses: one settles, one says nothing.
        QSslSocket settling;
        QSslSocket silent;
        for (auto [socket, address] : {std::pair{&settling, "127.0.0.2"}, std::pair{&silent, "127.0.0.3"}}) {
            socket->setSslConfiguration(peerConfig(QSsl::TlsV1_3OrLater, &m_client));
            QVERIFY(socket->bind(QHostAddress(QString::fromLatin1(address))));
            socket->connectToHostEncrypted(Loopback, server.port());
        }
        QTRY_COMPARE_WITH_TIMEOUT(entered.size(), 2, LaneServerUnit::FirstBytesLimitMs);
        Connection *kept = nullptr;
        for (const QList<QVariant> &lane : std::as_const(entered)) {
            auto *connection = lane.at(0).value<Connection *>();
            if (connection->peerAddress() == QHostAddress(QStringLiteral("127.0.0.2"))) {
                server.settle(connection);
                kept = connection;
            }
        }
        QVERIFY(kept);

        // The limit runs out: every idle connection of the first address
        // and the silent lane go; the settled lane stays.
        QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1 + LaneServerUnit::PerAddressCap,
                                  LaneServerUnit::FirstBytesLimitMs + Slack);
        QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, LaneServerUnit::FirstBytesLimitMs + Slack);
        QVERIFY(left.first().at(0).value<Connection *>() != kept);
        QTRY_COMPARE(silent.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(settling.state(), QAbstractSocket::ConnectedState);
        QVERIFY(!server.isHandshakingFrom(QHostAddress(Loopback)));
        QSignalSpy keptArrived(kept, &Connection::arrived);
        QVERIFY(settling.write("still here") > 0);
        QVERIFY(keptArrived.wait());
    }

    // A flood of refused connections writes a few lines, not one each.
    void refusalsLoggedSparingly()
    {
        LaneServerUnit server(m_server.certificate(), m_server.privateKey(), 0);
        server.setListenAddress(QHostAddress::LocalHost);
        AddressFilter filter;
        QVERIFY(filter.add(QStringLiteral("10.0.0.0/8")));
        server.setAllowedPeers(filter);
        QVERIFY(server.listen());
        QSignalSpy refused(&server, &LaneServerUnit::laneRefused);
        const LogCapture log;
        constexpr int Flood = 5 * RefusalLog::Burst;
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int i = 0; i < Flood; ++i) {
            flood.push_back(std::make_unique<QTcpSocket>());
            flood.back()->connectToHost(Loopback, server.port());
        }
        QTRY_COMPARE(refused.size(), Flood);
        QVERIFY2(log.lines().size() <= RefusalLog::Burst, qPrintable(log.lines().join(QLatin1Char('\n'))));
        QVERIFY(!log.lines().isEmpty());
        for (const QString &line : log.lines())
            QVERIFY2(line.contains(QStringLiteral("127.0.0.1:")), qPrintable(line));
    }

private:
    QTemporaryDir m_folder;
    LaneIdentity m_server;
    LaneIdentity m_client;
    LaneIdentity m_other;
};

QTEST_GUILESS_MAIN(LaneUnitsTest)
#include "tst_laneunits.moc"
