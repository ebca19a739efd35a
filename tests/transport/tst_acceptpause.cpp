// Accepting with no descriptor left.  The test lowers the descriptor limit
// of its own process for good and takes every descriptor, so it runs in a
// process of its own.

#include <QByteArray>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "DescriptorLimit.h"
#include "TcpServerUnit.h"
#include "TransportFixture.h"

using namespace zelvo;

namespace {

// Failed accepts the server unit logged.
int failedAccepts = 0;
QtMessageHandler previousHandler = nullptr;

void countFailedAccepts(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("cannot take a client: ")))
        ++failedAccepts;
    previousHandler(type, context, message);
}

// A plain blocking connect to the server on 127.0.0.1: it needs exactly
// one descriptor, and completes in the kernel's listen queue whether or
// not the server accepts.
int connectRaw(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

class AcceptPauseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Soft and hard alike: listen() raises the soft limit to the hard one.
        const struct rlimit low {128, 128};
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        previousHandler = qInstallMessageHandler(countFailedAccepts);
    }

    // The server's cap fits the lowered limit with a file in progress for
    // every client.  With every descriptor taken anyway (by the rest of
    // the program), a waiting client makes the accept fail: the unit does
    // not retry in a loop but rests, keeps serving its clients, and takes
    // the waiting one once a client has left.
    void acceptingRestsWhileNoDescriptorIsLeft()
    {
        TcpServerUnit server(0);
        test::ClientsByAddress clients(server);
        QVERIFY(server.listen());
        QCOMPARE(server.clientCap(), DescriptorLimit::clientsWithin(128));
        QVERIFY(server.clientCap() * DescriptorLimit::PerClient + DescriptorLimit::Reserve <= 128);
        QSignalSpy entered(&clients, &test::ClientsByAddress::entered);
        test::Arrivals got;
        test::collect(clients, got);

        QTcpSocket staying;
        QTcpSocket leaving;
        for (QTcpSocket *client : {&staying, &leaving}) {
            client->connectToHost(QHostAddress::LocalHost, server.port());
            QVERIFY(client->waitForConnected(5000));
        }
        QTRY_COMPARE(entered.count(), 2);
        const QString leavingAddress = QStringLiteral("127.0.0.1:%1").arg(leaving.localPort());
        QCOMPARE(clients.addresses().last(), leavingAddress);

        std::vector<int> fillers;
        const auto closeFillers = [&fillers] {
            for (const int fd : fillers)
                ::close(fd);
            fillers.clear();
        };
        const auto cleanup = qScopeGuard(closeFillers);
        for (int fd = ::dup(STDERR_FILENO); fd >= 0; fd = ::dup(STDERR_FILENO))
            fillers.push_back(fd);
        QCOMPARE(errno, EMFILE);
        // One descriptor for the waiting client's own end.
        ::close(fillers.back());
        fillers.pop_back();
        const int waiting = connectRaw(server.port());
        QVERIFY(waiting >= 0);
        const auto closeWaiting = qScopeGuard([waiting] { ::close(waiting); });

        // Each failed accept is followed by a rest: a retry loop would have
        // logged thousands by the time the second one comes.
        QTRY_COMPARE_WITH_TIMEOUT(failedAccepts, 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(failedAccepts, 2, 10000);
        QCOMPARE(entered.count(), 2);

        // Meanwhile the clients it has are served.
        QVERIFY(staying.write("still here") == 10 && staying.flush());
        QVERIFY(test::waitForBytes(clients, &test::ClientsByAddress::arrived, got, 10));
        QCOMPARE(got.joined(), QByteArray("still here"));

        // A client leaving frees a descriptor: the waiting one is taken.
        leaving.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(entered.count(), 3, 10000);
        QVERIFY(!clients.addresses().contains(leavingAddress));
        QCOMPARE(::send(waiting, "late", 4, 0), ssize_t(4));
        QVERIFY(test::waitForBytes(clients, &test::ClientsByAddress::arrived, got, 14));
        QCOMPARE(got.senders.last(), entered.last().at(0).toString());
        QCOMPARE(got.joined(), QByteArray("still herelate"));
    }
};

QTEST_GUILESS_MAIN(AcceptPauseTest)
#include "tst_acceptpause.moc"
