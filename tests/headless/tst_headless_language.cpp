// The language of what the programs print without a window: English in the
// C.UTF-8 locale (the usual one in containers and over ssh) and wherever
// English is asked for, Chinese under a Chinese locale; each line in one
// language, the transfer engine's texts included.  One run covers an event
// of every kind: a client entering and leaving, a path refused at the
// start, a file sent and received, and a received name refused.

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "HeadlessSupport.h"

using namespace headless;

namespace {

// Han characters and the full-width punctuation the Chinese texts use.
const QRegularExpression Chinese(QStringLiteral("[\\x{3000}-\\x{303f}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
// Words of the English lines.
const QRegularExpression EnglishWord(
    QStringLiteral("\\b(listening|saving|client|connecting|connected|sending|sent|received|receiving|skipped|"
                   "problem|Not found|bytes|done|closed)\\b"));

QProcessEnvironment environmentWith(const QStringList &variables)
{
    QProcessEnvironment environment = displaylessEnvironment();
    environment.remove(QStringLiteral("LANG"));
    for (const QString &variable : variables) {
        const qsizetype eq = variable.indexOf(QLatin1Char('='));
        environment.insert(variable.left(eq), variable.mid(eq + 1));
    }
    return environment;
}

} // namespace

class LanguageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lines_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<bool>("english");
        QTest::newRow("C.UTF-8") << QStringList{QStringLiteral("LANG=C.UTF-8")} << true;
        QTest::newRow("C") << QStringList{QStringLiteral("LC_ALL=C")} << true;
        QTest::newRow("nothing set") << QStringList{} << true;
        QTest::newRow("en_US.UTF-8") << QStringList{QStringLiteral("LANG=en_US.UTF-8")} << true;
        QTest::newRow("LANGUAGE=en over Chinese")
            << QStringList{QStringLiteral("LANGUAGE=en"), QStringLiteral("LANG=zh_CN.UTF-8")} << true;
        QTest::newRow("zh_CN.UTF-8") << QStringList{QStringLiteral("LANG=zh_CN.UTF-8")} << false;
        QTest::newRow("LANGUAGE=zh_CN over C")
            << QStringList{QStringLiteral("LANGUAGE=zh_CN"), QStringLiteral("LANG=C.UTF-8")} << false;
    }
    void lines()
    {
        QFETCH(QStringList, variables);
        QFETCH(bool, english);
        const QProcessEnvironment environment = environmentWith(variables);

        QTemporaryDir source;
        QTemporaryDir serverSave;
        QTemporaryDir clientSave;
        const QString good = source.filePath(QStringLiteral("good.txt"));
        QVERIFY(writeFile(good, QByteArrayLiteral("good content")));
        const QString missing = source.filePath(QStringLiteral("missing.txt"));

        ProgramRun server(serverProgram(),
                          {QStringLiteral("--headless"), QStringLiteral("--port=0"),
                           QStringLiteral("--save-dir=") + serverSave.path()},
                          environment);
        const quint16 port =
            server.waitForLine(english ? QStringLiteral("listening on port (\\d+)") : QStringLiteral("正在监听端口 (\\d+)"))
                .toUShort();
        QVERIFY(port != 0);

        // A name the server refuses.
        {
            RawPeer peer(port);
            QVERIFY(peer.isConnected());
            // A name lasts until its size message.
            QVERIFY(peer.send(nameMessage("..\\escape.txt")));
            QVERIFY(peer.send(sizeMessage(3)));
            QVERIFY(!server.waitForLine(QStringLiteral(".*escape.txt.*")).isNull());
            peer.close();
        }

        // A client that sends a file and a path that is not there.
        ProgramRun client(clientProgram(),
                          {QStringLiteral("--headless"), QStringLiteral("--connect=127.0.0.1"),
                           QStringLiteral("--port=%1").arg(port), QStringLiteral("--save-dir=") + clientSave.path(),
                           good, missing},
                          environment);
        QCOMPARE(client.exitStatus(60000), 3);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(QDir(serverSave.path()).filePath(QStringLiteral("good.txt"))),
                                  QByteArrayLiteral("good content"), StepTimeoutMs);
        // The file takes its name before the server hears that it is safe
        // on disk, and says so only then.
        QVERIFY(!server.waitForLine(english ? QStringLiteral("received 12 bytes: .*")
                                            : QStringLiteral("已接收 12 字节：.*"))
                     .isNull());
        server.sendSignal(SIGTERM);
        QCOMPARE(server.exitStatus(), 3);

        const QString clientText = client.output() + client.errors();
        const QString serverText = server.output() + server.errors();
        // Every kind of line came.
        const QStringList clientWants = english
            ? QStringList{QStringLiteral("connecting to"), QStringLiteral("connected to"),
                          QStringLiteral("skipped: Not found: ") + missing, QStringLiteral("sending good.txt"),
                          QStringLiteral("sent good.txt")}
            : QStringList{QStringLiteral("正在连接"), QStringLiteral("已连上"),
                          QStringLiteral("已跳过：找不到：") + missing, QStringLiteral("正在发送 good.txt"),
                          QStringLiteral("已发送 good.txt")};
        const QStringList serverWants = english
            ? QStringList{QStringLiteral("client entered: "), QStringLiteral("problem: "),
                          QStringLiteral("receiving good.txt"), QStringLiteral("received 12 bytes: "),
                          QStringLiteral("client left: ")}
            : QStringList{QStringLiteral("客户端已连入："), QStringLiteral("问题："), QStringLiteral("正在接收 good.txt"),
                          QStringLiteral("已接收 12 字节："), QStringLiteral("客户端已离开：")};
        for (const QString &want : clientWants)
            QVERIFY2(clientText.contains(want), qPrintable(want + QStringLiteral(" not in:\n") + clientText));
        for (const QString &want : serverWants)
            QVERIFY2(serverText.contains(want), qPrintable(want + QStringLiteral(" not in:\n") + serverText));

        // Each line in the run's language only (the paths and names in
        // them are ASCII).
        const QStringList lines = (clientText + QLatin1Char('\n') + serverText).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            if (english)
                QVERIFY2(!line.contains(Chinese), qPrintable(line));
            else
                QVERIFY2(line.contains(Chinese) && !line.contains(EnglishWord), qPrintable(line));
        }
    }
};

QTEST_GUILESS_MAIN(LanguageTest)
#include "tst_headless_language.moc"
