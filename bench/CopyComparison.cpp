/*
 * Measures section 7 of the benchmark. It copies three generated workloads from client to server —
 * one large file, many 4 KiB files, and a source tree — using the lane, the legacy wire with
 * --fast, and a plain synced TCP copy, plus scp and rsync when a private sshd can be set up. run
 * probes whether the programs carry the lane, prepares the ssh rig, writes each workload and calls
 * measure. measure runs the variants in rotating order for the requested number of rounds, checks
 * each copy byte for byte, and writes medians and target verdicts to the ResultTable. runVariant
 * hands each run to runPrograms, runLaneInProcess, PlainCopy or runSsh. Each of these returns an
 * Outcome with wall time, CPU per side, peak memory, bytes and files.
 */
#include "CopyComparison.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "ChildRun.h"
#include "CopyWorkload.h"
#include "BenchFigures.h"
#include "MonotonicClock.h"
#include "PatternFile.h"
#include "PlainCopy.h"
#include "PrivateNetwork.h"
#include "ResultTable.h"
#include "SideProcess.h"
#include "SshRig.h"
#include "StopFlag.h"

namespace zelvo::bench {

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr qint64 GiB = 1024 * MiB;
// 900000 ms is fifteen minutes per variant run; runLaneInProcess also passes it to the side
// processes as 900 seconds.
constexpr int VariantTimeoutMs = 900000;

// The targets.
constexpr double OneFileTarget = 0.9;       // (a): lane speed >= 0.9 x the plain synced copy's
constexpr double ManyFilesTimeTarget = 2.0; // (b): lane time <= 2 x the plain synced copy's
constexpr double CpuTarget = 1.3;           // CPU per byte <= 1.3 x legacy --fast

// Microseconds to seconds: 1500000 gives 1.5.
double cpuSeconds(qint64 micros)
{
    return double(micros) / 1e6;
}

// Makes everything below folder durable as the other copies are: each
// file and each folder synced.  Returns false at the first failure.
bool syncTree(const QString &folder)
{
    // The folder itself comes first; Hidden makes dot entries count too. Folders are opened
    // read-only and fsynced, so their entries are durable as well.
    QStringList paths{folder};
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    for (const QString &path : std::as_const(paths)) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!ok)
            return false;
    }
    return true;
}

// 1 GiB gives "1.00 GiB", 32 MiB gives "32.0 MiB", and 4096 bytes gives "4 KiB".
QString sizeText(qint64 bytes)
{
    if (bytes >= GiB)
        return QString::number(double(bytes) / double(GiB), 'f', 2) + QStringLiteral(" GiB");
    if (bytes >= MiB)
        return QString::number(double(bytes) / double(MiB), 'f', 1) + QStringLiteral(" MiB");
    return QString::number(double(bytes) / double(KiB), 'f', 0) + QStringLiteral(" KiB");
}

QString verdict(bool met)
{
    return met ? QStringLiteral("ok") : QStringLiteral("MISSED");
}

} // namespace

// The table is held by reference and must outlive the comparison.
CopyComparison::CopyComparison(Options options, ResultTable &table) : m_options(std::move(options)), m_table(table) {}

CopyComparison::~CopyComparison() = default;

// These labels name table rows and start failure messages.
QString CopyComparison::name(Variant variant)
{
    switch (variant) {
    case Variant::Lane:
        return QStringLiteral("lane");
    case Variant::Legacy:
        return QStringLiteral("legacy --fast");
    case Variant::Plain:
        return QStringLiteral("plain synced TCP copy");
    case Variant::Scp:
        return QStringLiteral("scp over ssh");
    case Variant::Rsync:
        return QStringLiteral("rsync over ssh");
    }
    return {};
}

