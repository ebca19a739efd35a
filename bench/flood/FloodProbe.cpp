/*
 * Feeds one flood shape to a fresh receiving session as a single arrival. It prints the byte
 * count, the time taken, the peak memory growth and the problems reported, in the format the
 * runner parses. Exit code 2 means there is no such shape, and 1 means no temporary folder could
 * be made.
 */
#include "FloodProbe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <utility>

#include "FloodLink.h"
#include "FloodShapes.h"
#include "ProcessMemory.h"
#include "QtClock.h"
#include "QtTickTimer.h"
#include "TransferSession.h"

namespace zelvo::bench {

namespace {

// A folded report "text (×N)" stands for N problems, any other for one.
qint64 stoodFor(const QString &line)
{
    static const QRegularExpression folded(QStringLiteral(" \\(×(\\d+)\\)$"));
    const QRegularExpressionMatch match = folded.match(line);
    // "bad header (×3)" counts as 3 problems, and a line without the suffix counts as 1.
    return match.hasMatch() ? match.captured(1).toLongLong() : 1;
}

} // namespace

int FloodProbe::run(int shapeIndex)
{
    const QList<FloodShapes::Shape> &shapes = FloodShapes::all();
    if (shapeIndex < 0 || shapeIndex >= shapes.size()) {
        std::fprintf(stderr, "transfer-flood-bench: no shape %d\n", shapeIndex);
        return 2;
    }
    QTemporaryDir save;
    if (!save.isValid()) {
        std::fprintf(stderr, "transfer-flood-bench: no temporary folder\n");
        return 1;
    }
    QtClock clock;
    QtTickTimer queueTimer;
    QtTickTimer chunkTimer;
    TransferSession session(clock, queueTimer, chunkTimer);
    session.setSaveDirectory(save.path());
    FloodLink link;
    session.addConnection(&link);
    QStringList problems;
    QObject::connect(&session, &TransferSession::problem, &session,
                     [&problems](const QString &text) { problems.append(text); });

    const QByteArray arrival = shapes.at(shapeIndex).make();
    // The peak is reset just before the arrival, so its growth covers only handling it. -1 is
    // printed when either reading is unavailable.
    ProcessMemory::resetPeak();
    const qint64 before = ProcessMemory::peakResidentKiB();
    QElapsedTimer timer;
    timer.start();
    session.handleArrival(&link, arrival);
    const qint64 micros = timer.nsecsElapsed() / 1000;
    const qint64 after = ProcessMemory::peakResidentKiB();

    // Anything the arrival handed on settles; only what it reported counts
    // (a file the flood left open is given up with the connection, later).
    session.waitForCommits(30000);
    // Runs pending events before the problems are taken, so anything they report is counted.
    QCoreApplication::processEvents();
    // The list is emptied before the connection is removed, so problems from giving up that
    // connection are not counted.
    const QStringList reported = std::exchange(problems, {});
    session.removeConnection(&link, QString());

    qint64 total = 0;
    for (const QString &line : reported)
        total += stoodFor(line);
    std::printf("result %lld %lld %lld %lld %lld\n", qlonglong(arrival.size()), qlonglong(micros),
                qlonglong(before >= 0 && after >= 0 ? after - before : -1), qlonglong(reported.size()),
                qlonglong(total));
    for (const QString &line : reported)
        std::printf("report %s\n", line.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}

} // namespace zelvo::bench
