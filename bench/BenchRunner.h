#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "ResultTable.h"
#include "SideProcess.h"

class QTemporaryDir;

namespace zelvo::bench {

struct BenchOptions {
    QList<int> only;    // measurements to run (1-7); empty: all
    bool quick = false; // small sizes for a smoke run
    // The headless programs the comparison (7) runs.
    QString serverProgram;
    QString clientProgram;
};

// Runs the measurements, each with a server side and a client side process
// joined over 127.0.0.1, and prints the table.  Every file it makes lives in
// one temporary folder that is removed at the end; each measurement deletes
// its own files as soon as it is done with them.
class BenchRunner {
public:
    explicit BenchRunner(BenchOptions options);
    ~BenchRunner();

    // 0 when every chosen measurement could be made (whether or not its
    // target was met), 1 when one could not, 130 when interrupted.
    int run();

private:
    // One server process and one client process.
    struct PairSpec {
        QString label;
        bool fastPace = false;
        QString folder;           // the pair's working folder
        QStringList serverSends;  // files the server queues
        QStringList clientSends;  // files the client queues
        qint64 timeoutMs = 600000;
        bool lane = false; // the files go over a lane beside the connection
    };
    struct PairResult {
        SideReport server;
        SideReport client;
        QString failure; // empty when both sides completed
    };

    // control: when given, an idle process runs beside the pairs the whole
    // time, and its report comes back here (see IdleSide).
    QList<PairResult> runPairs(const QList<PairSpec> &specs, SideReport *control = nullptr);
    PairResult runPair(const PairSpec &spec);

    void measureFidelity();
    void measureThroughput();
    void measureMemory();
    // The lane's part of 3: the longest event-loop gap of each side while
    // the same file arrives over it.
    void measureLaneGaps(const QString &source, qint64 size);
    void measureResponsiveness();
    void measureSmallFiles();
    void measureDurableDrop();
    void measureComparison();

    bool wanted(int measurement) const;
    QString freshFolder(const QString &name) const;
    bool makePattern(const QString &path, qint64 size, quint64 seed);
    void fail(const QString &figure, const QString &why);
    void progress(const QString &text) const;
    // Compares a received file with its source; adds a failure row when
    // they differ.  True when identical.
    bool verify(const QString &figure, const QString &source, const QString &received);

    BenchOptions m_options;
    std::unique_ptr<QTemporaryDir> m_work;
    ResultTable m_table;
    bool m_failed = false;
    // Peaks of the throughput runs, shown beside the memory figures.
    qint64 m_throughputSenderKiB = -1;
    qint64 m_throughputReceiverKiB = -1;
    qint64 m_throughputSize = 0;
};

} // namespace zelvo::bench