bool CopyComparison::run()
{
    // The home, ssh, lane and target folders below are all created under this folder.
    QDir().mkpath(m_options.folder);
    // Once the programs carry the lane themselves (--no-lane for the
    // legacy wire), they are measured; before, the lane runs in the
    // benchmark's own side processes.
    {
        // The client is run with --help, and the lane counts as built in if any output line
        // mentions --no-lane. If the program has not ended after 10 s, the lines read so far
        // decide, and the destructor kills it.
        ChildRun help;
        if (help.start(m_options.clientProgram, {QStringLiteral("--help")}, programEnvironment())) {
            ChildRun::waitUntil({&help}, 10000, [&] { return !help.running(); });
            for (const ChildRun::Line &line : help.lines())
                m_programsHaveLane = m_programsHaveLane || line.text.contains(QLatin1String("--no-lane"));
        } else {
            // If the client cannot start, nothing in this section can be measured, so a single
            // FAILED row is written and the run stops.
            m_failed = true;
            m_table.addSection(QStringLiteral("7. Against other copy tools"));
            m_table.addRow(QStringLiteral("the programs"), QStringLiteral("not measured: cannot start ") + m_options.clientProgram,
                           QString(), QStringLiteral("FAILED"));
            return false;
        }
    }

    // scp and rsync talk to an sshd of the benchmark's own, in a network
    // of its own; everything else runs there too, alike for all.
    m_sshSkipped = SshRig::missingTools();
    // Reasons to skip are checked in order: missing tools, then not running as root, then failing
    // to enter the private network, which writes its own reason. An empty m_sshSkipped means ssh
    // is still possible.
    if (!m_sshSkipped.isEmpty())
        m_sshSkipped = QStringLiteral("missing: ") + m_sshSkipped;
    else if (::geteuid() != 0)
        m_sshSkipped = QStringLiteral("not root: no private network namespace for sshd");
    if (m_sshSkipped.isEmpty() && !PrivateNetwork::enter(&m_sshSkipped)) {
        // m_sshSkipped says why
    }
    if (m_sshSkipped.isEmpty()) {
        // If prepare fails, its reason becomes the skip text and m_ssh is cleared, so measure
        // leaves out scp and rsync.
        m_ssh = std::make_unique<SshRig>(m_options.folder + QStringLiteral("/ssh"));
        QString why;
        if (!m_ssh->prepare(&why)) {
            m_sshSkipped = why;
            m_ssh.reset();
        }
    }

    const bool quick = m_options.quick;
    QString error;
    {
        const QString parent = m_options.folder + QStringLiteral("/a");
        m_options.progress(QStringLiteral("7. writing the test files: one large file"));
        // 32 MiB in quick mode, otherwise 1 GiB. The legacy wire copies its single file in full.
        const CopyWorkload w = CopyWorkload::oneFile(parent, quick ? 32 * MiB : GiB, &error);
        if (error.isEmpty())
            measure(QStringLiteral("(a) one file of %1").arg(sizeText(w.bytes)), w, 1);
        // The workload is removed whether or not it was written and measured.
        QDir(parent).removeRecursively();
    }
    // A later workload runs only if no earlier one failed to be written and no stop was raised.
    if (error.isEmpty() && !StopFlag::raised()) {
        const QString parent = m_options.folder + QStringLiteral("/b");
        m_options.progress(QStringLiteral("7. writing the test files: many small files"));
        // 100 or 1000 files of 4 KiB. The legacy wire copies a sample of 3 or 10 of them.
        const CopyWorkload w = CopyWorkload::manyFiles(parent, quick ? 100 : 1000, 4 * KiB, &error);
        if (error.isEmpty())
            measure(QStringLiteral("(b) %1 files of 4 KiB").arg(w.files.size()), w, quick ? 3 : 10);
        QDir(parent).removeRecursively();
    }
    if (error.isEmpty() && !StopFlag::raised()) {
        const QString parent = m_options.folder + QStringLiteral("/c");
        m_options.progress(QStringLiteral("7. writing the test files: a source tree"));
        const CopyWorkload w = CopyWorkload::sourceTree(parent, quick ? 150 : 2000, &error);
        if (error.isEmpty())
            measure(QStringLiteral("(c) a source tree, %1 files, %2").arg(w.files.size()).arg(sizeText(w.bytes)), w,
                    quick ? 3 : 10);
        QDir(parent).removeRecursively();
    }
    // error holds whichever workload could not be written, and it ends the sequence.
    if (!error.isEmpty()) {
        m_failed = true;
        m_table.addRow(QStringLiteral("test files"), QStringLiteral("not measured: ") + error, QString(),
                       QStringLiteral("FAILED"));
    }
    // Shuts down the ssh rig before returning, whether or not anything failed.
    m_ssh.reset();
    return !m_failed;
}

