// The long run: both programs send each other 20 files at the same time at
// the default pace, sizes from 0 to 1 MiB, content with zero bytes and the
// message markers in it.  Every file must arrive byte for byte.  Reports how
// long it took and which files were lost.  Run by scripts/soak.sh; the seed
// comes from ZELVO_SOAK_SEED when set.

#include <QtTest>

#include <QElapsedTimer>

#include "IntegrationSupport.h"

using namespace integration;

namespace {

constexpr int FilesEachWay = 20;
constexpr qsizetype MaxSize = 1024 * 1024;
constexpr int RunTimeoutMs = 20 * 60 * 1000;

// Sizes: the edges of the chunking first, the rest at random.
QList<qsizetype> fileSizes(QRandomGenerator &rng)
{
    QList<qsizetype> sizes = {0, 1, ChunkSize, ChunkSize + 1, MaxSize};
    while (sizes.size() < FilesEachWay)
        sizes.append(rng.bounded(int(MaxSize) + 1));
    return sizes;
}

// Writes the files of one direction into folder and returns their paths.
// Every fourth file also has a marker at the start of one of its chunks.
QStringList makeFiles(const QString &folder, const QString &prefix, QRandomGenerator &rng)
{
    const QByteArray markers[] = {QByteArrayLiteral("wjm12345"), QByteArrayLiteral("sjcd12345"),
                                  QByteArray("fswb12345\0", 10)};
    QStringList paths;
    const QList<qsizetype> sizes = fileSizes(rng);
    for (int i = 0; i < sizes.size(); ++i) {
        QByteArray content = mixedContent(sizes.at(i), rng.generate());
        const qsizetype chunks = content.size() / ChunkSize;
        if (i % 4 == 3 && chunks > 0) {
            const QByteArray &marker = markers[rng.bounded(3)];
            const qsizetype at = ChunkSize * rng.bounded(int(chunks));
            if (at + marker.size() <= content.size())
                content.replace(at, marker.size(), marker);
        }
        const QString path = folder + QStringLiteral("/%1-%2.bin").arg(prefix).arg(i, 2, 10, QLatin1Char('0'));
        if (!writeFile(path, content))
            return {};
        paths.append(path);
    }
    return paths;
}

// Names of the files under `from` that are missing or different under `to`.
QStringList lostFiles(const QString &from, const QString &to)
{
    const Tree sent = snapshot(from);
    const Tree got = snapshot(to);
    QStringList lost;
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        if (got.value(it.key()) != it.value())
            lost.append(it.key());
    }
    return lost;
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twentyFilesEachWayAtOnce();
};

void TestSoak::twentyFilesEachWayAtOnce()
{
    bool seeded = false;
    const quint32 seed = qEnvironmentVariableIntValue("ZELVO_SOAK_SEED", &seeded);
    QRandomGenerator rng(seeded ? seed : 20240601u);
    qInfo("seed %u", seeded ? seed : 20240601u);

    ServerSide server;
    ClientSide client(server.port());
    client.connectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(server.window->session().isConnected() && client.window->session().isConnected(), StepTimeoutMs);

    const QStringList toServer = makeFiles(client.src(), QStringLiteral("c"), rng);
    const QStringList toClient = makeFiles(server.src(), QStringLiteral("s"), rng);
    QCOMPARE(toServer.size(), FilesEachWay);
    QCOMPARE(toClient.size(), FilesEachWay);

    QElapsedTimer clock;
    clock.start();
    dropFiles(client.window.get(), toServer);
    dropFiles(server.window.get(), toClient);
    QTRY_VERIFY_WITH_TIMEOUT(server.window->session().isQueueActive() && client.window->session().isQueueActive(),
                             StepTimeoutMs);
    // Done when both queue runs have ended and neither side is receiving.
    QTRY_VERIFY_WITH_TIMEOUT(!server.window->session().isQueueActive() && !client.window->session().isQueueActive()
                                 && !server.window->session().isReceiving() && !client.window->session().isReceiving(),
                             RunTimeoutMs);
    const qint64 elapsedMs = clock.elapsed();

    const QStringList lostToServer = lostFiles(client.src(), server.save());
    const QStringList lostToClient = lostFiles(server.src(), client.save());
    qInfo("time: %.1f s; files lost: %lld of %d (client to server %lld, server to client %lld)", elapsedMs / 1000.0,
          qlonglong(lostToServer.size() + lostToClient.size()), 2 * FilesEachWay, qlonglong(lostToServer.size()),
          qlonglong(lostToClient.size()));
    for (const QString &name : lostToServer + lostToClient)
        qInfo("lost: %s", qPrintable(name));
    const QStringList held = snapshot(server.save()).keys() + snapshot(client.save()).keys();
    if (held.size() != 2 * FilesEachWay - lostToServer.size() - lostToClient.size())
        qInfo() << "save directories hold:" << held;
    QCOMPARE(lostToServer, QStringList());
    QCOMPARE(lostToClient, QStringList());
}

QTEST_MAIN(TestSoak)
#include "tst_integration_soak.moc"
