// Hostile floods over 127.0.0.1: a peer writes a megabyte of broken
// messages in one go.  The program reads it in one pass, reports each run of
// the same problem once with its count, writes nothing from it, and a normal
// file sent afterwards arrives whole.

#include <QtTest>

#include <QRegularExpression>
#include <QSignalSpy>

#include "FloodRows.h"
#include "IntegrationSupport.h"

using namespace integration;

namespace {

// Reports of one flood: few lines, and each run of one problem given once
// with its count ("text (×N)").  Returns how many problems the lines stand
// for together.
qint64 problemsStoodFor(const QStringList &lines)
{
    static const QRegularExpression folded(QStringLiteral(" \\(×(\\d+)\\)$"));
    qint64 total = 0;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = folded.match(line);
        total += match.hasMatch() ? match.captured(1).toLongLong() : 1;
    }
    return total;
}

QStringList texts(const QSignalSpy &spy, qsizetype from = 0)
{
    QStringList out;
    for (qsizetype i = from; i < spy.size(); ++i)
        out.append(spy.at(i).at(0).toString());
    return out;
}

// What the flood's reports must look like: a handful of lines per arrival
// (never one per broken message), and for the end message flood every
// message counted.
void checkReports(const QStringList &lines, int arrivals, qint64 ends)
{
    const QString shown = lines.mid(0, 8).join(QLatin1Char('\n'));
    QVERIFY2(arrivals > 0, "the flood never reached the receiver");
    QVERIFY2(lines.size() <= 2 * arrivals, qPrintable(QStringLiteral("%1 lines for %2 arrivals:\n%3")
                                                         .arg(lines.size()).arg(arrivals).arg(shown)));
    if (ends < 0)
        return;
    QVERIFY2(!lines.isEmpty(), "an end message flood was not reported at all");
    for (const QString &line : lines)
        QVERIFY2(line.contains(QStringLiteral("(×")), qPrintable(line));
    QCOMPARE(problemsStoodFor(lines), ends);
}

// Everything below root except the receiver's temporary files.
QStringList finishedEntries(const QString &root)
{
    QStringList names = snapshot(root).keys();
    for (const QString &part : partFiles(root))
        names.removeAll(part);
    return names;
}

// A peer that keeps to the protocol: each message its own arrival.
template <typename Peer>
bool sendWhole(Peer &peer, const QByteArray &name, const QByteArray &content)
{
    return peer.send(nameMessage(name)) && peer.send(sizeMessage(content.size())) && peer.send(content)
           && peer.send(endMessage());
}

} // namespace

class TestFloods : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverOutlastsFlood_data();
    void serverOutlastsFlood();
    void clientOutlastsFlood_data();
    void clientOutlastsFlood();
};

void TestFloods::serverOutlastsFlood_data()
{
    zelvo::test::FloodRows::add();
}

// A raw client floods the server in one write and stays connected; a real
// client window then connects and sends a small file, which arrives whole.
void TestFloods::serverOutlastsFlood()
{
    QFETCH(QByteArray, flood);
    QFETCH(qint64, ends);

    ServerSide server;
    QSignalSpy problems(&server.window->session(), &zelvo::TransferSession::problem);
    zelvo::test::ClientsByAddress clients(zelvo::test::serverUnitOf(*server.window));
    QSignalSpy arrivals(&clients, &zelvo::test::ClientsByAddress::arrived);

    RawClient hostile;
    QVERIFY(hostile.enter(*server.window));
    QVERIFY(hostile.send(flood));
    int floodArrivals = 0;
    for (const QList<QVariant> &arrival : std::as_const(arrivals))
        floodArrivals += arrival.at(1).toString() == hostile.address();
    const QStringList floodReports = texts(problems);
    checkReports(floodReports, floodArrivals, ends);
    QCOMPARE(finishedEntries(server.save()), QStringList());

    ClientSide client(server.port(), true);
    client.connectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(client.window->session().isConnected(), StepTimeoutMs);
    const QByteArray content = mixedContent(20000, 51);
    QVERIFY(writeFile(client.src() + "/after.bin", content));
    dropFiles(client.window.get(), {client.src() + "/after.bin"});
    QTRY_COMPARE_WITH_TIMEOUT(readFile(server.save() + "/after.bin"), content, 60000);
    QCOMPARE(texts(problems, floodReports.size()), QStringList());

    // Nothing of the flood is left once its peer goes.
    QVERIFY(hostile.leave());
    QTRY_COMPARE_WITH_TIMEOUT(partFiles(server.save()), QStringList(), StepTimeoutMs);
    QCOMPARE(finishedEntries(server.save()), QStringList{"after.bin"});
    QCOMPARE(server.messages, QStringList());
    QCOMPARE(client.messages, QStringList());
}

void TestFloods::clientOutlastsFlood_data()
{
    zelvo::test::FloodRows::add();
}

// A raw server floods the client window in one write, ends whatever the
// flood left open with an end message of its own, and sends a small file
// message by message: the client puts it in place.
void TestFloods::clientOutlastsFlood()
{
    QFETCH(QByteArray, flood);
    QFETCH(qint64, ends);

    RawServer hostile;
    ClientSide client(hostile.port());
    client.connectToServer();
    QVERIFY(hostile.accept(client));
    QSignalSpy problems(&client.window->session(), &zelvo::TransferSession::problem);
    QSignalSpy arrivals(client.tcp(), &zelvo::TcpClientUnit::dataArrived);

    QVERIFY(hostile.send(flood));
    const QStringList floodReports = texts(problems);
    checkReports(floodReports, int(arrivals.size()), ends);
    QVERIFY(client.window->session().isConnected());

    QVERIFY(hostile.send(endMessage()));
    QVERIFY(!client.window->session().isReceiving());
    QCOMPARE(finishedEntries(client.save()), QStringList());
    QCOMPARE(partFiles(client.save()), QStringList());

    const int before = int(problems.size());
    const QByteArray content = mixedContent(20000, 52);
    QVERIFY(sendWhole(hostile, "after.bin", content));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(client.save() + "/after.bin"), content, StepTimeoutMs);
    QCOMPARE(texts(problems, before), QStringList());
    QCOMPARE(finishedEntries(client.save()), QStringList{"after.bin"});
    QCOMPARE(client.messages, QStringList());
}

QTEST_MAIN(TestFloods)
#include "tst_integration_floods.moc"
