/*
 * Runs this same program again as a child with the given arguments and keeps everything it writes
 * to standard output and error. A caller starts the child, may wait for a port line, then waits
 * for or kills it, and reads report() after it ends. Every waiting step calls collect(), so
 * nothing printed is lost. report() turns the output's keyword lines into a SideReport. The
 * destructor kills a child that still runs.
 */
#include "SideProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace zelvo::bench {

SideProcess::SideProcess(QString label, QStringList arguments)
    : m_label(std::move(label))
    , m_arguments(std::move(arguments))
{
}

SideProcess::~SideProcess()
{
    kill();
}

bool SideProcess::start()
{
    m_process.setProgram(QCoreApplication::applicationFilePath());
    m_process.setArguments(m_arguments);
    m_process.start();
    // Waits up to ten seconds for the child to start.
    return m_process.waitForStarted(10000);
}

quint16 SideProcess::waitForPort(int timeoutMs, const QByteArray &key)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Each pass rescans all output gathered so far. A line counts only if it has the key, one
    // space and a number from 1 to 65535, so "port 0" or "port abc" is skipped.
    while (elapsed.elapsed() < timeoutMs) {
        collect();
        for (const QByteArray &line : m_output.split('\n')) {
            if (line.startsWith(key + ' ')) {
                bool ok = false;
                const uint port = line.mid(key.size() + 1).trimmed().toUInt(&ok);
                if (ok && port > 0 && port <= 65535)
                    return quint16(port);
            }
        }
        // This is checked after the scan, so a port printed just before the child exited is still
        // returned.
        if (m_process.state() == QProcess::NotRunning)
            return 0;
        // Waits at most 100 ms for more output, which limits how far the loop can run past
        // timeoutMs.
        m_process.waitForReadyRead(100);
    }
    return 0;
}

bool SideProcess::running() const
{
    return m_process.state() != QProcess::NotRunning;
}

void SideProcess::waitAWhile(int ms)
{
    if (running())
        m_process.waitForFinished(ms);
    collect();
}

void SideProcess::closeInput()
{
    m_process.closeWriteChannel();
}

void SideProcess::kill()
{
    if (!running())
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
    collect();
}

void SideProcess::collect()
{
    m_output += m_process.readAllStandardOutput();
    m_errors += m_process.readAllStandardError();
}

SideReport SideProcess::report() const
{
    SideReport r;
    bool done = false;
    // Unknown keys are ignored. A number that does not parse becomes 0, and a repeated
    // single-value key keeps its last value.
    for (const QByteArray &raw : m_output.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        const QString key = space < 0 ? line : line.left(space);
        const QString rest = space < 0 ? QString() : line.mid(space + 1);
        if (key == QLatin1String("done")) {
            done = true;
        } else if (key == QLatin1String("queue-start")) {
            r.queueStart = rest.toLongLong();
        } else if (key == QLatin1String("queue-done")) {
            r.queueDone = rest.toLongLong();
        } else if (key == QLatin1String("name")) {
            r.nameTimes.append(rest.toLongLong());
        } else if (key == QLatin1String("data")) {
            r.firstDataTimes.append(rest.toLongLong());
        } else if (key == QLatin1String("end")) {
            r.endTimes.append(rest.toLongLong());
        } else if (key == QLatin1String("received")) {
            // The path is everything after the second space, so a path with spaces stays whole:
            // "received 5 9 a b" gives at 5, lastData 9 and path "a b".
            const QStringList parts = rest.split(QLatin1Char(' '));
            if (parts.size() >= 3)
                r.received.append({parts.at(0).toLongLong(), parts.at(1).toLongLong(),
                                   rest.section(QLatin1Char(' '), 2)});
        } else if (key == QLatin1String("problem")) {
            r.problems.append(rest);
        } else if (key == QLatin1String("peak-kib")) {
            r.peakKiB = rest.toLongLong();
        } else if (key == QLatin1String("max-gap-us")) {
            r.maxGapMicros = rest.toLongLong();
        } else if (key == QLatin1String("cpu-us")) {
            r.cpuMicros = rest.toLongLong();
        }
    }
    // The first failing condition names the failure. Exit code 0 still fails when no "done" line
    // was printed.
    if (running()) {
        r.failure = m_label + QStringLiteral(" did not finish in time");
    } else if (m_process.exitStatus() != QProcess::NormalExit) {
        r.failure = m_label + QStringLiteral(" crashed");
    } else if (m_process.exitCode() != 0 || !done) {
        r.failure = m_label + QStringLiteral(" ended with code %1").arg(m_process.exitCode());
    }
    if (!r.failure.isEmpty()) {
        if (!r.problems.isEmpty())
            r.failure += QStringLiteral(": ") + r.problems.join(QStringLiteral("; "));
        // Only the last 400 characters of standard error are added, which keeps the message short.
        const QString errors = QString::fromUtf8(m_errors).trimmed();
        if (!errors.isEmpty())
            r.failure += QStringLiteral(" [stderr: ") + errors.right(400) + QLatin1Char(']');
    }
    r.complete = r.failure.isEmpty();
    return r;
}

} // namespace zelvo::bench