// legacySample is the number of files the legacy wire copies, because its per-file pause would
// make copying everything too slow.
void CopyComparison::measure(const QString &title, const CopyWorkload &workload, int legacySample)
{
    m_table.addSection(QStringLiteral("7. %1, client to server, each to a durable file; median of %2 runs, the "
                                      "variants taking turns")
                           .arg(title)
                           .arg(m_options.runs));
    QList<Variant> variants{Variant::Lane, Variant::Legacy, Variant::Plain};
    if (m_ssh)
        variants << Variant::Scp << Variant::Rsync;
    const QStringList legacyFiles = workload.sample(legacySample);
    // A sample smaller than the whole means legacy times are scaled up later.
    const bool sampled = legacyFiles.size() < workload.files.size();
    QHash<Variant, Figures> figures;
    const QString target = m_options.folder + QStringLiteral("/target");
    // If a stop is raised, rounds end early, and the incomplete variants are reported as
    // interrupted.
    for (int run = 0; run < m_options.runs && !StopFlag::raised(); ++run) {
        // Each run starts with another variant, so none always goes first.
        QList<Variant> order = variants;
        // With five variants, round 1 runs Legacy, Plain, Scp, Rsync, Lane; round 5 starts again
        // with Lane.
        std::rotate(order.begin(), order.begin() + run % order.size(), order.end());
        for (const Variant variant : std::as_const(order)) {
            Figures &f = figures[variant];
            // After a variant fails once, it sits out the remaining rounds.
            if (!f.failure.isEmpty() || StopFlag::raised())
                continue;
            // An empty target each time keeps leftovers from one variant out of the next one's
            // verification.
            QDir(target).removeRecursively();
            QDir().mkpath(target);
            ::sync(); // nothing of an earlier copy is still to be written back
            m_options.progress(QStringLiteral("7. %1: run %2 of %3, %4").arg(title).arg(run + 1).arg(m_options.runs).arg(name(variant)));
            const Outcome outcome = runVariant(variant, workload, legacyFiles, target);
            QString why = outcome.failure;
            // The legacy wire copied only the sample, so only the sample is checked.
            const QStringList copied = variant == Variant::Legacy ? legacyFiles : workload.files;
            // Verification runs only when the run itself reported no failure; it writes its reason
            // into why.
            if (why.isEmpty())
                verify(workload, copied, variant == Variant::Legacy, target, &why);
            QDir(target).removeRecursively();
            if (!why.isEmpty()) {
                f.failure = why;
                continue;
            }
            // Times and CPU are kept per round for medians. Peak memory is the largest seen, and
            // bytes and files come from the latest round.
            f.seconds.append(outcome.seconds);
            // Only outcomes that measured the time from the files being offered supply it. The
            // extra row appears only if every round did.
            if (outcome.offeredSeconds >= 0)
                f.offeredSeconds.append(outcome.offeredSeconds);
            f.clientCpu.append(outcome.clientCpu);
            f.serverCpu.append(outcome.serverCpu);
            f.clientPeakKiB = std::max(f.clientPeakKiB, outcome.clientPeakKiB);
            f.serverPeakKiB = std::max(f.serverPeakKiB, outcome.serverPeakKiB);
            f.bytes = outcome.bytes;
            f.files = outcome.files;
            m_options.progress(QStringLiteral("7. %1: %2 s, CPU %3 s + %4 s")
                                   .arg(name(variant))
                                   .arg(outcome.seconds, 0, 'f', 3)
                                   .arg(outcome.clientCpu, 0, 'f', 3)
                                   .arg(outcome.serverCpu, 0, 'f', 3));
        }
    }

    // Per variant: time and speed, CPU per side, CPU per MiB; the legacy
    // wire on a sample scaled to the whole by the number of files.
    struct Summary {
        bool ok = false;
        double seconds = 0;
        double cpuPerMiB = 0; // both sides, seconds per MiB copied
    };
    QHash<Variant, Summary> summary;
    for (const Variant variant : std::as_const(variants)) {
        const Figures &f = figures.value(variant);
        // A variant with a failure, or with fewer rounds than requested, gets a FAILED row. Only a
        // real failure sets m_failed; an interruption does not.
        if (!f.failure.isEmpty() || f.seconds.size() != m_options.runs) {
            m_failed = m_failed || !f.failure.isEmpty();
            m_table.addRow(name(variant), QStringLiteral("not measured: ") + (f.failure.isEmpty() ? QStringLiteral("interrupted") : f.failure),
                           QString(), QStringLiteral("FAILED"));
            continue;
        }
        // If the legacy wire copied 10 of 1000 files, its median time is multiplied by 100. CPU
        // per MiB stays that of the sample, because it is divided by the sample's bytes.
        const double scale = variant == Variant::Legacy && sampled ? double(workload.files.size()) / double(f.files) : 1.0;
        Summary s;
        s.ok = true;
        s.seconds = BenchFigures::median(f.seconds) * scale;
        const double client = BenchFigures::median(f.clientCpu);
        const double server = BenchFigures::median(f.serverCpu);
        // Client 0.5 s plus server 0.3 s over 256 MiB gives 0.003125 s/MiB, shown as 3.13 ms/MiB.
        // Zero bytes gives 0 instead of a division by zero.
        s.cpuPerMiB = f.bytes > 0 ? (client + server) / (double(f.bytes) / double(MiB)) : 0.0;
        summary.insert(variant, s);
        const QString label = variant == Variant::Legacy && sampled
                                  ? name(variant) + QStringLiteral(" (%1 files, scaled to all)").arg(f.files)
                                  : name(variant);
        // The speed divides the whole workload's bytes by the scaled time, so a sampled legacy row
        // is comparable to the rest.
        m_table.addRow(label, QStringLiteral("%1 s, %2 MiB/s").arg(s.seconds, 0, 'f', 3)
                                  .arg(double(workload.bytes) / double(MiB) / s.seconds, 0, 'f', 0));
        if (f.offeredSeconds.size() == f.seconds.size()) {
            const double offered = BenchFigures::median(f.offeredSeconds);
            m_table.addRow(QStringLiteral("  from the files offered (connection and lane up)"),
                           QStringLiteral("%1 s, %2 MiB/s").arg(offered, 0, 'f', 3)
                               .arg(double(workload.bytes) / double(MiB) / offered, 0, 'f', 0));
        }
        m_table.addRow(QStringLiteral("  CPU client + server, per MiB"),
                       QStringLiteral("%1 s + %2 s, %3 ms/MiB").arg(client, 0, 'f', 3).arg(server, 0, 'f', 3)
                           .arg(s.cpuPerMiB * 1000.0, 0, 'f', 2));
        // The row is written only when both peaks are non-zero; variants that do not fill the
        // peaks leave them at 0.
        if (f.clientPeakKiB > 0 && f.serverPeakKiB > 0)
            m_table.addRow(QStringLiteral("  peak resident memory client + server"),
                           QStringLiteral("%1 MiB + %2 MiB").arg(double(f.clientPeakKiB) / 1024.0, 0, 'f', 1)
                               .arg(double(f.serverPeakKiB) / 1024.0, 0, 'f', 1));
    }
    if (!m_ssh)
        m_table.addRow(QStringLiteral("scp and rsync over ssh"), QStringLiteral("skipped: ") + m_sshSkipped);

    // A variant missing from summary comes back with ok false, so its targets are skipped.
    const Summary lane = summary.value(Variant::Lane);
    const Summary plain = summary.value(Variant::Plain);
    const Summary legacy = summary.value(Variant::Legacy);
    const Summary rsync = summary.value(Variant::Rsync);
    if (lane.ok && plain.ok) {
        // Both copy the same bytes, so the ratio of times equals lane speed over plain speed.
        // Plain 10 s and lane 11 s give 0.909, which meets 0.9.
        const double ratio = plain.seconds / lane.seconds;
        // Each workload has its own target: one file is judged on speed, the title "(b)" on time,
        // and the source tree is shown only for reference.
        if (workload.files.size() == 1)
            m_table.addRow(QStringLiteral("target: lane speed / plain synced copy's"), QString::number(ratio, 'f', 3),
                           QStringLiteral(">= %1").arg(OneFileTarget, 0, 'f', 1), verdict(ratio >= OneFileTarget));
        else if (title.startsWith(QLatin1String("(b)")))
            m_table.addRow(QStringLiteral("target: lane time / plain synced copy's"),
                           QString::number(lane.seconds / plain.seconds, 'f', 2),
                           QStringLiteral("<= %1").arg(ManyFilesTimeTarget, 0, 'f', 0),
                           verdict(lane.seconds <= ManyFilesTimeTarget * plain.seconds));
        else
            m_table.addRow(QStringLiteral("for reference: lane time / plain synced copy's"),
                           QString::number(lane.seconds / plain.seconds, 'f', 2));
    }
    // rsync is compared only on workloads with more than one file.
    if (lane.ok && rsync.ok && workload.files.size() > 1)
        m_table.addRow(QStringLiteral("target: lane time / rsync's"), QString::number(lane.seconds / rsync.seconds, 'f', 2),
                       QStringLiteral("< 1"), verdict(lane.seconds < rsync.seconds));
    // Requires a non-zero legacy figure, which also keeps the ratio from dividing by zero.
    if (lane.ok && legacy.ok && legacy.cpuPerMiB > 0)
        m_table.addRow(QStringLiteral("target: lane CPU per byte / legacy --fast's"),
                       QString::number(lane.cpuPerMiB / legacy.cpuPerMiB, 'f', 2),
                       QStringLiteral("<= %1").arg(CpuTarget, 0, 'f', 1), verdict(lane.cpuPerMiB <= CpuTarget * legacy.cpuPerMiB));
    m_table.addNote(QStringLiteral("lane: %1")
                        .arg(m_programsHaveLane ? QStringLiteral("the headless programs")
                                                : QStringLiteral("two sessions in the benchmark's side processes, joined "
                                                                 "by the lane units over TLS (the programs do not carry "
                                                                 "the lane yet)")));
    // The 1.3 s pause is the note's own figure; this code neither measures nor applies it.
    if (sampled)
        m_table.addNote(QStringLiteral("legacy --fast pauses 1.3 s per file; it copied %1 files spread over the list "
                                       "and its time is scaled by the file count (CPU per byte: of the sample)")
                            .arg(legacyFiles.size()));
}

