#include "SshRig.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ChildRun.h"

namespace zelvo::bench {

namespace {

const char SshdPath[] = "/usr/sbin/sshd";

QString userName()
{
    const passwd *entry = ::getpwuid(::getuid());
    // Falls back to root when the user id has no password entry.
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("root");
}

// A port nobody uses on 127.0.0.1 right now.
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    // Binding port 0 lets the kernel choose a free port, which getsockname then reads. The socket
    // is closed again, and any failure gives 0.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

bool runToEnd(const QString &program, const QStringList &arguments, QString *why)
{
    ChildRun child;
    if (!child.start(program, arguments)) {
        *why = QStringLiteral("cannot start ") + program;
        return false;
    }
    // Waits at most 30 seconds. A child still running after that counts as failed, as does a
    // nonzero exit code.
    ChildRun::waitUntil({&child}, 30000, [&] { return !child.running(); });
    if (child.running() || child.exitCode() != 0) {
        *why = program + QStringLiteral(" failed: ") + child.tail();
        return false;
    }
    return true;
}

} // namespace

QString SshRig::missingTools()
{
    QStringList missing;
    if (!QFile::exists(QString::fromLatin1(SshdPath)))
        missing.append(QStringLiteral("sshd (openssh-server)"));
    for (const char *tool : {"ssh", "scp", "ssh-keygen", "rsync"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing.append(QString::fromLatin1(tool));
    }
    return missing.join(QStringLiteral(", "));
}

SshRig::SshRig(QString folder) : m_folder(std::move(folder)) {}

SshRig::~SshRig() = default;

QString SshRig::scpProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("scp"));
}

QString SshRig::rsyncProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("rsync"));
}

bool SshRig::prepare(QString *why)
{
    QDir().mkpath(m_folder);
    const QString keygen = QStandardPaths::findExecutable(QStringLiteral("ssh-keygen"));
    for (const char *key : {"host_key", "user_key"}) {
        const QString path = m_folder + QLatin1Char('/') + QLatin1String(key);
        // Old key files are removed so ssh-keygen never finds a file it would ask to overwrite.
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".pub"));
        // -N with an empty string makes keys without a passphrase, which BatchMode ssh can use
        // without prompting.
        if (!runToEnd(keygen, {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                               QStringLiteral("-N"), QString(), QStringLiteral("-f"), path},
                      why))
            return false;
    }
    // QFile::copy does not overwrite an existing file, so the old copy is removed first.
    QFile::remove(m_folder + QStringLiteral("/authorized_keys"));
    if (!QFile::copy(m_folder + QStringLiteral("/user_key.pub"), m_folder + QStringLiteral("/authorized_keys"))) {
        *why = QStringLiteral("cannot write the authorized keys");
        return false;
    }
    m_port = freePort();
    QFile config(m_folder + QStringLiteral("/sshd_config"));
    // A port of 0 means freePort failed, and it is handled like an unwritable file.
    if (m_port == 0 || !config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *why = QStringLiteral("cannot write the ssh server's configuration");
        return false;
    }
    const QString text = QStringLiteral("Port %1\n"
                                        "ListenAddress 127.0.0.1\n"
                                        "HostKey %2/host_key\n"
                                        "AuthorizedKeysFile %2/authorized_keys\n"
                                        "PidFile %2/sshd.pid\n"
                                        "UsePAM no\n"
                                        "StrictModes no\n"
                                        "PasswordAuthentication no\n"
                                        "KbdInteractiveAuthentication no\n"
                                        "PermitRootLogin prohibit-password\n"
                                        "Subsystem sftp /usr/lib/openssh/sftp-server\n")
                             .arg(m_port)
                             .arg(m_folder);
    config.write(text.toUtf8());
    // sshd's privilege separation needs its empty folder.
    QDir().mkpath(QStringLiteral("/run/sshd"));
    // Success is judged by flushing the written text. The file closes when config goes out of
    // scope.
    return config.flush();
}

bool SshRig::startServer(ChildRun &server, QString *why)
{
    // -d: one connection, no fork for it, no detaching; its log goes to
    // the pipe, where the listening line is awaited.
    if (!server.start(QString::fromLatin1(SshdPath),
                      {QStringLiteral("-d"), QStringLiteral("-f"), m_folder + QStringLiteral("/sshd_config")})) {
        *why = QStringLiteral("cannot start sshd");
        return false;
    }
    // The predicate also ends the wait when sshd exits, so a server that dies at start fails at
    // once instead of after ten seconds. The running check below tells the two cases apart.
    const bool listening = ChildRun::waitUntil({&server}, 10000, [&] {
        return !server.running() || server.findLine(QStringLiteral("Server listening on")) >= 0;
    });
    if (!listening || !server.running()) {
        *why = QStringLiteral("sshd did not listen: ") + server.tail();
        return false;
    }
    return true;
}

QStringList SshRig::commonOptions() const
{
    // -F /dev/null keeps the user's own ssh configuration out. Host keys are new on each prepare,
    // so checking and recording them is switched off. BatchMode makes ssh fail instead of
    // prompting.
    return {QStringLiteral("-F"), QStringLiteral("/dev/null"),
            QStringLiteral("-i"), m_folder + QStringLiteral("/user_key"),
            QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"),
            QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=/dev/null"),
            QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
            QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR")};
}

QStringList SshRig::scpOptions() const
{
    // scp takes the port as -P, whereas ssh in sshCommand takes -p.
    return commonOptions() << QStringLiteral("-P") << QString::number(m_port);
}

QString SshRig::sshCommand() const
{
    // For rsync -e: one command line (the benchmark's temporary paths have
    // no spaces).
    return QStringLiteral("ssh ") + (commonOptions() << QStringLiteral("-p") << QString::number(m_port)).join(QLatin1Char(' '));
}

QString SshRig::target(const QString &path) const
{
    // Always the current user, on the loopback address the server listens on.
    return userName() + QStringLiteral("@127.0.0.1:") + path;
}

} // namespace zelvo::bench
