/*
 * Runs up to seven numbered measurements of a transfer engine and prints their results as one
 * table on stdout. Each measurement writes seeded pattern files into a fresh folder under one
 * temporary directory. It starts server and client side processes through runPairs, checks every
 * received file against its source and adds rows to m_table. Any unmeasured figure goes through
 * fail(), which sets m_failed and so the exit status. The call order in run() matters: freshFolder
 * needs m_work, and measureMemory reads the peaks that measureThroughput leaves in the
 * m_throughput fields.
 */
#include "BenchRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <unistd.h>

#include "CopyComparison.h"
#include "BenchFigures.h"
#include "MonotonicClock.h"
#include "PatternFile.h"
#include "PlainCopy.h"
#include "StopFlag.h"
#include "TransferMessages.h"

namespace zelvo::bench {

namespace {

// Binary units; sizeText and mibPerSecond divide by these, so 1 MiB is 1048576 bytes.
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr qint64 GiB = 1024 * MiB;

// The pauses and ticks of the protocol, in milliseconds.
constexpr qint64 QueueTickMs = 100;
constexpr qint64 AnnouncePauseMs = 100; // after the name and after the size message
constexpr qint64 ChunkTickMs = 200;
constexpr qint64 EndPauseMs = 500;      // before the end message and after it
// Taken from the engine's own message definitions, so chunksOf counts the same chunks the sides
// send.
constexpr qint64 ChunkSize = TransferMessages::ChunkSize;

constexpr double FidelityTolerance = 0.01; // measured within 1% of the schedule
// Minimum for the median of the runs' engine / plain-copy rate ratios in measurement 2.
constexpr double ThroughputTarget = 0.7;
// Minimum for the median of plain-copy time / session time in measurement 6; at 0.8 the session
// may take up to 1.25 times the plain copy's time.
constexpr double DurableTarget = 0.8;
// 32 MiB expressed in KiB, the unit the side reports give peakKiB in.
constexpr qint64 MemoryTargetKiB = 32 * KiB;
// Longest allowed event-loop gap at fast pace, used in measurements 3 and 4.
constexpr double FastGapTargetMs = 30.0;
// Longest allowed event-loop gap at default pace, used only in measurement 4.
constexpr double DefaultGapTargetMs = 10.0;
// How much longer than an idle process's a lane side's loop may be held up.
constexpr double LaneGapOverIdleMs = 10.0;
// The protocol's pauses in a drop of one file at fast pace: the queue tick
// that takes it, the pauses after the name and the size message, and the
// pause before the end message.
constexpr qint64 FastDropPausesMs = QueueTickMs + 2 * AnnouncePauseMs + EndPauseMs;

// Number of chunks needed for size bytes, by ceiling division: 0 bytes gives 0 chunks, and one
// byte past a whole number of chunks adds one more chunk.
qint64 chunksOf(qint64 size)
{
    return (size + ChunkSize - 1) / ChunkSize;
}

// From the name message to the end message of one file at default pace:
// two announce pauses, one tick per chunk, the tick that finds no more
// bytes, the pause before the end message.
qint64 defaultScheduleMs(qint64 size)
{
    // For a file of n chunks this is 200 + 200n + 200 + 500 = 900 + 200n ms.
    return 2 * AnnouncePauseMs + chunksOf(size) * ChunkTickMs + ChunkTickMs + EndPauseMs;
}

// Microseconds to seconds with three decimals, e.g. 1234567 gives "1.235 s".
QString seconds(qint64 micros)
{
    return QString::number(double(micros) / 1e6, 'f', 3) + QStringLiteral(" s");
}

// Microseconds to milliseconds with one decimal, e.g. 1500 gives "1.5 ms".
QString millis(qint64 micros)
{
    return QString::number(double(micros) / 1e3, 'f', 1) + QStringLiteral(" ms");
}

// Rounded to whole MiB per second, e.g. 134217728 bytes/s gives "128 MiB/s".
QString mibPerSecond(double bytesPerSecond)
{
    return QString::number(bytesPerSecond / double(MiB), 'f', 0) + QStringLiteral(" MiB/s");
}

// Peak figures arrive in KiB, e.g. 32768 gives "32.0 MiB".
QString mibFromKiB(qint64 kib)
{
    return QString::number(double(kib) / 1024.0, 'f', 1) + QStringLiteral(" MiB");
}

// Tried from the largest unit down. A remainder of one byte is still shown in GiB or MiB, so 4 GiB
// + 1 gives "4 GiB + 1 byte" and 64 MiB + 1 gives "64 MiB + 1 byte". KiB needs an exact multiple
// ("200 KiB"), and anything else falls through to a plain byte count.
QString sizeText(qint64 bytes)
{
    if (bytes >= GiB && bytes % GiB <= 1)
        return QStringLiteral("%1 GiB%2").arg(bytes / GiB).arg(bytes % GiB ? QStringLiteral(" + 1 byte") : QString());
    if (bytes >= MiB && bytes % MiB <= 1)
        return QStringLiteral("%1 MiB%2").arg(bytes / MiB).arg(bytes % MiB ? QStringLiteral(" + 1 byte") : QString());
    if (bytes >= KiB && bytes % KiB == 0)
        return QStringLiteral("%1 KiB").arg(bytes / KiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// A missed target is only marked in the table; unlike fail(), it does not set m_failed or change
// the exit status.
QString verdict(bool met)
{
    return met ? QStringLiteral("ok") : QStringLiteral("MISSED");
}

// The return value is ignored, so a file that is already gone is not an error.
void removeFile(const QString &path)
{
    QFile::remove(path);
}

// The one-minute load average; other work on the machine shows in every
// figure, so the table says how busy it was.
QString loadAverage()
{
    // Linux only; where the file cannot be opened, the table shows "?" for both readings.
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // The first space-separated field is the one-minute average; an empty file gives an empty
    // string.
    return QString::fromLatin1(file.readAll().split(' ').value(0));
}

// Lets every timed section start alike: nothing of an earlier one is still
// waiting to be written back to disk.
void settle()
{
    ::sync();
}

} // namespace

BenchRunner::BenchRunner(BenchOptions options)
    : m_options(std::move(options))
{
}

BenchRunner::~BenchRunner() = default;

// Measurements are numbered from 1 in the order of the steps array in run(); an empty only list
// selects every one.
bool BenchRunner::wanted(int measurement) const
{
    return m_options.only.isEmpty() || m_options.only.contains(measurement);
}

// Progress goes to stderr, so stdout holds only the final table. The flush makes each line appear
// at once during runs that take minutes.
void BenchRunner::progress(const QString &text) const
{
    std::fprintf(stderr, "transfer-bench: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// Wipes anything left under this name, which matters where a name is reused: measureResponsiveness
// calls it once per pace with the same name. It dereferences m_work, so it may only be called
// while run() holds the temporary directory.
QString BenchRunner::freshFolder(const QString &name) const
{
    const QString path = m_work->filePath(name);
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// On failure the row is filed under "test file", and an interruption is reported as such rather
// than as a write error; callers return at once when this is false.
bool BenchRunner::makePattern(const QString &path, qint64 size, quint64 seed)
{
    if (PatternFile::write(path, size, seed))
        return true;
    fail(QStringLiteral("test file"), StopFlag::raised() ? QStringLiteral("interrupted")
                                                         : QStringLiteral("cannot write ") + path);
    return false;
}

// Sets m_failed, so run() returns 1. The row leaves its target column empty and shows FAILED.
void BenchRunner::fail(const QString &figure, const QString &why)
{
    m_failed = true;
    m_table.addRow(figure, QStringLiteral("not measured: ") + why, QString(), QStringLiteral("FAILED"));
}

// From the checks here, firstDifference gives -1 for identical files, -2 when the received file
// cannot be read, and otherwise the first differing offset. Each case other than -1 adds a FAILED
// row.
bool BenchRunner::verify(const QString &figure, const QString &source, const QString &received)
{
    const qint64 difference = PatternFile::firstDifference(source, received);
    if (difference == -1)
        return true;
    fail(figure, difference == -2 ? QStringLiteral("cannot read the received file")
                                  : QStringLiteral("received file differs from offset %1").arg(difference));
    return false;
}

// Each selected measurement runs in turn until the stop flag is raised; then everything the run
// made is removed and the table is printed. Returns 0, 1 when any figure failed, or 130 when
// interrupted.
int BenchRunner::run()
{
    // Installed before any file or process exists, so an interruption at any point is noticed by
    // the loops that check StopFlag::raised().
    StopFlag::install();
    // QTemporaryDir replaces the trailing XXXXXX with a unique suffix.
    m_work = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/transfer-bench-XXXXXX"));
    if (!m_work->isValid()) {
        progress(QStringLiteral("cannot make a temporary folder: ") + m_work->errorString());
        return 1;
    }

    // Read before the first measurement, so the header can compare load at the start and at the
    // end.
    const QString loadAtStart = loadAverage();
    // Started inside a lambda so the timer can be const and still be running.
    const QElapsedTimer total = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    using Step = void (BenchRunner::*)();
    // Array position i gives measurement number i + 1 for wanted(). Reordering changes the
    // numbers, and measureMemory's reference row relies on measureThroughput having run before it.
    const Step steps[] = {&BenchRunner::measureFidelity,   &BenchRunner::measureThroughput,
                          &BenchRunner::measureMemory,     &BenchRunner::measureResponsiveness,
                          &BenchRunner::measureSmallFiles, &BenchRunner::measureDurableDrop,
                          &BenchRunner::measureComparison};
    // The flag is checked between measurements; a measurement in progress checks it on its own.
    for (int i = 0; i < int(std::size(steps)) && !StopFlag::raised(); ++i) {
        if (wanted(i + 1))
            (this->*steps[i])();
    }
    // Destroying the QTemporaryDir removes the whole folder, test files and received files
    // included, before anything is printed.
    m_work.reset(); // removes everything the run made

    // An interrupted run prints no table, only the progress line.
    if (StopFlag::raised()) {
        progress(QStringLiteral("interrupted; temporary files removed"));
        return 130;
    }
    const QByteArray table = m_table.render().toUtf8();
    // total.elapsed() is in milliseconds, hence the division to print whole seconds.
    std::printf("\nTransfer engine benchmark over 127.0.0.1%s: %.0f s, %d cores, load average %s at the start "
                "and %s at the end\n\n%s",
                m_options.quick ? " (quick sizes)" : "", double(total.elapsed()) / 1000.0, QThread::idealThreadCount(),
                loadAtStart.toUtf8().constData(), loadAverage().toUtf8().constData(), table.constData());
    std::fflush(stdout);
    // Only fail() rows and a failed comparison give status 1; MISSED verdicts do not.
    return m_failed ? 1 : 0;
}

// Starts every spec's server and client side together and waits until all have exited, the longest
// timeout has passed, or the stop flag is raised. It then kills them all and collects their
// reports. results[i] always belongs to specs[i]. When control is given, an idle process runs
// alongside, and its report is written there for comparison.
QList<BenchRunner::PairResult> BenchRunner::runPairs(const QList<PairSpec> &specs, SideReport *control)
{
    // Sized up front so a failure can be recorded at any index before its reports exist.
    QList<PairResult> results(specs.size());
    // A measurement that follows a large one should not pay for writing
    // back what that one left behind.
    settle();
    // If the idle process cannot start it is dropped, and control->failure says so after the pairs
    // finish.
    std::unique_ptr<SideProcess> idle;
    if (control) {
        idle = std::make_unique<SideProcess>(QStringLiteral("idle control"), QStringList{QStringLiteral("--idle")});
        if (!idle->start())
            idle.reset();
    }
    // servers and clients are kept index-aligned with specs; a client entry stays null when its
    // server did not start or did not listen.
    std::vector<std::unique_ptr<SideProcess>> servers;
    std::vector<std::unique_ptr<SideProcess>> clients;
    QElapsedTimer elapsed;
    elapsed.start();

    // Builds one side's command line. expect is the number of files the other side sends, and the
    // side's own timeout, in seconds, outlasts the spec's by 30 s (600000 ms gives 630). The
    // receive folder is at index 3, the value after --dir.
    const auto sideArguments = [](const PairSpec &spec, bool server, const QStringList &sends, int expect) {
        const QString side = server ? QStringLiteral("server") : QStringLiteral("client");
        QStringList args = {QStringLiteral("--side"), side, QStringLiteral("--dir"),
                            spec.folder + QLatin1Char('/') + side + QStringLiteral("-received"),
                            QStringLiteral("--expect"), QString::number(expect), QStringLiteral("--timeout"),
                            QString::number(spec.timeoutMs / 1000 + 30)};
        // The receive folder must exist before the side starts.
        QDir().mkpath(args.at(3));
        // A side with nothing to send gets no list, so it only receives.
        if (!sends.isEmpty()) {
            const QString list = spec.folder + QLatin1Char('/') + side + QStringLiteral("-sends.txt");
            BenchFigures::writeList(list, sends);
            args << QStringLiteral("--send-list") << list;
        }
        if (spec.fastPace)
            args << QStringLiteral("--fast");
        // Each side gets its own lane folder under the spec's folder.
        if (spec.lane)
            args << QStringLiteral("--lane") << spec.folder + QStringLiteral("/lane-") + side;
        return args;
    };

    for (qsizetype i = 0; i < specs.size(); ++i) {
        const PairSpec &spec = specs.at(i);
        servers.push_back(std::make_unique<SideProcess>(
            spec.label + QStringLiteral(" server side"),
            sideArguments(spec, true, spec.serverSends, int(spec.clientSends.size()))));
        // Pushed before the server's start is checked, so a continue still leaves clients aligned
        // with servers.
        clients.push_back(nullptr);
        if (!servers.back()->start()) {
            results[i].failure = QStringLiteral("cannot start the server side");
            continue;
        }
        // With a lane, the lane port is awaited before the main port, each for up to 10000 ms; 0
        // means no port was reported.
        const quint16 lanePort = spec.lane ? servers.back()->waitForPort(10000, "lane-port") : 0;
        const quint16 port = servers.back()->waitForPort(10000);
        if (port == 0 || (spec.lane && lanePort == 0)) {
            results[i].failure = QStringLiteral("the server side did not listen");
            continue;
        }
        // The client expects as many files as the server sends, and is pointed at the ports the
        // server reported.
        QStringList args = sideArguments(spec, false, spec.clientSends, int(spec.serverSends.size()));
        args << QStringLiteral("--port") << QString::number(port);
        if (spec.lane)
            args << QStringLiteral("--lane-port") << QString::number(lanePort);
        // Replaces the null placeholder; a client that fails to start still has an object, and its
        // failure is recorded here.
        clients.back() = std::make_unique<SideProcess>(spec.label + QStringLiteral(" client side"), args);
        if (!clients.back()->start())
            results[i].failure = QStringLiteral("cannot start the client side");
    }

    // One deadline for all pairs: the largest timeoutMs, counted from before the first process
    // started.
    qint64 deadline = 0;
    for (const PairSpec &spec : specs)
        deadline = qMax(deadline, spec.timeoutMs);
    // Null entries, from pairs that never got a client, are skipped.
    const auto anyRunning = [&] {
        for (size_t i = 0; i < servers.size(); ++i) {
            if ((servers[i] && servers[i]->running()) || (clients[i] && clients[i]->running()))
                return true;
        }
        return false;
    };
    // Polls every started side in turn until none is running, the deadline passes, or the stop
    // flag is raised.
    while (anyRunning() && elapsed.elapsed() < deadline && !StopFlag::raised()) {
        for (size_t i = 0; i < servers.size(); ++i) {
            if (servers[i])
                servers[i]->waitAWhile(50);
            if (clients[i])
                clients[i]->waitAWhile(50);
        }
    }
    // The idle control is closed only after the pairs are done, so its largest gap covers the
    // whole transfer. It gets up to 5 s before it is killed, and its report is read afterwards.
    if (idle) {
        idle->closeInput();
        idle->waitAWhile(5000);
        idle->kill();
        *control = idle->report();
    } else if (control) {
        control->failure = QStringLiteral("the idle control did not start");
    }
    // Every side is killed, whether it finished or not, before the reports are read.
    for (size_t i = 0; i < servers.size(); ++i) {
        if (servers[i])
            servers[i]->kill();
        if (clients[i])
            clients[i]->kill();
        PairResult &result = results[qsizetype(i)];
        // Pairs that failed to start keep that message and have no reports to read; skipping them
        // also means clients[i] is never null below.
        if (!result.failure.isEmpty())
            continue;
        // Reports are read even on an interruption, but the failure checks below rank it first.
        result.server = servers[i]->report();
        result.client = clients[i]->report();
        // Only one reason is kept per pair, in this order: interruption, an incomplete server, an
        // incomplete client, then problems either engine side reported.
        if (StopFlag::raised())
            result.failure = QStringLiteral("interrupted");
        else if (!result.server.complete)
            result.failure = result.server.failure;
        else if (!result.client.complete)
            result.failure = result.client.failure;
        else if (!result.server.problems.isEmpty() || !result.client.problems.isEmpty())
            result.failure = QStringLiteral("the engine reported: ")
                             + (result.server.problems + result.client.problems).join(QStringLiteral("; "));
    }
    return results;
}

// One pair without an idle control.
BenchRunner::PairResult BenchRunner::runPair(const PairSpec &spec)
{
    return runPairs({spec}).constFirst();
}

// 1. Default pace: one file, from its name message to the written file,
//    against the schedule the protocol's ticks and pauses imply.
void BenchRunner::measureFidelity()
{
    // Seed 1 here; each measurement uses its own seeds so no two test files share content.
    const qint64 size = m_options.quick ? 1 * MiB : 10 * MiB;
    m_table.addSection(QStringLiteral("1. Default-pace fidelity, one file of %1, client to server").arg(sizeText(size)));
    // The estimate uses integer division and truncates to whole seconds.
    progress(QStringLiteral("1. default pace, %1 (about %2 s)").arg(sizeText(size)).arg(defaultScheduleMs(size) / 1000));

    const QString folder = freshFolder(QStringLiteral("fidelity"));
    const QString source = folder + QStringLiteral("/fidelity.bin");
    if (!makePattern(source, size, 1))
        return;
    PairSpec spec;
    spec.label = QStringLiteral("fidelity");
    spec.folder = folder;
    spec.clientSends = {source};
    // Twice the expected time plus a minute before runPairs stops waiting.
    spec.timeoutMs = defaultScheduleMs(size) * 2 + 60000;
    const PairResult result = runPair(spec);
    const QString figure = QStringLiteral("name message to written file");
    if (!result.failure.isEmpty()) {
        fail(figure, result.failure);
    } else if (result.client.nameTimes.isEmpty() || result.server.received.isEmpty()) {
        fail(figure, QStringLiteral("no name message or no written file recorded"));
    } else if (verify(figure, source, result.server.received.constFirst().path)) {
        // The client's name-message time is subtracted directly from the server's file-in-place
        // time, so both sides' timestamps must be on the same clock.
        const qint64 measured = result.server.received.constFirst().at - result.client.nameTimes.constFirst();
        // The schedule is in milliseconds and the measurement in microseconds; e.g. a 5-chunk file
        // gives 900 + 1000 = 1900 ms, so 1900000 here.
        const qint64 schedule = defaultScheduleMs(size) * 1000;
        const double ratio = double(measured) / double(schedule);
        m_table.addRow(figure, seconds(measured));
        m_table.addRow(QStringLiteral("schedule (100+100 ms, %1 x 200 ms, 200 ms, 500 ms)").arg(chunksOf(size)),
                       seconds(schedule));
        const QString target = QStringLiteral("%1 to %2")
                                   .arg(1.0 - FidelityTolerance, 0, 'f', 2)
                                   .arg(1.0 + FidelityTolerance, 0, 'f', 2);
        // Met when the ratio is within 0.99 to 1.01, e.g. 1.0080 passes and 1.0120 misses.
        m_table.addRow(QStringLiteral("ratio measured / schedule"), QString::number(ratio, 'f', 4), target,
                       verdict(qAbs(ratio - 1.0) <= FidelityTolerance));
    }
    // The folder is also removed on failure; an early return from makePattern leaves it for
    // m_work's removal.
    QDir(folder).removeRecursively();
}

// 2. Fast pace: bytes per second of the engine against a plain POSIX copy
//    of the same file over 127.0.0.1, median of three runs each.
void BenchRunner::measureThroughput()
{
    // Five runs; each run times both the engine and a plain copy of the same file.
    const qint64 size = m_options.quick ? 64 * MiB : 2 * GiB;
    const int runs = 5;
    m_table.addSection(QStringLiteral("2. Fast-pace throughput, one file of %1, client to server, median of %2 runs")
                           .arg(sizeText(size))
                           .arg(runs));
    const QString folder = freshFolder(QStringLiteral("throughput"));
    const QString source = folder + QStringLiteral("/throughput.bin");
    progress(QStringLiteral("2. fast-pace throughput, %1: writing the test file").arg(sizeText(size)));
    if (!makePattern(source, size, 2))
        return;

    QList<double> engineRates;
    QList<double> ratios; // engine / plain copy of the same run
    QList<double> plainRates;
    QList<double> memoryRates;
    QList<double> wholeSeconds;
    // Peaks are the largest seen over all runs and are handed to measureMemory at the end.
    qint64 senderPeak = 0;
    qint64 receiverPeak = 0;
    const QString figure = QStringLiteral("engine");
    {
        // Untimed: the first large write after a pause is slow on some
        // machines (memory the system has not handed out before), and
        // should not count against either side.
        const QString copy = folder + QStringLiteral("/warm-up.bin");
        PlainCopy::copyFile(source, copy);
        removeFile(copy);
    }
    // Settles first so the copy does not pay for writing back earlier data. A copy that reports
    // fewer bytes than the file counts as a failure; the rate is bytes per second, e.g. 64 MiB in
    // 0.5 s gives 128 MiB/s.
    const auto plainRun = [&]() {
        const QString copy = folder + QStringLiteral("/plain-copy.bin");
        settle();
        const PlainCopyResult plain = PlainCopy::copyFile(source, copy);
        removeFile(copy);
        if (!plain.ok || plain.bytes != size) {
            fail(QStringLiteral("plain TCP copy"), plain.error.isEmpty() ? QStringLiteral("short copy") : plain.error);
            return false;
        }
        plainRates.append(double(plain.bytes) / (double(plain.micros) / 1e6));
        return true;
    };
    // The rate spans the client's first data chunk to the server's last content write, so it
    // leaves out the announce pauses and the final flush; the name-to-file time goes only into the
    // reference row.
    const auto engineRun = [&]() {
        PairSpec spec;
        spec.label = QStringLiteral("throughput");
        spec.fastPace = true;
        spec.folder = folder;
        spec.clientSends = {source};
        spec.timeoutMs = 600000;
        const PairResult result = runPair(spec);
        if (!result.failure.isEmpty()) {
            fail(figure, result.failure);
            return false;
        }
        if (result.client.firstDataTimes.isEmpty() || result.server.received.isEmpty()) {
            fail(figure, QStringLiteral("no data chunk or no written file recorded"));
            return false;
        }
        const SideReport::Received &received = result.server.received.constFirst();
        const bool same = verify(figure, source, received.path);
        // Removed right after the check so the next run starts without the extra copy on disk.
        removeFile(received.path);
        if (!same)
            return false;
        const qint64 micros = received.lastData - result.client.firstDataTimes.constFirst();
        engineRates.append(double(size) / (double(micros) / 1e6));
        wholeSeconds.append(double(received.at - result.client.nameTimes.constFirst()) / 1e6);
        senderPeak = qMax(senderPeak, result.client.peakKiB);
        receiverPeak = qMax(receiverPeak, result.server.peakKiB);
        return true;
    };
    // Any failed run ends the loop, and then no summary rows are written.
    for (int run = 1; run <= runs && !StopFlag::raised(); ++run) {
        progress(QStringLiteral("2. fast-pace throughput, run %1 of %2").arg(run).arg(runs));
        // Alternating which goes first keeps whatever the order favours
        // from leaning on one side.
        const bool ok = run % 2 ? plainRun() && engineRun() : engineRun() && plainRun();
        if (!ok)
            break;
        // The memory-to-memory copy is reference only: if it fails, the run still counts.
        settle();
        const PlainCopyResult memory = PlainCopy::memoryOnly(size);
        if (memory.ok && memory.bytes == size)
            memoryRates.append(double(memory.bytes) / (double(memory.micros) / 1e6));
        // Each ratio pairs the two rates of the same run, so the median ratio can differ from the
        // engine median divided by the plain median.
        ratios.append(engineRates.constLast() / plainRates.constLast());
        progress(QStringLiteral("2. run %1: engine %2, plain copy %3, memory to memory %4")
                     .arg(run)
                     .arg(mibPerSecond(engineRates.constLast()), mibPerSecond(plainRates.constLast()),
                          memoryRates.isEmpty() ? QStringLiteral("-") : mibPerSecond(memoryRates.constLast())));
    }
    QDir(folder).removeRecursively();
    // Summary rows need every run; otherwise only any failure rows already added remain.
    if (engineRates.size() != runs || plainRates.size() != runs)
        return;

    const double engine = BenchFigures::median(engineRates);
    const double plain = BenchFigures::median(plainRates);
    const double ratio = BenchFigures::median(ratios);
    m_table.addRow(QStringLiteral("engine: first chunk sent to last content written"), mibPerSecond(engine));
    m_table.addRow(QStringLiteral("plain TCP file copy, 1 MiB writes"), mibPerSecond(plain));
    m_table.addRow(QStringLiteral("ratio engine / plain copy (median of the runs' ratios)"), QString::number(ratio, 'f', 3),
                   QStringLiteral(">= %1").arg(ThroughputTarget, 0, 'f', 2), verdict(ratio >= ThroughputTarget));
    // Both ends exist because ratios holds one entry per completed run, all five here.
    m_table.addRow(QStringLiteral("for reference: the runs' ratios ranged"),
                   QStringLiteral("%1 to %2")
                       .arg(*std::min_element(ratios.cbegin(), ratios.cend()), 0, 'f', 3)
                       .arg(*std::max_element(ratios.cbegin(), ratios.cend()), 0, 'f', 3));
    if (!memoryRates.isEmpty())
        m_table.addRow(QStringLiteral("for reference: plain TCP memory to memory"), mibPerSecond(BenchFigures::median(memoryRates)));
    m_table.addRow(QStringLiteral("for reference: engine, name message to written file"),
                   QString::number(BenchFigures::median(wholeSeconds), 'f', 3) + QStringLiteral(" s"));
    // The 0.7 s is two announce pauses of 100 ms plus the 500 ms pause before the end message.
    m_table.addNote(QStringLiteral("the whole-file time includes 0.7 s of protocol pauses and the receiver's flush "
                                   "to disk before its rename"));
    // Kept for measureMemory, which shows them only when m_throughputSize is above 0.
    m_throughputSenderKiB = senderPeak;
    m_throughputReceiverKiB = receiverPeak;
    m_throughputSize = size;
}

// 3. Peak resident memory of the receiving and of the sending process while
//    a file just over 4 GiB moves at fast pace; the file must arrive whole.
//    The same run gives each side's longest event-loop hold-up over the
//    whole file: the receiving side's until the file is in place, its sync
//    and rename included.
void BenchRunner::measureMemory()
{
    // The extra byte means the size is not a whole number of MiB or GiB; sizeText shows "4 GiB + 1
    // byte".
    const qint64 size = (m_options.quick ? 64 * MiB : 4 * GiB) + 1;
    m_table.addSection(QStringLiteral("3. Memory and responsiveness, one file of %1 at fast pace, client to server")
                           .arg(sizeText(size)));
    const QString folder = freshFolder(QStringLiteral("memory"));
    const QString source = folder + QStringLiteral("/memory.bin");
    progress(QStringLiteral("3. memory, %1: writing the test file").arg(sizeText(size)));
    if (!makePattern(source, size, 3))
        return;
    progress(QStringLiteral("3. memory, %1: transfer").arg(sizeText(size)));
    PairSpec spec;
    spec.label = QStringLiteral("memory");
    spec.fastPace = true;
    spec.folder = folder;
    spec.clientSends = {source};
    spec.timeoutMs = 900000;
    // Filled with the idle process's report so its gap can be set beside the sides' gaps.
    SideReport control;
    const PairResult result = runPairs({spec}, &control).constFirst();
    const QString figure = QStringLiteral("peak resident memory");
    if (!result.failure.isEmpty()) {
        fail(figure, result.failure);
    } else if (result.server.received.isEmpty()) {
        fail(figure, QStringLiteral("no written file recorded"));
    } else {
        progress(QStringLiteral("3. memory: comparing the received file with the sent one"));
        const QString received = result.server.received.constFirst().path;
        // verify adds its own FAILED row on a mismatch; the ok row is added below only when the
        // files match.
        const bool same = verify(QStringLiteral("received file byte-identical"), source, received);
        const QString target = QStringLiteral("<= %1").arg(mibFromKiB(MemoryTargetKiB));
        // A negative peak means none was reported, and counts as missed rather than as small.
        m_table.addRow(QStringLiteral("receiving process peak (VmHWM)"), mibFromKiB(result.server.peakKiB), target,
                       verdict(result.server.peakKiB >= 0 && result.server.peakKiB <= MemoryTargetKiB));
        m_table.addRow(QStringLiteral("sending process peak (VmHWM)"), mibFromKiB(result.client.peakKiB), target,
                       verdict(result.client.peakKiB >= 0 && result.client.peakKiB <= MemoryTargetKiB));
        if (same)
            m_table.addRow(QStringLiteral("received file byte-identical"),
                           QStringLiteral("yes, %1 bytes compared").arg(size), QStringLiteral("yes"),
                           QStringLiteral("ok"));
        const QString gapTarget = QStringLiteral("<= %1 ms").arg(FastGapTargetMs, 0, 'f', 0);
        // As with the peaks, a negative gap counts as missed; e.g. 30000 µs passes and 30001 µs
        // misses.
        const auto gapMet = [](qint64 micros) { return micros >= 0 && double(micros) / 1e3 <= FastGapTargetMs; };
        m_table.addRow(QStringLiteral("longest event-loop gap, receiving side, until the file is in place"),
                       millis(result.server.maxGapMicros), gapTarget, verdict(gapMet(result.server.maxGapMicros)));
        m_table.addRow(QStringLiteral("longest event-loop gap, sending side, until its queue run ended"),
                       millis(result.client.maxGapMicros), gapTarget, verdict(gapMet(result.client.maxGapMicros)));
        // The idle reference is shown only when the control finished its report.
        if (control.complete)
            m_table.addRow(QStringLiteral("for reference: longest gap of an idle process meanwhile"),
                           millis(control.maxGapMicros));
        // The end-to-in-place time is shown only when the client recorded its end message.
        if (!result.client.endTimes.isEmpty())
            m_table.addRow(QStringLiteral("for reference: end message sent to file in place (sync and rename)"),
                           seconds(result.server.received.constFirst().at - result.client.endTimes.constFirst()));
        if (m_throughputSize > 0)
            m_table.addRow(QStringLiteral("for reference: peaks with %1 (2.)").arg(sizeText(m_throughputSize)),
                           QStringLiteral("receiving %1, sending %2")
                               .arg(mibFromKiB(m_throughputReceiverKiB), mibFromKiB(m_throughputSenderKiB)));
        // Removed before the lane run so the two large copies are not on disk together.
        QFile::remove(received);
    }
    // Runs even when the transfer above failed, reusing the same source file.
    measureLaneGaps(source, size);
    QDir(folder).removeRecursively();
}

// Sends the same file again with the lane enabled and judges each side's longest event-loop gap
// against the idle control's gap plus a fixed margin, so load on the machine raises the limit.
void BenchRunner::measureLaneGaps(const QString &source, qint64 size)
{
    if (StopFlag::raised())
        return;
    progress(QStringLiteral("3. memory, %1: transfer over the lane").arg(sizeText(size)));
    PairSpec spec;
    spec.label = QStringLiteral("lane gaps");
    spec.lane = true;
    // A folder of its own, so the received file does not land beside the first transfer's.
    spec.folder = freshFolder(QStringLiteral("lane-gaps"));
    spec.clientSends = {source};
    spec.timeoutMs = 900000;
    SideReport control;
    const PairResult result = runPairs({spec}, &control).constFirst();
    const QString figure = QStringLiteral("lane: longest event-loop gap");
    if (!result.failure.isEmpty()) {
        fail(figure, result.failure);
    } else if (result.server.received.isEmpty()) {
        fail(figure, QStringLiteral("no written file recorded"));
    } else if (!control.complete) {
        fail(figure, QStringLiteral("the idle control did not report"));
    } else {
        progress(QStringLiteral("3. lane: comparing the received file with the sent one"));
        verify(QStringLiteral("lane: received file byte-identical"), source, result.server.received.constFirst().path);
        // The idle process shows what the machine alone holds a loop up by.
        const double allowedMs = double(control.maxGapMicros) / 1e3 + LaneGapOverIdleMs;
        const QString target = QStringLiteral("<= idle + %1 ms = %2 ms")
                                   .arg(LaneGapOverIdleMs, 0, 'f', 0)
                                   .arg(allowedMs, 0, 'f', 1);
        // Negative gaps count as missed, as in measurement 3.
        const auto met = [allowedMs](qint64 micros) { return micros >= 0 && double(micros) / 1e3 <= allowedMs; };
        m_table.addRow(QStringLiteral("lane: longest event-loop gap, receiving side, until the file is in place"),
                       millis(result.server.maxGapMicros), target, verdict(met(result.server.maxGapMicros)));
        m_table.addRow(QStringLiteral("lane: longest event-loop gap, sending side, until its receipt came"),
                       millis(result.client.maxGapMicros), target, verdict(met(result.client.maxGapMicros)));
        m_table.addRow(QStringLiteral("lane: longest gap of an idle process meanwhile (the control)"),
                       millis(control.maxGapMicros));
        m_table.addRow(QStringLiteral("lane: peak resident memory, receiving and sending"),
                       QStringLiteral("%1, %2").arg(mibFromKiB(result.server.peakKiB), mibFromKiB(result.client.peakKiB)));
        // A negative CPU time means it was not reported, and the row is left out.
        if (result.server.cpuMicros >= 0 && result.client.cpuMicros >= 0) {
            // E.g. 8192000 µs of CPU over a file of about 4096 MiB gives 2.000 ms per MiB.
            const double mib = double(size) / double(MiB);
            m_table.addRow(QStringLiteral("lane: CPU ms per MiB, receiving and sending (all threads)"),
                           QStringLiteral("%1, %2")
                               .arg(double(result.server.cpuMicros) / 1e3 / mib, 0, 'f', 3)
                               .arg(double(result.client.cpuMicros) / 1e3 / mib, 0, 'f', 3));
        }
    }
    QDir(spec.folder).removeRecursively();
}

// 4. Both directions at once: the longest hold-up of each process's event
//    loop, at default and at fast pace.
void BenchRunner::measureResponsiveness()
{
    // One pass per pace: the flag and the size of each file sent each way.
    struct Pace {
        bool fast;
        qint64 fileSize;
    };
    const Pace paces[] = {{false, m_options.quick ? 200 * KiB : 1 * MiB},
                          {true, m_options.quick ? 16 * MiB : 256 * MiB}};
    const int filesEachWay = 2;
    m_table.addSection(QStringLiteral("4. Responsiveness, both directions at once, %1 files each way; "
                                      "longest gap between 5 ms timer ticks")
                           .arg(filesEachWay));
    // Each pace gets a fresh folder under the same name, wiped by freshFolder before use.
    for (const Pace &pace : paces) {
        if (StopFlag::raised())
            return;
        const QString paceName = pace.fast ? QStringLiteral("fast pace") : QStringLiteral("default pace");
        const QString folder = freshFolder(QStringLiteral("responsiveness"));
        progress(QStringLiteral("4. responsiveness at %1, %2 x %3 each way")
                     .arg(paceName)
                     .arg(filesEachWay)
                     .arg(sizeText(pace.fileSize)));
        PairSpec spec;
        spec.label = QStringLiteral("responsiveness");
        spec.fastPace = pace.fast;
        spec.folder = folder;
        // Pre-incremented, so each pace uses seeds 41 to 44: odd ones for the server's files, even
        // ones for the client's.
        quint64 seed = 40;
        for (int i = 0; i < filesEachWay; ++i) {
            const QString toClient = folder + QStringLiteral("/server-file-%1.bin").arg(i);
            const QString toServer = folder + QStringLiteral("/client-file-%1.bin").arg(i);
            if (!makePattern(toClient, pace.fileSize, ++seed) || !makePattern(toServer, pace.fileSize, ++seed))
                return;
            spec.serverSends.append(toClient);
            spec.clientSends.append(toServer);
        }
        // Per file, the default-pace schedule plus 2 s, doubled for the two directions, plus two
        // minutes; the fast pass uses the same formula for its larger files.
        spec.timeoutMs = filesEachWay * (defaultScheduleMs(pace.fileSize) + 2000) * 2 + 120000;
        SideReport control;
        const PairResult result = runPairs({spec}, &control).constFirst();
        const QString figure = paceName + QStringLiteral(" (%1 files)").arg(sizeText(pace.fileSize));
        if (!result.failure.isEmpty()) {
            fail(figure, result.failure);
        } else if (result.server.received.size() != filesEachWay || result.client.received.size() != filesEachWay) {
            fail(figure, QStringLiteral("not every file was written"));
        } else {
            bool same = true;
            // Received files are matched to sent ones by position, so they must arrive in the
            // order they were listed; checking stops at the first mismatch.
            for (int i = 0; i < filesEachWay && same; ++i) {
                same = verify(figure, spec.clientSends.at(i), result.server.received.at(i).path)
                       && verify(figure, spec.serverSends.at(i), result.client.received.at(i).path);
            }
            if (same) {
                // The default pace is held to 10 ms and the fast pace to 30 ms.
                const double targetMs = pace.fast ? FastGapTargetMs : DefaultGapTargetMs;
                const QString target = QStringLiteral("<= %1 ms").arg(targetMs, 0, 'f', 0);
                const double serverMs = double(result.server.maxGapMicros) / 1e3;
                const double clientMs = double(result.client.maxGapMicros) / 1e3;
                m_table.addRow(figure + QStringLiteral(", server process"), millis(result.server.maxGapMicros),
                               target, verdict(serverMs <= targetMs));
                m_table.addRow(figure + QStringLiteral(", client process"), millis(result.client.maxGapMicros),
                               target, verdict(clientMs <= targetMs));
                if (control.complete)
                    m_table.addRow(figure + QStringLiteral(", for reference: an idle process meanwhile"),
                                   millis(control.maxGapMicros));
            }
        }
        QDir(folder).removeRecursively();
    }
    m_table.addNote(QStringLiteral("the idle process runs the same 5 ms timer and nothing else: its gaps are what "
                                   "the machine's other load adds"));
}

// 5. Many small files queued at once, against the pauses the protocol
//    requires per file.  The default-pace and the fast-pace runs go at the
//    same time: both spend nearly all their time waiting out pauses.
void BenchRunner::measureSmallFiles()
{
    // Each file is 1 KiB, and the expected time grows linearly with count.
    const int count = m_options.quick ? 10 : 200;
    const qint64 size = 1 * KiB;
    // Per file: the queue tick, the two announce pauses, then at default
    // pace one tick per chunk and the tick that finds no more bytes, and
    // the pauses before and after the end message.  The pause after the
    // last end message is not part of the measured time.
    const qint64 perFileDefault =
        QueueTickMs + 2 * AnnouncePauseMs + chunksOf(size) * ChunkTickMs + ChunkTickMs + 2 * EndPauseMs;
    // E.g. fast pace: 100 + 200 + 1000 = 1300 ms per file, and at default pace 1500 + 200n ms for
    // an n-chunk file.
    const qint64 perFileFast = QueueTickMs + 2 * AnnouncePauseMs + 2 * EndPauseMs;
    // E.g. 200 files at fast pace need 200 × 1300 − 500 = 259500 ms.
    const qint64 requiredDefault = count * perFileDefault - EndPauseMs;
    const qint64 requiredFast = count * perFileFast - EndPauseMs;

    m_table.addSection(QStringLiteral("5. Many small files, %1 files of %2 queued at once, client to server")
                           .arg(count)
                           .arg(sizeText(size)));
    progress(QStringLiteral("5. %1 small files at default and at fast pace, side by side (about %2 s)")
                 .arg(count)
                 .arg(requiredDefault / 1000));
    const QString folder = freshFolder(QStringLiteral("small-files"));
    QStringList sources;
    for (int i = 0; i < count; ++i) {
        // Zero-padded to three digits, e.g. "small-007.bin".
        const QString path = folder + QStringLiteral("/small-%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        // Seeds 1000 + i give every file distinct content, so a mix-up between files shows in
        // verify.
        if (!makePattern(path, size, quint64(1000 + i)))
            return;
        sources.append(path);
    }
    QList<PairSpec> specs;
    // Both paces go into one runPairs call and so run at once, each with its own folder so their
    // received files stay apart.
    for (const bool fast : {false, true}) {
        PairSpec spec;
        spec.label = fast ? QStringLiteral("small files fast") : QStringLiteral("small files default");
        spec.fastPace = fast;
        spec.folder = folder + (fast ? QStringLiteral("/fast") : QStringLiteral("/default"));
        QDir().mkpath(spec.folder);
        spec.clientSends = sources;
        // Both use the default pace's longer requirement for their timeout.
        spec.timeoutMs = requiredDefault * 2 + 120000;
        specs.append(spec);
    }
    const QList<PairResult> results = runPairs(specs);
    for (qsizetype i = 0; i < results.size(); ++i) {
        const PairResult &result = results.at(i);
        const bool fast = specs.at(i).fastPace;
        const QString figure = fast ? QStringLiteral("fast pace") : QStringLiteral("default pace");
        if (!result.failure.isEmpty()) {
            fail(figure, result.failure);
            continue;
        }
        // A negative queueStart means the client did not record when its queue began.
        if (result.server.received.size() != count || result.client.queueStart < 0) {
            fail(figure, QStringLiteral("%1 of %2 files written").arg(result.server.received.size()).arg(count));
            continue;
        }
        bool same = true;
        // Compared by position, as in measurement 4; the first mismatch stops the check.
        for (int f = 0; f < count && same; ++f)
            same = verify(figure, sources.at(f), result.server.received.at(f).path);
        if (!same)
            continue;
        // From the client's queue start to the server's last file in place.
        const qint64 measured = result.server.received.constLast().at - result.client.queueStart;
        const qint64 required = (fast ? requiredFast : requiredDefault) * 1000;
        const qint64 perFile = fast ? perFileFast : perFileDefault;
        m_table.addRow(figure + QStringLiteral(": queue start to last file written"), seconds(measured));
        m_table.addRow(figure + QStringLiteral(": required pauses (%1 ms per file)").arg(perFile), seconds(required));
        // E.g. 260.5 s measured against 259.5 s required for 200 files gives a ratio of 1.0039 and
        // an overhead of 5.0 ms per file.
        m_table.addRow(figure + QStringLiteral(": ratio, overhead per file"),
                       QStringLiteral("%1, %2")
                           .arg(double(measured) / double(required), 0, 'f', 4)
                           .arg(millis((measured - required) / count)));
    }
    m_table.addNote(QStringLiteral("default pace per file: 100 ms queue tick, 100+100 ms, one chunk tick, the "
                                   "finishing tick, 500+500 ms; fast pace: the same without the two ticks"));
    QDir(folder).removeRecursively();
}

// 6. Fast pace, one whole drop: from the moment the paths are offered to
//    the moment the receiving side has the file in place and on disk, the
//    protocol's pauses included, against a plain TCP copy that fsyncs its
//    file.  The two alternate, each starting with nothing of an earlier run
//    left to write back.
void BenchRunner::measureDurableDrop()
{
    const qint64 size = m_options.quick ? 16 * MiB : 1 * GiB;
    const int runs = 5;
    m_table.addSection(QStringLiteral("6. Drop to durable file at fast pace, one file of %1, client to server, "
                                      "median of %2 alternating runs")
                           .arg(sizeText(size))
                           .arg(runs));
    const QString folder = freshFolder(QStringLiteral("durable"));
    const QString source = folder + QStringLiteral("/durable.bin");
    progress(QStringLiteral("6. drop to durable file, %1: writing the test file").arg(sizeText(size)));
    if (!makePattern(source, size, 6))
        return;
    {
        // Untimed, as in 2.: the first large write after a pause may be slow.
        const QString copy = folder + QStringLiteral("/warm-up.bin");
        PlainCopy::copyFile(source, copy);
        removeFile(copy);
    }

    const QString figure = QStringLiteral("drop to durable file");
    QList<double> sessionSeconds;
    QList<double> plainSeconds;
    QList<double> ratios; // plain copy time / session time of the same run
    // Where the session's time goes, from what the two sides recorded.
    QList<double> queueMs;     // paths offered to name message
    QList<double> announceMs;  // name message to first chunk
    QList<double> streamMs;    // first chunk to last content written
    QList<double> endMs;       // last content written to end message sent
    QList<double> commitMs;    // end message sent to file in place
    // Same as measurement 2's plain copy but with the file synced, so both sides end with the data
    // on disk.
    const auto plainRun = [&]() {
        const QString copy = folder + QStringLiteral("/plain-copy.bin");
        settle();
        const PlainCopyResult plain = PlainCopy::copyFile(source, copy, PlainCopy::Sync::Durable);
        removeFile(copy);
        if (!plain.ok || plain.bytes != size) {
            fail(QStringLiteral("plain TCP copy, fsynced"),
                 plain.error.isEmpty() ? QStringLiteral("short copy") : plain.error);
            return false;
        }
        plainSeconds.append(double(plain.micros) / 1e6);
        return true;
    };
    // Each of the five phase timestamps must be present, or the run fails; a missing one would
    // make the phase times meaningless.
    const auto sessionRun = [&]() {
        PairSpec spec;
        spec.label = QStringLiteral("durable drop");
        spec.fastPace = true;
        spec.folder = folder;
        spec.clientSends = {source};
        spec.timeoutMs = 600000;
        const PairResult result = runPair(spec);
        if (!result.failure.isEmpty()) {
            fail(figure, result.failure);
            return false;
        }
        const SideReport &client = result.client;
        if (client.queueStart < 0 || client.nameTimes.isEmpty() || client.firstDataTimes.isEmpty()
            || client.endTimes.isEmpty() || result.server.received.isEmpty()) {
            fail(figure, QStringLiteral("a step of the drop was not recorded"));
            return false;
        }
        const SideReport::Received &received = result.server.received.constFirst();
        const bool same = verify(figure, source, received.path);
        removeFile(received.path);
        if (!same)
            return false;
        // The five phases below add up to this total: each ends where the next begins, from
        // queueStart to received.at.
        sessionSeconds.append(double(received.at - client.queueStart) / 1e6);
        queueMs.append(double(client.nameTimes.constFirst() - client.queueStart) / 1e3);
        announceMs.append(double(client.firstDataTimes.constFirst() - client.nameTimes.constFirst()) / 1e3);
        streamMs.append(double(received.lastData - client.firstDataTimes.constFirst()) / 1e3);
        endMs.append(double(client.endTimes.constFirst() - received.lastData) / 1e3);
        commitMs.append(double(received.at - client.endTimes.constFirst()) / 1e3);
        return true;
    };
    for (int run = 1; run <= runs && !StopFlag::raised(); ++run) {
        progress(QStringLiteral("6. drop to durable file, run %1 of %2").arg(run).arg(runs));
        // Odd runs copy first and even runs run the session first, as in measurement 2.
        const bool ok = run % 2 ? plainRun() && sessionRun() : sessionRun() && plainRun();
        if (!ok)
            break;
        // Above 1 means the session beat the plain copy, e.g. 3.2 s plain over 3.6 s session gives
        // 0.889.
        ratios.append(plainSeconds.constLast() / sessionSeconds.constLast());
        progress(QStringLiteral("6. run %1: session %2 s, plain copy %3 s, ratio %4")
                     .arg(run)
                     .arg(sessionSeconds.constLast(), 0, 'f', 3)
                     .arg(plainSeconds.constLast(), 0, 'f', 3)
                     .arg(ratios.constLast(), 0, 'f', 3));
    }
    QDir(folder).removeRecursively();
    // Summary rows need all five runs, as in measurement 2.
    if (sessionSeconds.size() != runs || plainSeconds.size() != runs)
        return;

    const double session = BenchFigures::median(sessionSeconds);
    const double plain = BenchFigures::median(plainSeconds);
    const double ratio = BenchFigures::median(ratios);
    // E.g. 1 GiB in 4.0 s gives "4.000 s (256 MiB/s)".
    const auto timeAndRate = [size](double secs) {
        return QString::number(secs, 'f', 3) + QStringLiteral(" s (") + mibPerSecond(double(size) / secs)
               + QLatin1Char(')');
    };
    m_table.addRow(QStringLiteral("session: paths offered to file in place and synced"), timeAndRate(session));
    m_table.addRow(QStringLiteral("plain TCP copy, 1 MiB writes, then fsync"), timeAndRate(plain));
    m_table.addRow(QStringLiteral("ratio plain time / session time (median of the runs' ratios)"),
                   QString::number(ratio, 'f', 3), QStringLiteral(">= %1").arg(DurableTarget, 0, 'f', 2),
                   verdict(ratio >= DurableTarget));
    m_table.addRow(QStringLiteral("for reference: the runs' ratios ranged"),
                   QStringLiteral("%1 to %2")
                       .arg(*std::min_element(ratios.cbegin(), ratios.cend()), 0, 'f', 3)
                       .arg(*std::max_element(ratios.cbegin(), ratios.cend()), 0, 'f', 3));
    m_table.addRow(QStringLiteral("for reference: session, paths offered to name message"),
                   QString::number(BenchFigures::median(queueMs), 'f', 1) + QStringLiteral(" ms"));
    m_table.addRow(QStringLiteral("for reference: session, name message to first chunk"),
                   QString::number(BenchFigures::median(announceMs), 'f', 1) + QStringLiteral(" ms"));
    m_table.addRow(QStringLiteral("for reference: session, first chunk to last content written"),
                   QString::number(BenchFigures::median(streamMs), 'f', 1) + QStringLiteral(" ms"));
    m_table.addRow(QStringLiteral("for reference: session, last content written to end message"),
                   QString::number(BenchFigures::median(endMs), 'f', 1) + QStringLiteral(" ms"));
    m_table.addRow(QStringLiteral("for reference: session, end message to file in place (sync, rename)"),
                   QString::number(BenchFigures::median(commitMs), 'f', 1) + QStringLiteral(" ms"));
    // FastDropPausesMs comes to 100 + 200 + 500 = 800 ms.
    m_table.addNote(QStringLiteral("the session's time includes %1 ms of protocol pauses: the queue tick, 100+100 ms "
                                   "after the name and size messages, 500 ms before the end message")
                        .arg(FastDropPausesMs));
}

// 7. Our programs against what users would pick instead (CopyComparison).
//    Last, since it moves the benchmark into a network namespace of its own
//    when it can.
void BenchRunner::measureComparison()
{
    // The comparison's rows go straight into m_table, and its progress lines pass through this
    // runner's progress().
    CopyComparison::Options options;
    options.quick = m_options.quick;
    options.folder = freshFolder(QStringLiteral("comparison"));
    options.serverProgram = m_options.serverProgram;
    options.clientProgram = m_options.clientProgram;
    options.progress = [this](const QString &text) { progress(text); };
    CopyComparison comparison(options, m_table);
    // A failed comparison sets m_failed directly, since its rows are not added through fail().
    if (!comparison.run())
        m_failed = true;
    // Its folder is removed here, whether or not the comparison succeeded.
    QDir(options.folder).removeRecursively();
}

} // namespace zelvo::bench