CopyComparison::Outcome CopyComparison::runVariant(Variant variant, const CopyWorkload &workload,
                                                   const QStringList &legacyFiles, const QString &target)
{
    switch (variant) {
    case Variant::Lane:
        // When the programs carry the lane, they get the top entry whole. Otherwise the
        // benchmark's side processes play both ends.
        if (m_programsHaveLane)
            return runPrograms(workload, {workload.top}, true, target);
        return runLaneInProcess(workload, target);
    case Variant::Legacy:
        return runPrograms(workload, legacyFiles, false, target);
    case Variant::Plain: {
        // PlainCopy reports CPU for its sender and receiver; these stand in for the client and
        // server sides.
        const PlainCopyResult r = PlainCopy::copyFiles(workload.parent, workload.files, target);
        Outcome o;
        o.failure = r.error;
        o.seconds = double(r.micros) / 1e6;
        o.clientCpu = cpuSeconds(r.senderCpuMicros);
        o.serverCpu = cpuSeconds(r.receiverCpuMicros);
        o.bytes = r.bytes;
        o.files = int(workload.files.size());
        return o;
    }
    case Variant::Scp:
    case Variant::Rsync:
        return runSsh(variant, workload, target);
    }
    return {};
}

// The server side starts first, and the client side only once both of its ports are known. The
// client side saves into its own folder and expects no files. The time runs from just before the
// client side starts to the latest receive time the server side reports.
CopyComparison::Outcome CopyComparison::runLaneInProcess(const CopyWorkload &workload, const QString &target)
{
    Outcome o;
    const QString lanes = m_options.folder + QStringLiteral("/lane");
    const QString list = m_options.folder + QStringLiteral("/lane-sends.txt");
    const QString clientSaves = m_options.folder + QStringLiteral("/lane-client-received");
    QDir().mkpath(clientSaves);
    BenchFigures::writeList(list, {workload.pathOf(workload.top)});
    const QString timeout = QString::number(VariantTimeoutMs / 1000);
    SideProcess server(QStringLiteral("lane server side"),
                       {QStringLiteral("--side"), QStringLiteral("server"), QStringLiteral("--dir"), target,
                        QStringLiteral("--expect"), QString::number(workload.files.size()), QStringLiteral("--lane"),
                        lanes + QStringLiteral("/server"), QStringLiteral("--timeout"), timeout});
    if (!server.start()) {
        o.failure = QStringLiteral("cannot start the lane server side");
        return o;
    }
    // Waits up to 10 s for the lane port, then up to 10 s more for the connection port.
    const quint16 lanePort = server.waitForPort(10000, "lane-port");
    const quint16 port = server.waitForPort(10000);
    if (port == 0 || lanePort == 0) {
        server.kill();
        o.failure = QStringLiteral("the lane server side did not listen: ") + server.report().failure;
        return o;
    }
    const qint64 start = MonotonicClock::micros();
    SideProcess client(QStringLiteral("lane client side"),
                       {QStringLiteral("--side"), QStringLiteral("client"), QStringLiteral("--port"),
                        QString::number(port), QStringLiteral("--lane-port"), QString::number(lanePort),
                        QStringLiteral("--lane"), lanes + QStringLiteral("/client"), QStringLiteral("--dir"), clientSaves,
                        QStringLiteral("--send-list"), list, QStringLiteral("--expect"), QStringLiteral("0"),
                        QStringLiteral("--timeout"), timeout});
    if (!client.start()) {
        o.failure = QStringLiteral("cannot start the lane client side");
        return o;
    }
    const qint64 deadline = start + qint64(VariantTimeoutMs) * 1000;
    // Loops until both sides end, the deadline passes, or a stop is raised.
    while ((server.running() || client.running()) && MonotonicClock::micros() < deadline && !StopFlag::raised()) {
        server.waitAWhile(20);
        client.waitAWhile(20);
    }
    // Ends any side the deadline or a stop left running before the reports are read.
    server.kill();
    client.kill();
    const SideReport s = server.report();
    const SideReport c = client.report();
    // If both reports are incomplete, the server side's reason is given.
    if (!s.complete || !c.complete) {
        o.failure = !s.complete ? s.failure : c.failure;
        return o;
    }
    if (s.received.size() != workload.files.size()) {
        o.failure = QStringLiteral("%1 of %2 files written").arg(s.received.size()).arg(workload.files.size());
        return o;
    }
    qint64 last = 0;
    for (const SideReport::Received &r : s.received)
        last = qMax(last, r.at);
    o.seconds = double(last - start) / 1e6;
    // Set only when the client side reported the moment it queued the files.
    if (c.queueStart > 0)
        o.offeredSeconds = double(last - c.queueStart) / 1e6;
    o.clientCpu = cpuSeconds(c.cpuMicros);
    o.serverCpu = cpuSeconds(s.cpuMicros);
    o.bytes = workload.bytes;
    o.files = int(workload.files.size());
    return o;
}

