/*
 * Starts a program with fork and execve, sends its standard output and error into one non-blocking
 * pipe, and gathers what it prints into lines stamped with the time they were read. pump polls
 * several children at once, drains their pipes and reaps the ones that ended with wait4, which
 * records exit status, CPU time and peak memory. A run goes start, then repeated pump calls
 * (directly or through waitUntil) until running() is false, then the figures are read. The
 * destructor kills and reaps a child still running. A last line without a newline stays pending
 * until the pipe closes.
 */
#include "ChildRun.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "MonotonicClock.h"

// The parent's environment, copied into the child's unless an item of the environment argument
// overrides it.
extern char **environ;

namespace zelvo::bench {

ChildRun::~ChildRun()
{
    // SIGKILL followed by a blocking reap, so the object never leaves a zombie behind.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        reap(true);
    }
    if (m_out >= 0)
        ::close(m_out);
}

bool ChildRun::start(const QString &program, const QStringList &arguments, const QStringList &environment)
{
    // Everything exec needs is made before the fork: after it, in the
    // child of a threaded process, only async-signal-safe calls are made.
    std::vector<QByteArray> argStore{QFile::encodeName(program)};
    // execve does not search PATH, so program must be a path to the file itself.
    for (const QString &argument : arguments)
        argStore.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envStore;
    QStringList overridden;
    // Each override yields a "NAME=" prefix: "HOME=/x" gives "HOME=", which drops the inherited
    // "HOME=..." but not "HOMEDIR=..." because the '=' is part of the match.
    for (const QString &item : environment) {
        envStore.push_back(item.toLocal8Bit());
        overridden.append(item.section(QLatin1Char('='), 0, 0) + QLatin1Char('='));
    }
    // Inherited entries come after the overrides and are only kept when no override names them.
    for (char **e = environ; *e; ++e) {
        const QString item = QString::fromLocal8Bit(*e);
        bool replaced = false;
        for (const QString &name : std::as_const(overridden))
            replaced = replaced || item.startsWith(name);
        if (!replaced)
            envStore.emplace_back(*e);
    }
    std::vector<char *> envp;
    for (QByteArray &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    // With O_CLOEXEC the original pipe ends close at exec; the dup2 copies on stdout and stderr do
    // not carry the flag, so only those survive into the program.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    // Taken before the fork so the child can tell whether its parent was already gone before prctl
    // took effect.
    const pid_t parent = ::getpid();
    // Stamped before the fork, so measured times include fork and exec.
    m_startedAt = MonotonicClock::micros();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        // If /dev/null cannot be opened, the child keeps the inherited stdin.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, STDIN_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    m_out = pipeFds[0];
    ::fcntl(m_out, F_SETFL, ::fcntl(m_out, F_GETFL) | O_NONBLOCK);
    m_pid = pid;
    // Resets the results, so exitCode and the figures reflect only this run.
    m_exitCode = -1;
    m_cpuMicros = 0;
    m_peakKiB = 0;
    m_pending.clear();
    m_lines.clear();
    return true;
}

// The pipe can stay open after the child ends, because a descendant may still hold it, and an exit
// is no poll event. So while any child is unreaped, poll waits at most 20 ms. For example,
// timeoutMs 50 becomes 20. With no pipe open it sleeps at most 5 ms, and with nothing to wait for
// it does not wait at all.
void ChildRun::pump(const QList<ChildRun *> &children, int timeoutMs)
{
    std::vector<pollfd> fds;
    for (ChildRun *child : children) {
        if (child->m_out >= 0)
            fds.push_back({child->m_out, POLLIN, 0});
    }
    // A child that ended but whose output is closed has nothing to poll:
    // it is reaped below without waiting.
    bool anyUnreaped = false;
    for (ChildRun *child : children)
        anyUnreaped = anyUnreaped || child->m_pid > 0;
    if (!fds.empty())
        ::poll(fds.data(), nfds_t(fds.size()), anyUnreaped ? qMin(timeoutMs, 20) : timeoutMs);
    else if (anyUnreaped)
        ::usleep(useconds_t(qMin(timeoutMs, 5)) * 1000);
    for (ChildRun *child : children) {
        child->readAvailable();
        if (child->m_pid > 0)
            child->reap(false);
    }
}

// Reads in 64 KiB chunks until the pipe is empty, an error occurs, or it reaches end of file. It
// retries only on EINTR.
void ChildRun::readAvailable()
{
    if (m_out < 0)
        return;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n > 0) {
            m_pending.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) { // every writer closed it
            ::close(m_out);
            m_out = -1;
            splitLines(true);
            return;
        }
        break; // EAGAIN
    }
    splitLines(false);
}

// Every line split in one call gets the same stamp, the time it was read, not the time it was
// printed. Pending "a\nb" gives the line "a" and keeps "b"; with all set, "b" becomes a line too.
void ChildRun::splitLines(bool all)
{
    const qint64 now = MonotonicClock::micros();
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n', start);
        if (end < 0)
            break;
        m_lines.append({now, QString::fromUtf8(m_pending.mid(start, end - start))});
        start = end + 1;
    }
    m_pending.remove(0, start);
    if (all && !m_pending.isEmpty()) {
        m_lines.append({now, QString::fromUtf8(m_pending)});
        m_pending.clear();
    }
}

// wait4 returns 0 for a child still running or -1 on error, and then nothing changes. The usage
// includes descendants the child waited for, and Linux reports ru_maxrss in KiB.
void ChildRun::reap(bool block)
{
    int status = 0;
    rusage usage{};
    const pid_t done = ::wait4(m_pid, &status, block ? 0 : WNOHANG, &usage);
    if (done != m_pid)
        return;
    m_endedAt = MonotonicClock::micros();
    m_pid = -1;
    // A normal exit with status 3 gives 3; death by a signal gives -1.
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto micros = [](const timeval &t) { return qint64(t.tv_sec) * 1000000 + qint64(t.tv_usec); };
    m_cpuMicros = micros(usage.ru_utime) + micros(usage.ru_stime);
    m_peakKiB = usage.ru_maxrss;
    // Collects output written just before the end.
    readAvailable();
}

int ChildRun::findLine(const QString &prefix, int from) const
{
    // A negative from is treated as 0.
    for (int i = qMax(0, from); i < m_lines.size(); ++i) {
        if (m_lines.at(i).text.startsWith(prefix))
            return i;
    }
    return -1;
}

void ChildRun::signal(int number)
{
    // Only before the reap: after it, the pid may belong to another process.
    if (m_pid > 0)
        ::kill(m_pid, number);
}

QString ChildRun::tail() const
{
    QStringList last;
    // The last three lines joined with " | ", keeping only the final 300 characters.
    for (qsizetype i = qMax<qsizetype>(0, m_lines.size() - 3); i < m_lines.size(); ++i)
        last.append(m_lines.at(i).text);
    return last.join(QStringLiteral(" | ")).right(300);
}

} // namespace zelvo::bench
