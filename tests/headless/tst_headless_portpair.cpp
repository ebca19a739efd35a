// Which ports the server takes: with --port 0 a legacy port whose next port
// is free too, whatever another program holds; with a fixed port whose next
// one is taken, the server says so and runs without the lane.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "HeadlessSupport.h"

using namespace headless;

class PortPairTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The legacy port the system offers first is taken, and the one after
    // it is held by another program (a listener here; in a busy system
    // often a connection going out, which the system places on the even
    // ports that follow the odd ones it offers for listening).  The
    // server takes the next pair that is free as a whole.  Runs where the
    // system's range for chosen ports is 40000-40002 (with-narrow-ports.sh).
    void portZeroTakesAFreePair()
    {
        QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
        QVERIFY(range.open(QIODevice::ReadOnly));
        if (range.readAll().simplified() != "40000 40002")
            QSKIP("needs the narrow port range of with-narrow-ports.sh");
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::Any, 40002));
        QTemporaryDir save;
        ProgramRun server(serverProgram(), {QStringLiteral("--headless"), QStringLiteral("--port=0"),
                                            QStringLiteral("--save-dir"), save.path()});
        QCOMPARE(server.listeningPort(), quint16(40000));
        const bool lane = !server.waitForLine(QStringLiteral("encrypted lane on port 40001")).isNull();
        QVERIFY2(lane, qPrintable(server.errors()));
    }
};

QTEST_GUILESS_MAIN(PortPairTest)
#include "tst_headless_portpair.moc"
