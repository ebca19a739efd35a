// Both TCP units bound to a session over loopback: connections are added
// and removed in step with the units, arrivals go in as their own, and the
// binding's signals come around each change.
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "ClientsByAddress.h"
#include "Connection.h"
#include "QtClock.h"
#include "QtTickTimer.h"
#include "SessionBinding.h"
#include "TcpClientUnit.h"
#include "TcpServerUnit.h"
#include "TransferSession.h"

using namespace zelvo;

namespace {

// A session on real time saving into a temporary folder, with the
// problems it reported and the signals of a binding.
struct Rig {
    QtClock clock;
    QtTickTimer queueTimer;
    QtTickTimer chunkTimer;
    QTemporaryDir dir;
    TransferSession session{clock, queueTimer, chunkTimer};
    QSignalSpy problems{&session, &TransferSession::problem};
    QStringList events;

    Rig() { session.setSaveDirectory(dir.path()); }
    // Notes each signal with whether the session had a destination then.
    void watch(SessionBinding &binding)
    {
        const auto note = [this](const char *name) {
            return [this, name] {
                events.append(QString::fromLatin1(name) + (session.isConnected() ? QStringLiteral("+") : QStringLiteral("-")));
            };
        };
        QObject::connect(&binding, &SessionBinding::entering, &binding, note("entering"));
        QObject::connect(&binding, &SessionBinding::entered, &binding, note("entered"));
        QObject::connect(&binding, &SessionBinding::leaving, &binding, note("leaving"));
        QObject::connect(&binding, &SessionBinding::left, &binding, note("left"));
    }
};

const QStringList AroundOneConnection{QStringLiteral("entering-"), QStringLiteral("entered+"),
                                      QStringLiteral("leaving+"), QStringLiteral("left-")};

} // namespace

class TestSessionBinding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A client of the server unit sends half a file and goes: the half
    // file is given up with the cut-off text.
    void serverClientComesAndGoes()
    {
        Rig rig;
        TcpServerUnit unit(0);
        test::ClientsByAddress clients(unit);
        QVERIFY(unit.listen());
        SessionBinding binding(rig.session, unit, QStringLiteral("cut: "));
        rig.watch(binding);

        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, unit.port());
        QTRY_VERIFY(rig.session.isConnected());
        QCOMPARE(&rig.session.destination()->legacy(), static_cast<TransferLink *>(clients.connections().value(0)));
        // The peer knows where it is as values, not as text.
        QCOMPARE(rig.session.destination()->address(), QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(rig.session.destination()->port(), peer.localPort());
        peer.write("wjm12345half.txt");
        peer.write("sjcd1234510");
        QTRY_VERIFY(rig.session.isReceiving());
        QCOMPARE(rig.session.receiveName(), QStringLiteral("half.txt"));
        peer.write("12345");
        QVERIFY(peer.waitForBytesWritten(5000));
        peer.abort();
        QTRY_VERIFY(!rig.session.isConnected());
        QVERIFY(!rig.session.isReceiving());
        QCOMPARE(rig.problems.size(), 1);
        QCOMPARE(rig.problems.at(0).at(0).toString(), QStringLiteral("cut: half.txt"));
        QCOMPARE(rig.events, AroundOneConnection);
    }

    // The client unit's connection, given up by removeAll() before the unit
    // connects anew, and the link the session is given in its place.
    void clientConnectionRemovedAtOnce()
    {
        Rig rig;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        TcpClientUnit unit;
        SessionBinding binding(rig.session, unit, QString());
        rig.watch(binding);
        struct Wrapper : TransferLink {
            Connection *inner = nullptr;
            bool send(const QByteArray &bytes) override { return inner && inner->send(bytes); }
            qint64 bytesPending() const override { return 0; }
            qint64 kernelPending() const override { return 0; }
        } wrapper;
        binding.setLinkFor([&wrapper](Connection *connection) {
            wrapper.inner = connection;
            return &wrapper;
        });

        unit.connectToServer(QStringLiteral("127.0.0.1"), server.serverPort());
        QTRY_VERIFY(rig.session.isConnected());
        QCOMPARE(&rig.session.destination()->legacy(), static_cast<TransferLink *>(&wrapper));
        QTRY_VERIFY(server.hasPendingConnections());
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        // Arrivals reach the session under the wrapper.
        peer->write("wjm12345a.txt");
        peer->write("sjcd123455");
        QTRY_VERIFY(rig.session.isReceiving());

        binding.removeAll();
        QVERIFY(!rig.session.isConnected());
        QVERIFY(!rig.session.isReceiving());
        QCOMPARE(rig.events, AroundOneConnection);
        // Nothing left to remove.
        binding.removeAll();
        QCOMPARE(rig.events.size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestSessionBinding)
#include "tst_sessionbinding.moc"
