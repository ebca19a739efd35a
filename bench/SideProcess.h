#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace zelvo::bench {

// What a side process printed, read back (see BenchSide for the lines).
struct SideReport {
    struct Received {
        qint64 at = 0;       // the file had been written
        qint64 lastData = 0; // its last content had been handled
        QString path;
    };
    bool complete = false; // exited normally with code 0 after printing "done"
    QString failure;       // why not, when not complete
    qint64 queueStart = -1;
    qint64 queueDone = -1;
    QList<qint64> nameTimes;
    QList<qint64> firstDataTimes;
    QList<qint64> endTimes;
    QList<Received> received;
    QStringList problems;
    qint64 peakKiB = -1;
    qint64 maxGapMicros = -1;
    qint64 cpuMicros = -1; // the process's CPU time, all threads
};

// The benchmark's view of one side process: the benchmark program started
// again with a side role.  Everything it prints is collected; the report
// is read once it has finished.
class SideProcess {
public:
    SideProcess(QString label, QStringList arguments);
    ~SideProcess(); // kills the process if it still runs

    bool start();
    // Server side: waits for its "port" line (or the line of another
    // port, e.g. "lane-port"); 0 when none came in time.
    quint16 waitForPort(int timeoutMs, const QByteArray &key = "port");
    bool running() const;
    // Waits at most ms for the process to end, collecting its output.
    void waitAWhile(int ms);
    // Ends the process's standard input (an idle control stops on it).
    void closeInput();
    void kill();

    SideReport report() const;

private:
    void collect();

    QString m_label;
    QStringList m_arguments;
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

} // namespace zelvo::bench
