// The live progress line's text: the figures it shows as they become
// known, and a width it never exceeds, a long (or wide-charactered) name
// giving up its middle rather than the figures.

#include <QTest>

#include "Console.h"
#include "ProgressLine.h"
#include "RunRate.h"
#include "TransferRate.h"

using zelvo::RunRate;
using zelvo::TransferDirection;
using zelvo::TransferProgress;
using zelvo::TransferRate;
using zelvo::cli::Console;
using zelvo::cli::ProgressLine;

// Drives ProgressLine::describe with hand-built rates and checks both its exact text and that
// Console::displayWidth of the result stays within the requested columns. Single-file rows feed a
// TransferRate with evenly spaced update calls. Run rows feed a RunRate with a series of
// TransferProgress reports. The sweep tests try every column count from 0 upward. Byte figures use
// 1024-based units, so 512000 bytes per second prints as 500 KB/s.
class ProgressLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void describe_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("elapsedMs"); // steady progress over this time; 0: no rate yet
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("expected");

        const int send = int(TransferDirection::Send);
        const int receive = int(TransferDirection::Receive);
        // With a total of 0 the percent is forced to 0, and only the verb and the name remain.
        QTest::newRow("size not yet known") << receive << QStringLiteral("a.bin") << qint64(0) << qint64(0) << 0 << 80
                                            << QStringLiteral("recv a.bin");
        // 102400 of 1048576 gives 10240000 / 1048576 = 9.77, truncated to 9%; an elapsedMs of 0
        // leaves the rate without updates, so no speed appears.
        QTest::newRow("no speed yet") << send << QStringLiteral("a.bin") << qint64(102400) << qint64(1048576) << 0 << 80
                                      << QStringLiteral("send a.bin  9%  100 KB of 1.0 MB");
        QTest::newRow("speed, no remaining time yet")
            << send << QStringLiteral("a.bin") << qint64(512000) << qint64(2048000) << 1000 << 80
            << QStringLiteral("send a.bin  25%  500 KB of 2.0 MB  500 KB/s");
        // 1536000 bytes over 3000 ms is 512000 B/s, shown as 500 KB/s; the other 1536000 bytes
        // take 3 s, hence 0:03, and 3072000 / 1048576 = 2.93 gives 2.9 MB.
        QTest::newRow("speed and remaining time")
            << receive << QStringLiteral("a.bin") << qint64(1536000) << qint64(3072000) << 3000 << 80
            << QStringLiteral("recv a.bin  50%  1.5 MB of 2.9 MB  500 KB/s  0:03 left");
        // At 50 columns the figures keep their full text, while the name loses its middle to three
        // dots and keeps its start and its extension.
        QTest::newRow("long name loses its middle")
            << send << QStringLiteral("folder\\a-very-long-file-name-that-goes-on-and-on.tar.gz") << qint64(102400)
            << qint64(1048576) << 0 << 50
            << QStringLiteral("send folder\\a-v...-on.tar.gz  9%  100 KB of 1.0 MB");
        // Each Han character takes two columns in Console::displayWidth, so fewer of them fit than
        // ASCII letters would.
        QTest::newRow("wide characters count twice")
            << send << QStringLiteral("目录\\很长很长很长的文件名字.txt") << qint64(102400) << qint64(1048576) << 0 << 50
            << QStringLiteral("send 目录\\很长很...名字.txt  9%  100 KB of 1.0 MB");
    }
    void describe()
    {
        QFETCH(int, direction);
        QFETCH(QString, name);
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(int, elapsedMs);
        QFETCH(int, columns);
        QFETCH(QString, expected);

        TransferRate rate;
        rate.start(0, total);
        // Steps of 100 ms run from 100 up to elapsedMs; at 1000 ms that is ten updates, the last
        // one reporting done itself.
        if (elapsedMs > 0) {
            // Even progress every 100 ms up to done.
            for (int ms = 100; ms <= elapsedMs; ms += 100)
                rate.update(ms, done * ms / elapsedMs);
        }
        // The guard keeps a zero total from being used as a divisor.
        const int percent = total > 0 ? int(done * 100 / total) : 0;
        const QString line =
            ProgressLine::describe(TransferDirection(direction), name, done, total, percent, rate, columns);
        QCOMPARE(line, expected);
        QVERIFY(Console::displayWidth(line) <= columns);
    }

    // A file going on from what a cut-off transfer left says so after its
    // verb, and still fits.
    void resumedFileSaysSo()
    {
        TransferRate rate;
        rate.start(0, 1048576);
        // The trailing true marks the file as resumed, and RunRate() supplies an empty run, so no
        // run figures appear.
        const QString line = ProgressLine::describe(TransferDirection::Receive, QStringLiteral("a.bin"), 524288,
                                                    1048576, 50, rate, 60, RunRate(), true);
        QCOMPARE(line, QStringLiteral("recv resumed a.bin  50%  512 KB of 1.0 MB"));
        // The full line is 41 characters wide, so every width from 0 to 30 forces shortening, even
        // with the extra word.
        for (int columns = 0; columns <= 30; ++columns)
            QVERIFY(Console::displayWidth(ProgressLine::describe(TransferDirection::Receive, QStringLiteral("a.bin"),
                                                                 524288, 1048576, 50, rate, columns, RunRate(), true))
                    <= columns);
    }

    // A send run over the lane: files of 500 KB going at 500 KB/s.  The
    // line adds files done of files queued, and the speed and remaining
    // time are the run's (the file's own rate knows nothing here).
    void describeRun_data()
    {
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<int>("queuedAtStart");
        QTest::addColumn<int>("queuedNow"); // files queued during the run
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("expected");

        // With an elapsedMs of 0 the loop reports once, at 0 ms, so there is no speed yet and only
        // 0/10 files is added.
        QTest::newRow("run just begun") << 0 << 10 << 10 << 80 << QStringLiteral("send f0.bin  0%  0 B of 500 KB  0/10 files");
        // At 2500 ms, 1280000 bytes are done: two whole files and 256000 bytes of f2.bin. That
        // leaves 5120000 - 1280000 = 3840000 bytes, which at 512000 B/s is 7.5 s, shown as 0:08.
        QTest::newRow("run's speed and remaining time")
            << 2500 << 10 << 10 << 80 << QStringLiteral("send f2.bin  50%  250 KB of 500 KB  2/10 files  500 KB/s  0:08 left");
        // The last report raises the queue to 20 files, so the run total becomes 10240000, and the
        // 8960000 bytes left give 17.5 s, shown as 0:18.
        QTest::newRow("files queued during the run")
            << 2500 << 10 << 20 << 80 << QStringLiteral("send f2.bin  50%  250 KB of 500 KB  2/20 files  500 KB/s  0:18 left");
        // At 65 columns every run figure stays, and the name shrinks to its first letter and the
        // dots.
        QTest::newRow("narrow: the name gives way")
            << 2500 << 10 << 10 << 65 << QStringLiteral("send f...  50%  250 KB of 500 KB  2/10 files  500 KB/s  0:08 left");
    }
    void describeRun()
    {
        QFETCH(int, elapsedMs);
        QFETCH(int, queuedAtStart);
        QFETCH(int, queuedNow);
        QFETCH(int, columns);
        QFETCH(QString, expected);

        const qint64 fileSize = 512000;
        RunRate run;
        TransferProgress progress;
        for (int ms = 0; ms <= elapsedMs; ms += 100) {
            const qint64 runDone = qint64(ms) * 512; // 500 KB/s
            // Only the final report sees queuedNow, so the run's queue grows at the very end.
            const int queued = ms == elapsedMs ? queuedNow : queuedAtStart;
            const int filesDone = int(runDone / fileSize);
            progress = TransferProgress{TransferDirection::Send, QStringLiteral("f%1.bin").arg(filesDone),
                                        runDone % fileSize, fileSize, int(runDone % fileSize * 100 / fileSize)};
            progress.runFilesDone = filesDone;
            progress.runFilesQueued = queued;
            progress.runBytesDone = runDone;
            progress.runBytesTotal = queued * fileSize;
            run.report(ms, progress);
        }
        const QString line = ProgressLine::describe(TransferDirection::Send, progress.name, progress.bytesDone,
                                                    progress.bytesTotal, progress.percent, TransferRate(), columns, run);
        QCOMPARE(line, expected);
        QVERIFY(Console::displayWidth(line) <= columns);
    }

    void neverWiderThanAsked()
    {
        // The rate is never started or updated here.
        TransferRate rate;
        // Five Han characters and 200 letters are far wider than 60 columns, so every pass must
        // shorten the name.
        const QString name = QStringLiteral("很长的名字") + QString(200, QLatin1Char('x'));
        // Column count 0 is included, where not even the figures can fit.
        for (int columns = 0; columns <= 60; ++columns) {
            const QString line =
                ProgressLine::describe(TransferDirection::Receive, name, 5000, 10000, 50, rate, columns);
            QVERIFY2(Console::displayWidth(line) <= columns,
                     qPrintable(QString::number(columns) + QLatin1Char(' ') + line));
        }
    }
};

QTEST_GUILESS_MAIN(ProgressLineTest)
#include "tst_headless_progressline.moc"
