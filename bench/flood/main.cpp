// transfer-flood-bench: what a hostile arrival costs the receiving side.
// For each flood shape a fresh process of this program feeds the arrival to
// a receiving transfer session and reports its time, peak memory growth and
// the problem lines it gave.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "FloodProbe.h"
#include "FloodRunner.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("transfer-flood-bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Feeds hostile arrivals of about 1 MiB to a receiving transfer session, each in a fresh\n"
        "process, and prints per shape: its bytes, the time to handle the arrival, the growth of\n"
        "peak resident memory while it was handled, the problem lines reported and how many\n"
        "problems they stand for (a folded line \"text (×N)\" stands for N)."));
    parser.addHelpOption();
    const QCommandLineOption reportsOption(QStringLiteral("reports"),
                                           QStringLiteral("also print the problem lines of each shape"));
    QCommandLineOption probeOption(QStringLiteral("probe"), QStringLiteral("internal: measure one shape"),
                                   QStringLiteral("n"));
    probeOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(reportsOption);
    parser.addOption(probeOption);
    parser.process(app);

    if (parser.isSet(probeOption)) {
        bool ok = false;
        const int shape = parser.value(probeOption).toInt(&ok);
        return ok ? zelvo::bench::FloodProbe::run(shape) : 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "transfer-flood-bench: unexpected argument; see --help\n");
        return 2;
    }
    return zelvo::bench::FloodRunner(parser.isSet(reportsOption)).run();
}
