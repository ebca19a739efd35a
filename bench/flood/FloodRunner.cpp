/*
 * Runs each flood shape in its own child of this program, started with --probe and the shape's
 * index. It reads back the child's result and report lines and prints one aligned row per shape. A
 * probe that times out, crashes, exits nonzero or prints no five-field result counts as a failure,
 * and any failure makes the run return 1.
 */
#include "FloodRunner.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <cstdio>

#include "FloodShapes.h"

namespace zelvo::bench {

int FloodRunner::run()
{
    // A probe that never returns is itself the finding: it is stopped and
    // its row says so.
    constexpr int ProbeLimitMs = 300000;
    std::printf("%-22s %10s %10s %14s %8s %12s\n", "shape", "bytes", "time ms", "peak +KiB", "lines",
                "problems");
    std::fflush(stdout);
    int failures = 0;
    const QList<FloodShapes::Shape> &shapes = FloodShapes::all();
    for (int i = 0; i < shapes.size(); ++i) {
        const QByteArray name = shapes.at(i).name.toUtf8();
        QProcess probe;
        // The probe's error output goes straight to this terminal; only its standard output is
        // read.
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe"), QString::number(i)});
        if (!probe.waitForFinished(ProbeLimitMs) || probe.exitStatus() != QProcess::NormalExit
            || probe.exitCode() != 0) {
            // A timeout, a crash and a nonzero exit all end here and are printed as not finishing.
            probe.kill();
            probe.waitForFinished();
            std::printf("%-22s  did not finish within %d s\n", name.constData(), ProbeLimitMs / 1000);
            ++failures;
            continue;
        }
        const QList<QByteArray> lines = probe.readAllStandardOutput().split('\n');
        QList<QByteArray> result;
        QList<QByteArray> reports;
        for (const QByteArray &line : lines) {
            if (line.startsWith("result "))
                result = line.mid(7).split(' ');
            else if (line.startsWith("report "))
                reports.append(line.mid(7));
        }
        if (result.size() != 5) {
            std::printf("%-22s  gave no result\n", name.constData());
            ++failures;
            continue;
        }
        // The probe reports microseconds, and dividing by 1000 prints milliseconds, so 2500
        // becomes 2.50.
        std::printf("%-22s %10s %10.2f %14s %8s %12s\n", name.constData(), result.at(0).constData(),
                    result.at(1).toDouble() / 1000.0, result.at(2).constData(), result.at(3).constData(),
                    result.at(4).constData());
        if (m_showReports) {
            // Each report is cut to 160 bytes.
            for (const QByteArray &report : std::as_const(reports))
                std::printf("    %s\n", report.left(160).constData());
        }
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}

} // namespace zelvo::bench
