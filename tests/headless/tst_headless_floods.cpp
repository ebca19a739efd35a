// The window-less server against hostile floods: a raw peer writes a
// megabyte of broken messages in one go and stays connected, then the real
// client program sends a small file.  The file arrives whole, the server
// prints a few folded problem lines for the flood (never one per broken
// message), writes nothing of it, and still stops when told.

#include <QTemporaryDir>
#include <QTest>

#include "FloodRows.h"
#include "HeadlessSupport.h"

using namespace headless;

namespace {

// The server's "problem: " lines.
QStringList problemLines(const QString &output)
{
    QStringList found;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(QLatin1String("problem: "));
        if (at >= 0)
            found.append(line.mid(at + 9));
    }
    return found;
}

// How many problems the lines stand for: "text (×N)" stands for N.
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

} // namespace

class FloodTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverOutlastsFlood_data()
    {
        zelvo::test::FloodRows::add();
    }

    void serverOutlastsFlood()
    {
        QFETCH(QByteArray, flood);
        QFETCH(qint64, ends);

        QTemporaryDir source;
        QTemporaryDir serverSave;
        QTemporaryDir clientSave;
        const QByteArray content = mixedContent(20000, 61);
        QVERIFY(writeFile(source.filePath(QStringLiteral("after.bin")), content));

        ProgramRun server(serverProgram(), {QStringLiteral("--headless"), QStringLiteral("--port"), QStringLiteral("0"),
                                            QStringLiteral("--save-dir"), serverSave.path()});
        const quint16 port = server.listeningPort();
        QVERIFY2(port != 0, qPrintable(server.errors()));

        RawPeer hostile(port);
        QVERIFY(hostile.isConnected());
        QVERIFY(!server.waitForLine(QStringLiteral("client entered: .*")).isNull());
        QVERIFY(hostile.send(flood));

        ProgramRun client(clientProgram(),
                          {QStringLiteral("--headless"), QStringLiteral("--connect"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("--port"), QString::number(port), QStringLiteral("--save-dir"),
                           clientSave.path(), source.filePath(QStringLiteral("after.bin"))});
        QCOMPARE(client.exitStatus(120000), 0);
        const QString placed = QDir(serverSave.path()).filePath(QStringLiteral("after.bin"));
        QVERIFY2(!server.waitForLine(QStringLiteral("received %1 bytes: %2")
                                         .arg(content.size())
                                         .arg(QRegularExpression::escape(placed)),
                                     120000)
                      .isNull(),
                 qPrintable(server.output().left(2000)));
        QCOMPARE(readFile(placed), content);

        // The server's connection read the flood before the client's file
        // came, so every report of it is printed by now.
        const QStringList reports = problemLines(server.output());
        QVERIFY2(reports.size() <= 64, qPrintable(QStringLiteral("%1 problem lines").arg(reports.size())));
        if (ends >= 0) {
            QVERIFY(!reports.isEmpty());
            for (const QString &line : reports)
                QVERIFY2(line.contains(QStringLiteral("(×")), qPrintable(line));
            QCOMPARE(problemsStoodFor(reports), ends);
        }

        // Stopped, it ends on its own (a run that reported problems does
        // not end with 0, so only a crash or a hang fails here).
        hostile.close();
        server.sendSignal(SIGTERM);
        QVERIFY(server.exitStatus() >= 0);
        QCOMPARE(tree(serverSave.path()).keys(), QStringList{QStringLiteral("after.bin")});
    }
};

QTEST_MAIN(FloodTest)
#include "tst_headless_floods.moc"
