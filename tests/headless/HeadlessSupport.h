#pragma once

// Shared pieces of the window-less tests: both programs run as processes
// with nothing in their environment that names a display, on private
// folders and free loopback ports; raw peers speak the transfer messages
// byte by byte.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace headless {

// Generous: a 2-core machine may be busy with other builds.
constexpr int StepTimeoutMs = 30000;

inline QString clientProgram()
{
    return QStringLiteral(ZELVO_CLIENT_PROGRAM);
}

inline QString serverProgram()
{
    return QStringLiteral(ZELVO_SERVER_PROGRAM);
}

// The test's own environment (with its private home) without a display,
// in the C.UTF-8 locale, where the programs print English lines.
inline QProcessEnvironment displaylessEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return environment;
}

// One program run as a process without a display.  Standard output is
// kept as it comes; standard error is read at the end.
class ProgramRun {
public:
    ProgramRun(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment = displaylessEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
        m_process.waitForStarted(StepTimeoutMs);
    }
    ~ProgramRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(StepTimeoutMs);
        }
    }
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    // Waits for a line of standard output that matches pattern whole;
    // returns its first captured group (the whole line without one), or a
    // null text when none came before the time-out or the end.
    QString waitForLine(const QString &pattern, int timeoutMs = StepTimeoutMs)
    {
        const QRegularExpression expression(QLatin1Char('^') + pattern + QLatin1Char('$'),
                                            QRegularExpression::MultilineOption);
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            m_output += m_process.readAllStandardOutput();
            const QRegularExpressionMatch match = expression.match(QString::fromUtf8(m_output));
            if (match.hasMatch())
                return match.lastCapturedIndex() >= 1 ? match.captured(1) : match.captured(0);
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return QString();
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
    }

    quint16 listeningPort() { return waitForLine(QStringLiteral("listening on port (\\d+)")).toUShort(); }

    // Waits for the end; the exit status, or -1 when the process crashed or
    // did not end in time.
    int exitStatus(int timeoutMs = StepTimeoutMs)
    {
        if (!m_process.waitForFinished(timeoutMs) && m_process.state() != QProcess::NotRunning)
            return -1;
        m_output += m_process.readAllStandardOutput();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // Whether it still runs; looks without waiting, so a test that serves
    // the program's peers itself keeps its event loop going meanwhile.
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    void sendSignal(int signalNumber) { ::kill(pid_t(m_process.processId()), signalNumber); }

    // Whether one of the process's own sockets is still connecting (SYN
    // sent, no answer yet) to 127.0.0.1:port.
    bool isConnectingTo(quint16 port) const
    {
        QSet<QByteArray> inodes;
        const QString fds = QStringLiteral("/proc/%1/fd").arg(m_process.processId());
        for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[256];
            const ssize_t length =
                ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), target, sizeof target);
            const QByteArray name(target, length > 0 ? length : 0);
            if (name.startsWith("socket:[") && name.endsWith(']'))
                inodes.insert(name.mid(8).chopped(1));
        }
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        // "sl local rem st tx:rx tr:when retrnsmt uid timeout inode ..."
        const QByteArray remote = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray &line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields[2] == remote && fields[3] == "02" && inodes.contains(fields[9]))
                return true;
        }
        return false;
    }

    // Bytes in the files the process holds open below folder, named or not
    // (a temporary file may have no name until it is put in place).
    qint64 openBytesBelow(const QString &folder) const
    {
        const QByteArray prefix = QFile::encodeName(QDir(folder).canonicalPath()) + '/';
        const QString fds = QStringLiteral("/proc/%1/fd").arg(m_process.processId());
        qint64 bytes = 0;
        for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QByteArray link = QFile::encodeName(fds + QLatin1Char('/') + fd);
            char target[4096];
            const ssize_t length = ::readlink(link.constData(), target, sizeof target);
            struct stat info = {};
            if (length > 0 && QByteArray(target, length).startsWith(prefix) && ::stat(link.constData(), &info) == 0)
                bytes += info.st_size;
        }
        return bytes;
    }

    QString output()
    {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output);
    }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QByteArray m_output;
};

// A loopback port nothing listens on: it was free a moment ago.
inline quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// ---- wire -------------------------------------------------------------------

// The transfer messages as bytes on the wire, written out here rather than
// taken from the programs so that the tests check them.
inline QByteArray nameMessage(const QByteArray &gbkName)
{
    return QByteArrayLiteral("wjm12345") + gbkName;
}
inline QByteArray sizeMessage(qint64 size)
{
    return QByteArrayLiteral("sjcd12345") + QByteArray::number(size);
}
inline QByteArray endMessage()
{
    return QByteArrayLiteral("fswb12345");
}

// A peer on a raw socket: what it sends goes out as written, and what
// arrives is kept.  With a receive buffer size it connects on a socket
// whose kernel buffer is made that large first (as root beyond the
// system's usual bound), so the sender never waits for this process to
// read however long it is held up.
class RawPeer {
public:
    explicit RawPeer(quint16 port, int receiveBufferBytes = 0)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket,
                         [this] { m_received += m_socket.readAll(); });
        if (receiveBufferBytes > 0)
            connectWithBuffer(port, receiveBufferBytes);
        else
            m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(StepTimeoutMs);
    }

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool send(const QByteArray &bytes)
    {
        return m_socket.write(bytes) == bytes.size() && m_socket.waitForBytesWritten(StepTimeoutMs);
    }
    void close() { m_socket.disconnectFromHost(); }
    const QByteArray &received() const { return m_received; }

private:
    void connectWithBuffer(quint16 port, int bytes)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        // Before the connect: the window the handshake offers depends on it.
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0
            || !m_socket.setSocketDescriptor(fd)) {
            ::close(fd);
        }
    }

    QTcpSocket m_socket;
    QByteArray m_received;
};

// ---- files ------------------------------------------------------------------

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
           && file.flush();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Random bytes with runs of zero bytes and the three markers strewn in, so
// content looks like messages in places.
inline QByteArray mixedContent(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(random.bounded(256));
    const QByteArray pieces[] = {QByteArrayLiteral("wjm12345"), QByteArrayLiteral("sjcd12345"),
                                 QByteArrayLiteral("fswb12345"), QByteArray(16, '\0')};
    for (qsizetype n = size / 4096; n >= 0 && size > 16; --n) {
        const QByteArray &piece = pieces[random.bounded(4)];
        bytes.replace(random.bounded(int(size - piece.size())), piece.size(), piece);
    }
    return bytes;
}

// Everything below root: relative path -> content ("path/" for a folder).
// Hidden names are included, so a temporary file left behind shows.
inline QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> found;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = base.relativeFilePath(info.filePath());
        if (info.isDir())
            found.insert(relative + QLatin1Char('/'), QByteArray());
        else
            found.insert(relative, readFile(info.filePath()));
    }
    return found;
}

} // namespace headless
