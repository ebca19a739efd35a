// transfer-bench: figures for the transfer engine's speed, memory and
// responsiveness over 127.0.0.1.  Started with --side it is one side of a
// measurement (a server or client process started by the benchmark itself).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <csignal>
#include <sys/prctl.h>

#include "BenchRunner.h"
#include "BenchSide.h"
#include "IdleSide.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The name is set before the parser runs, so help and error text use it.
    QCoreApplication::setApplicationName(QStringLiteral("transfer-bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Measures the transfer engine over 127.0.0.1 with real sockets and prints a table:\n"
        "  1  default-pace fidelity: a 10 MiB file against the schedule of ticks and pauses\n"
        "  2  fast-pace throughput: a 2 GiB file against a plain TCP copy of it\n"
        "  3  memory and responsiveness: peak resident memory and longest event loop hold-up\n"
        "     of each side while 4 GiB + 1 byte moves and is put in place\n"
        "  4  responsiveness: longest event loop hold-up, both directions at once\n"
        "  5  many small files: 200 files of 1 KiB (takes about 6 minutes)\n"
        "  6  drop to durable file: 1 GiB from offer to synced file, against a plain copy with fsync\n"
        "  7  against other copy tools: the lane, legacy --fast, a plain synced copy, scp and rsync\n"
        "     over ssh (as root, in a private network namespace) on 1 GiB, 1,000 files of 4 KiB and\n"
        "     a source tree, each to durable files, with CPU seconds per side (about 10 minutes)\n"
        "Files live in a temporary folder under $TMPDIR that is removed at the end."));
    parser.addHelpOption();
    // Values are checked against 1 to 7 once parsing is done.
    const QCommandLineOption onlyOption(QStringLiteral("only"),
                                        QStringLiteral("run only these measurements, e.g. 1,3"),
                                        QStringLiteral("N[,N]"));
    const QCommandLineOption quickOption(QStringLiteral("quick"),
                                         QStringLiteral("small sizes and few files, for a smoke run"));
    // When given, this option replaces both compiled-in program paths. Measurement 7 runs these
    // programs.
    const QCommandLineOption programsOption(QStringLiteral("programs"),
                                            QStringLiteral("folder holding transfer-server and transfer-client for 7 "
                                                           "(default: the ones built with the benchmark)"),
                                            QStringLiteral("folder"));
    parser.addOption(onlyOption);
    parser.addOption(quickOption);
    parser.addOption(programsOption);

    // The side role, used when the benchmark starts itself.
    QCommandLineOption sideOption(QStringLiteral("side"), QStringLiteral("internal: run one side"),
                                  QStringLiteral("server|client"));
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("internal"), QStringLiteral("port"));
    QCommandLineOption dirOption(QStringLiteral("dir"), QStringLiteral("internal"), QStringLiteral("folder"));
    QCommandLineOption sendListOption(QStringLiteral("send-list"), QStringLiteral("internal"), QStringLiteral("file"));
    QCommandLineOption expectOption(QStringLiteral("expect"), QStringLiteral("internal"), QStringLiteral("n"));
    QCommandLineOption fastOption(QStringLiteral("fast"), QStringLiteral("internal"));
    QCommandLineOption timeoutOption(QStringLiteral("timeout"), QStringLiteral("internal"), QStringLiteral("s"));
    QCommandLineOption idleOption(QStringLiteral("idle"), QStringLiteral("internal: run an idle control"));
    QCommandLineOption laneOption(QStringLiteral("lane"), QStringLiteral("internal"), QStringLiteral("folder"));
    QCommandLineOption lanePortOption(QStringLiteral("lane-port"), QStringLiteral("internal"), QStringLiteral("port"));
    // Hidden options stay accepted by the parser but are left out of --help. A side process
    // started by the benchmark would fail parsing if any option it receives were not registered
    // here.
    for (QCommandLineOption *option : {&sideOption, &portOption, &dirOption, &sendListOption, &expectOption,
                                       &fastOption, &timeoutOption, &idleOption, &laneOption,
                                       &lanePortOption}) {
        option->setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(*option);
    }
    parser.process(app);

    // --idle is checked before --side, so a command line that sets both runs the idle control.
    // PR_SET_PDEATHSIG sends this process SIGTERM when its parent exits.
    if (parser.isSet(idleOption)) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        zelvo::bench::IdleSide idle;
        return idle.exec();
    }
    if (parser.isSet(sideOption)) {
        // A side ends with the benchmark that started it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        zelvo::bench::SideOptions options;
        // Any value other than "server", a misspelling included, makes this side a client.
        options.server = parser.value(sideOption) == QLatin1String("server");
        // A missing or unparsable port reads as 0. The cast keeps only the low 16 bits, so 70000
        // becomes 4464.
        options.port = quint16(parser.value(portOption).toUInt());
        options.saveDirectory = parser.value(dirOption);
        options.sendList = parser.value(sendListOption);
        // Without --expect this is 0.
        options.expectFiles = parser.value(expectOption).toInt();
        options.fastPace = parser.isSet(fastOption);
        // Passing --lane both turns the lane on and supplies its folder.
        options.lane = parser.isSet(laneOption);
        options.laneFolder = parser.value(laneOption);
        options.lanePort = quint16(parser.value(lanePortOption).toUInt());
        // Without --timeout, the default timeout in SideOptions stays in place.
        if (parser.isSet(timeoutOption))
            options.timeoutSeconds = parser.value(timeoutOption).toInt();
        zelvo::bench::BenchSide side(options);
        return side.exec();
    }

    zelvo::bench::BenchOptions options;
    options.quick = parser.isSet(quickOption);
    if (parser.isSet(onlyOption)) {
        // Empty items are skipped and spaces are trimmed, so "1,,3" and "1, 3" both give 1 and 3.
        // Duplicates stay: "1,1" adds 1 twice.
        for (const QString &item : parser.value(onlyOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int n = item.trimmed().toInt(&ok);
            // An item such as "8", "0" or "x" exits with status 2 before any measurement runs.
            if (!ok || n < 1 || n > 7) {
                std::fprintf(stderr, "transfer-bench: --only takes numbers from 1 to 7, e.g. --only 1,3\n");
                return 2;
            }
            options.only.append(n);
        }
    }
    // This check runs after --only is parsed, so a bad --only value is reported first.
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "transfer-bench: unexpected argument; see --help\n");
        return 2;
    }
#ifdef ZELVO_BENCH_SERVER
    // Both built-in paths come from this one block, so it needs ZELVO_BENCH_CLIENT as well.
    // Without the block, the paths stay empty unless --programs is given.
    options.serverProgram = QStringLiteral(ZELVO_BENCH_SERVER);
    options.clientProgram = QStringLiteral(ZELVO_BENCH_CLIENT);
#endif
    if (parser.isSet(programsOption)) {
        // The folder and name are joined with a plain "/". For example, /opt/bin gives
        // /opt/bin/transfer-server.
        options.serverProgram = parser.value(programsOption) + QStringLiteral("/transfer-server");
        options.clientProgram = parser.value(programsOption) + QStringLiteral("/transfer-client");
    }
    zelvo::bench::BenchRunner runner(options);
    // The runner's result becomes the process's exit status.
    return runner.run();
}
