#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace zelvo::bench {

class ResultTable;
class SshRig;
struct CopyWorkload;

// Measurement 7: our programs against what users would pick instead, on
// the same files, in one run, the variants taking turns:
//   lane      the encrypted lane between two of our programs
//   legacy    the legacy wire at fast pace (the headless programs)
//   plain     a plain synced copy over TCP (PlainCopy::copyFiles)
//   scp, rsync  over ssh to an sshd of the benchmark's own
// Every copy ends durable: the programs sync each file before it takes its
// name, the plain copy syncs each file and folder, and after scp and rsync
// every file and folder they wrote is synced and that time counted.  The
// time runs from the start of the copying process (the serving side, a
// server or sshd, already listening) to the last file durable; CPU is that
// of each side's processes (wait4) or threads.
class CopyComparison {
public:
    struct Options {
        bool quick = false;
        int runs = 3;
        QString folder; // scratch space, emptied as it goes
        QString serverProgram;
        QString clientProgram;
        std::function<void(const QString &)> progress;
    };

    CopyComparison(Options options, ResultTable &table);
    ~CopyComparison();
    // False when a variant that should have worked could not be measured.
    bool run();

private:
    enum class Variant { Lane, Legacy, Plain, Scp, Rsync };
    struct Outcome {
        QString failure;
        double seconds = 0;
        // From the files offered (the connection and lane up) to the last
        // durable; -1: not known.
        double offeredSeconds = -1;
        double clientCpu = 0; // seconds
        double serverCpu = 0;
        // Peak resident memory of each side's process; 0: not measured.
        qint64 clientPeakKiB = 0;
        qint64 serverPeakKiB = 0;
        qint64 bytes = 0;
        int files = 0;
    };
    struct Figures {
        QList<double> seconds;
        QList<double> offeredSeconds;
        QList<double> clientCpu;
        QList<double> serverCpu;
        qint64 clientPeakKiB = 0; // the largest of the runs
        qint64 serverPeakKiB = 0;
        qint64 bytes = 0;
        int files = 0;
        QString failure;
    };

    void measure(const QString &title, const CopyWorkload &workload, int legacySample);
    Outcome runVariant(Variant variant, const CopyWorkload &workload, const QStringList &legacyFiles,
                       const QString &target);
    Outcome runLaneInProcess(const CopyWorkload &workload, const QString &target);
    Outcome runPrograms(const CopyWorkload &workload, const QStringList &entries, bool lane, const QString &target);
    Outcome runSsh(Variant variant, const CopyWorkload &workload, const QString &target);
    bool verify(const CopyWorkload &workload, const QStringList &files, bool flat, const QString &target,
                QString *why) const;
    QStringList programEnvironment() const;

    static QString name(Variant variant);

    Options m_options;
    ResultTable &m_table;
    bool m_failed = false;
    QString m_sshSkipped; // why scp and rsync are not measured
    std::unique_ptr<SshRig> m_ssh;
    bool m_programsHaveLane = false;
};

} // namespace zelvo::bench
