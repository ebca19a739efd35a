#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <sys/types.h>

#include "MonotonicClock.h"

namespace zelvo::bench {

// A program the benchmark runs whose CPU time it needs: started with
// fork and exec (it ends with the benchmark), its standard output and error
// read through one pipe into lines stamped with the time they were read,
// and reaped with wait4, which gives the CPU seconds of the process and of
// every descendant it waited for (a daemon's session processes, a copy
// tool's ssh).
class ChildRun {
public:
    struct Line {
        qint64 at = 0; // MonotonicClock micros when it was read
        QString text;
    };

    ChildRun() = default;
    ~ChildRun(); // kills a child still running
    ChildRun(const ChildRun &) = delete;
    ChildRun &operator=(const ChildRun &) = delete;

    // environment: "NAME=value" items set on top of this process's own.
    bool start(const QString &program, const QStringList &arguments, const QStringList &environment = {});
    bool running() const { return m_pid > 0; }
    qint64 startedAt() const { return m_startedAt; }

    // Reads what the children printed and reaps those that ended, waiting
    // up to timeoutMs for the first of these to happen.
    static void pump(const QList<ChildRun *> &children, int timeoutMs);
    // Pumps until done() holds or timeoutMs passed; whether it holds.
    template <typename Done>
    static bool waitUntil(const QList<ChildRun *> &children, int timeoutMs, Done done);

    const QList<Line> &lines() const { return m_lines; }
    // The first line from index on that starts with prefix; -1: none yet.
    int findLine(const QString &prefix, int from = 0) const;

    void signal(int number);
    // After the end: exit status (-1: killed by a signal), and user plus
    // system CPU of the process and the descendants it waited for.
    int exitCode() const { return m_exitCode; }
    qint64 cpuMicros() const { return m_cpuMicros; }
    // Peak resident memory of the process (or of the largest descendant it
    // waited for), in KiB.
    qint64 peakKiB() const { return m_peakKiB; }
    qint64 endedAt() const { return m_endedAt; }
    // The last lines it printed, for a failure message.
    QString tail() const;

private:
    void readAvailable();
    void reap(bool block);
    void splitLines(bool all);

    pid_t m_pid = -1;
    int m_out = -1;
    qint64 m_startedAt = 0;
    qint64 m_endedAt = 0;
    int m_exitCode = -1;
    qint64 m_cpuMicros = 0;
    qint64 m_peakKiB = 0;
    QByteArray m_pending;
    QList<Line> m_lines;
};

template <typename Done>
bool ChildRun::waitUntil(const QList<ChildRun *> &children, int timeoutMs, Done done)
{
    const qint64 deadline = MonotonicClock::micros() + qint64(timeoutMs) * 1000;
    while (!done()) {
        if (MonotonicClock::micros() >= deadline)
            return false;
        pump(children, 50);
    }
    return true;
}

} // namespace zelvo::bench
