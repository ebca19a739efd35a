/*
 * Builds the parser with the options both programs share, then parse decides one outcome: help,
 * version, a run once checkValues accepts the shared values, or a usage error set through fail, by
 * the parser or by a program's own check. The outcome starts as a usage error, so answer before
 * parse reports one. answer prints help, version or the error and returns the exit status; the
 * getters serve a run.
 */
#include "CommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <cstdio>

#include "ExitStatus.h"
#include "TcpServerUnit.h"

namespace zelvo::cli {

namespace {

// Flushed on each call, so what goes to standard output and standard error keeps its order on one
// terminal.
void put(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString absolute(const QString &path)
{
    // Made absolute against the current directory, with '.' and '..' parts and doubled separators
    // resolved.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Follows the options in --help; the man page made from it shows it as its
// EXIT STATUS section.
const char ExitStatusHelp[] =
    "\nExit status:\n"
    "  0         every path was sent; or stopped by a signal while nothing was moving\n"
    "  1         the command line could not be used\n"
    "  2         without a window: no connection could be made, or the port is taken;\n"
    "            the server's identity changed (nothing was sent; see --forget-peer);\n"
    "            the lane's identity file or record of servers is unsafe or damaged\n"
    "            (nothing was sent; see --no-lane);\n"
    "            --list: no service discovery (Avahi) daemon answers\n"
    "  3         without a window: an entry was skipped or refused, or a transfer failed\n"
    "  130, 143  without a window: stopped by SIGINT or SIGTERM in the middle of a transfer; a file not yet\n"
    "            complete is discarded\n";

} // namespace

CommandLine::CommandLine(const Texts &texts, bool portZeroAllowed)
    : m_helpOption({QStringLiteral("h"), QStringLiteral("help")},
                   QStringLiteral("Displays help on commandline options."))
    , m_versionOption({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Displays version information."))
    , m_fastOption(QStringLiteral("fast"),
             QStringLiteral("send at fast pace: chunks back to back instead of one per 200 ms; use only when both "
                            "ends run these programs"))
    , m_headlessOption(QStringLiteral("headless"), texts.headless)
    , m_portOption(QStringLiteral("port"), texts.port, QStringLiteral("N"))
    , m_listenOption(QStringLiteral("listen"), texts.listen, QStringLiteral("ADDRESS"))
    , m_saveDirOption(QStringLiteral("save-dir"),
                QStringLiteral("folder received files are written to in this run (default: the remembered save "
                               "directory, else the desktop folder)"),
                QStringLiteral("DIR"))
    , m_noLaneOption(QStringLiteral("no-lane"),
                     QStringLiteral("the legacy wire only: no encrypted lane on the port after the server's "
                                    "(PORT + 1); folders then go flat"))
    , m_portZeroAllowed(portZeroAllowed)
{
    m_parser.setApplicationDescription(texts.description);
    // The help option is made here rather than with addHelpOption(), which
    // also offers Qt's own window options: those are not taken here.
    m_parser.addOption(m_helpOption);
    m_parser.addOption(m_versionOption);
    for (const QCommandLineOption *option :
         {&m_fastOption, &m_headlessOption, &m_portOption, &m_listenOption, &m_saveDirOption, &m_noLaneOption})
        m_parser.addOption(*option);
    m_parser.addPositionalArgument(QStringLiteral("paths"),
                                   QStringLiteral("files or folders to send (a folder goes with its sub-folders)"),
                                   QStringLiteral("[PATH...]"));
}

// Decoded with the local 8-bit encoding, as the system passes them, since no application object
// exists yet to give them.
QStringList CommandLine::arguments(int argc, char **argv)
{
    QStringList list;
    list.reserve(argc);
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}

CommandLine::Outcome CommandLine::parse(const QStringList &arguments)
{
    // An unknown option or one missing its value fails here; the parser's text becomes the error.
    if (!m_parser.parse(arguments)) {
        fail(m_parser.errorText());
        return m_outcome;
    }
    // Help wins over version, and version over the values: --help --port x prints help without
    // checking the port.
    if (m_parser.isSet(m_helpOption))
        m_outcome = Outcome::Help;
    else if (m_parser.isSet(m_versionOption))
        m_outcome = Outcome::Version;
    else if (checkValues())
        m_outcome = Outcome::Run;
    return m_outcome;
}

bool CommandLine::checkValues()
{
    if (m_parser.isSet(m_portOption)) {
        const QString text = m_parser.value(m_portOption);
        bool ok = false;
        // Text that is no unsigned number fails the conversion; '70000' converts but is above
        // 65535; '0' passes only when port zero is allowed, otherwise the message reads '1 to
        // 65535'.
        const uint number = text.toUInt(&ok);
        const uint lowest = m_portZeroAllowed ? 0 : 1;
        if (!ok || number < lowest || number > 65535) {
            fail(QStringLiteral("--port: '%1' is not a port number (%2 to 65535)").arg(text).arg(lowest));
            return false;
        }
        m_port = quint16(number);
    } else {
        // No --port: the server unit's default port, for either program.
        m_port = TcpServerUnit::DefaultPort;
    }
    // Only a literal address is taken: a host name makes a null QHostAddress and is refused.
    if (m_parser.isSet(m_listenOption) && QHostAddress(m_parser.value(m_listenOption)).isNull()) {
        fail(QStringLiteral("--listen: '%1' is not an IP address").arg(m_parser.value(m_listenOption)));
        return false;
    }
    if (m_parser.isSet(m_saveDirOption)) {
        const QString text = m_parser.value(m_saveDirOption);
        // An empty value is refused together with a path that is not a folder.
        if (text.isEmpty() || !QFileInfo(text).isDir()) {
            fail(QStringLiteral("--save-dir: '%1' is not a folder").arg(text));
            return false;
        }
        m_saveDirectory = absolute(text);
    }
    // Cleared first, so parsing a second time does not add to the paths of the first.
    m_paths.clear();
    for (const QString &path : m_parser.positionalArguments())
        m_paths.append(path.isEmpty() ? path : absolute(path));
    return true;
}

void CommandLine::fail(const QString &text)
{
    // Any failure makes the outcome a usage error; a later fail replaces the earlier text.
    m_outcome = Outcome::UsageError;
    m_error = text;
}

bool CommandLine::headless() const
{
    return m_parser.isSet(m_headlessOption);
}

bool CommandLine::fastPace() const
{
    return m_parser.isSet(m_fastOption);
}

bool CommandLine::lane() const
{
    return !m_parser.isSet(m_noLaneOption);
}

QString CommandLine::listenAddress() const
{
    // Written back in QHostAddress's own form; empty when --listen is not given.
    return m_parser.isSet(m_listenOption) ? QHostAddress(m_parser.value(m_listenOption)).toString() : QString();
}

int CommandLine::answer() const
{
    const QString name = QCoreApplication::applicationName();
    switch (m_outcome) {
    case Outcome::Help:
        put(stdout, m_parser.helpText() + QLatin1String(ExitStatusHelp));
        return ExitStatus::Success;
    case Outcome::Version:
        put(stdout, name + QLatin1Char(' ') + QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return ExitStatus::Success;
    case Outcome::UsageError:
    // Both go on to the error message below, with whatever error text was set.
    case Outcome::Run:
        break;
    }
    // The program name fills both %1 places; the exit status is the usage error.
    put(stderr, QStringLiteral("%1: %2\nRun '%1 --help' to see the options.\n").arg(name, m_error));
    return ExitStatus::UsageError;
}

void CommandLine::reportUnusablePaths(const QStringList &problems)
{
    // One line per problem, each starting with the program name.
    for (const QString &problem : problems)
        put(stderr, QCoreApplication::applicationName() + QStringLiteral(": ") + problem + QLatin1Char('\n'));
}

} // namespace zelvo::cli