// All runs share one home, so settings, identity and trust records kept there carry over from run
// to run. The runtime folder is owner-only, as the XDG runtime directory must be. The C.UTF-8
// locale keeps the "listening on port " and "received " lines matchable.
QStringList CopyComparison::programEnvironment() const
{
    // The programs keep their settings, identity and trust records in a
    // home of the benchmark's, and print English lines.
    const QString home = m_options.folder + QStringLiteral("/home");
    QDir().mkpath(home + QStringLiteral("/.config"));
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return {QStringLiteral("HOME=") + home,
            QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/.config"),
            QStringLiteral("XDG_RUNTIME_DIR=") + home + QStringLiteral("/runtime"),
            QStringLiteral("LANG=C.UTF-8"),
            QStringLiteral("LC_ALL=C.UTF-8"),
            QStringLiteral("QT_QPA_PLATFORM=offscreen")};
}

// The headless programs: the server listening on a free port, the client
// started with the entries (relative to the workload's parent); done when
// the server has reported every file received (it reports a file once it
// is synced and in place).
CopyComparison::Outcome CopyComparison::runPrograms(const CopyWorkload &workload, const QStringList &entries,
                                                    bool lane, const QString &target)
{
    // Over the lane, entries is just the top entry and every workload file is expected. Over the
    // legacy wire, entries are the sample files themselves.
    Outcome o;
    QStringList paths;
    for (const QString &entry : entries)
        paths.append(workload.pathOf(entry));
    // Over the lane the top entry goes whole; the legacy wire gets files.
    const QStringList files = lane ? workload.files : entries;
    const int expect = int(files.size());
    QStringList common{QStringLiteral("--headless")};
    // --no-lane is passed only to programs that accept it, and only for the legacy wire.
    if (m_programsHaveLane && !lane)
        common << QStringLiteral("--no-lane");
    if (!lane)
        common << QStringLiteral("--fast");
    ChildRun server;
    ChildRun client;
    const QStringList env = programEnvironment();
    // Port 0 lets the server choose a free port, which is read back from its "listening on port N"
    // line.
    if (!server.start(m_options.serverProgram,
                      common + QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--no-announce"),
                                           QStringLiteral("--save-dir"), target},
                      env)) {
        o.failure = QStringLiteral("cannot start ") + m_options.serverProgram;
        return o;
    }
    const QString listening = QStringLiteral("listening on port ");
    // Stops waiting early if the server exits before it listens.
    ChildRun::waitUntil({&server}, 10000, [&] { return !server.running() || server.findLine(listening) >= 0; });
    const int at = server.findLine(listening);
    if (at < 0) {
        o.failure = QStringLiteral("the server did not listen: ") + server.tail();
        return o;
    }
    // The text after the prefix, trimmed, is passed to the client as its --port.
    const QString port = server.lines().at(at).text.mid(listening.size()).trimmed();
    const QString clientSaves = m_options.folder + QStringLiteral("/client-received");
    QDir().mkpath(clientSaves);
    if (!client.start(m_options.clientProgram,
                      common + QStringList{QStringLiteral("--connect"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                           port, QStringLiteral("--save-dir"), clientSaves}
                          + paths,
                      env)) {
        o.failure = QStringLiteral("cannot start ") + m_options.clientProgram;
        return o;
    }
    // Counts every server line that starts with "received "; the server prints one per file it has
    // synced and put in place.
    const auto receivedLines = [&] {
        int n = 0;
        for (int i = server.findLine(QStringLiteral("received ")); i >= 0; i = server.findLine(QStringLiteral("received "), i + 1))
            ++n;
        return n;
    };
    // Ends at the expected count, when the server exits, when a stop is raised, or after fifteen
    // minutes.
    const bool all = ChildRun::waitUntil({&server, &client}, VariantTimeoutMs, [&] {
        return receivedLines() >= expect || !server.running() || StopFlag::raised();
    });
    const int received = receivedLines();
    if (!all || received < expect) {
        o.failure = QStringLiteral("%1 of %2 files received; server: %3; client: %4")
                        .arg(received).arg(expect).arg(server.tail(), client.tail());
        return o;
    }
    // The time runs from client start to the last "received " line, as stamped when the benchmark
    // read it.
    qint64 last = 0;
    for (const ChildRun::Line &line : server.lines()) {
        if (line.text.startsWith(QLatin1String("received ")))
            last = qMax(last, line.at);
    }
    o.seconds = double(last - client.startedAt()) / 1e6;
    // CPU and peak memory are known only after a reap. So the client is given 30 s to end on its
    // own, then the server gets SIGTERM and another 30 s.
    ChildRun::waitUntil({&server, &client}, 30000, [&] { return !client.running(); });
    server.signal(SIGTERM);
    ChildRun::waitUntil({&server, &client}, 30000, [&] { return !server.running(); });
    if (client.running() || server.running()) {
        o.failure = QStringLiteral("the programs did not end");
        return o;
    }
    o.clientCpu = cpuSeconds(client.cpuMicros());
    o.serverCpu = cpuSeconds(server.cpuMicros());
    o.clientPeakKiB = client.peakKiB();
    o.serverPeakKiB = server.peakKiB();
    o.files = expect;
    // Bytes are summed over the source files actually copied, so a legacy sample counts only its
    // own bytes.
    for (const QString &file : files)
        o.bytes += QFileInfo(workload.pathOf(file)).size();
    return o;
}

// scp or rsync to an sshd that serves this one connection; afterwards every
// file and folder written is synced, on the serving side's account.
CopyComparison::Outcome CopyComparison::runSsh(Variant variant, const CopyWorkload &workload, const QString &target)
{
    Outcome o;
    ChildRun sshd;
    QString why;
    // The rig starts an sshd that serves a single connection and exits after it; its CPU is known
    // only once that happens.
    if (!m_ssh->startServer(sshd, &why)) {
        o.failure = why;
        return o;
    }
    const QString source = workload.pathOf(workload.top);
    ChildRun tool;
    // The source has no trailing slash and the target does, so both scp -r and rsync -a create the
    // top entry inside target.
    const bool started = variant == Variant::Scp
        ? tool.start(SshRig::scpProgram(), m_ssh->scpOptions() + QStringList{QStringLiteral("-q"), QStringLiteral("-r"), source,
                                                                              m_ssh->target(target + QLatin1Char('/'))})
        : tool.start(SshRig::rsyncProgram(), {QStringLiteral("-a"), QStringLiteral("-e"), m_ssh->sshCommand(), source,
                                              m_ssh->target(target + QLatin1Char('/'))});
    if (!started) {
        o.failure = QStringLiteral("cannot start ") + name(variant);
        return o;
    }
    ChildRun::waitUntil({&tool, &sshd}, VariantTimeoutMs, [&] { return !tool.running() || StopFlag::raised(); });
    // A tool still running after a stop or timeout, or one that exits with non-zero status, counts
    // as a failure.
    if (tool.running() || tool.exitCode() != 0) {
        o.failure = name(variant) + QStringLiteral(" failed: ") + tool.tail();
        return o;
    }
    // This process syncs what the tool wrote so that the copy is as durable as the others. The
    // sync's time falls within the measured seconds, and its thread CPU is charged to the server
    // side.
    const qint64 syncCpu = MonotonicClock::threadCpuMicros();
    if (!syncTree(target)) {
        o.failure = QStringLiteral("cannot sync what ") + name(variant) + QStringLiteral(" wrote");
        return o;
    }
    const qint64 end = MonotonicClock::micros();
    const qint64 syncCpuUsed = MonotonicClock::threadCpuMicros() - syncCpu;
    o.seconds = double(end - tool.startedAt()) / 1e6;
    // The server ends with its connection.
    ChildRun::waitUntil({&sshd}, 30000, [&] { return !sshd.running(); });
    if (sshd.running()) {
        o.failure = QStringLiteral("sshd did not end after its connection");
        return o;
    }
    o.clientCpu = cpuSeconds(tool.cpuMicros());
    o.serverCpu = cpuSeconds(sshd.cpuMicros() + syncCpuUsed);
    o.bytes = workload.bytes;
    o.files = int(workload.files.size());
    return o;
}

// The legacy wire saves by file name alone, so with flat set, "src/a/b.c" is looked for at
// target/b.c. firstDifference returns -1 for identical files, -2 when a file cannot be read, and
// otherwise the first differing offset.
bool CopyComparison::verify(const CopyWorkload &workload, const QStringList &files, bool flat, const QString &target,
                            QString *why) const
{
    for (const QString &file : files) {
        const QString received = target + QLatin1Char('/') + (flat ? file.section(QLatin1Char('/'), -1) : file);
        const qint64 difference = PatternFile::firstDifference(workload.pathOf(file), received);
        if (difference != -1) {
            *why = difference == -2 ? QStringLiteral("cannot read the copy of ") + file
                                    : QStringLiteral("the copy of %1 differs from offset %2").arg(file).arg(difference);
            return false;
        }
    }
    return true;
}

} // namespace zelvo::bench
