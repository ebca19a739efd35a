// libFuzzer target for the receiving side of a transfer session.  Each
// input says what the senders wrote (SenderScript): files, junk, where the
// byte stream is cut into arrivals, and connections opening and closing.  A
// TransferSession is fed the arrivals in order, saving into <parent>/save,
// and ReceiverModel decides from the sender side alone whether what came
// of them is right:
//  - every file put in place is one a sender wrote, byte for byte, in the
//    order the files ended (so a connection's files keep their order and
//    connections never mix);
//  - a certain file (its arrivals exactly its messages, no junk beside it)
//    comes into place unless its name is refused by the name rules or by
//    what is on disk when it arrives;
//  - a file that does not come into place is reported, and a connection
//    that sent only certain files with accepted names gets no report;
//  - isReceiving(), state() and the lock on the units agree, and follow
//    what the senders wrote where it leaves no doubt;
//  - once every connection is closed, <parent> holds nothing but the save
//    directory, the save directory only the files put in place (no
//    temporary file) and the folders they are in, and no file is left open
//    (a temporary file may have no name).
// Each input runs with <parent> as the current folder, so a write by a
// relative path is caught too.  (A sanitizer report during an input
// therefore leaves its crash file in <parent> unless -artifact_prefix is an
// absolute path, as scripts/fuzz.sh gives it.)
// A violation prints what went wrong and aborts, which libFuzzer records as
// a crash with the input that caused it.
//
// One QCoreApplication and one session serve every input; an input ends
// with all its connections closed and every file it finished in place, and
// the save directory is emptied as it is checked.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <utility>
#include <unistd.h>

#include "FakeTickTimer.h"
#include "LegacyWireReader.h"
#include "ReceiverModel.h"
#include "SenderScript.h"
#include "SinkLink.h"
#include "TransferSession.h"
#include "VirtualClock.h"

using namespace zelvo;
using namespace zelvo::fuzz;

namespace {

// Held while the session handles an arrival that finishes a file and then
// names another.  The commit worker syncs each file before renaming it
// into place; making that sync wait here means such a file reaches the
// disk only after the whole arrival is handled, so the later name sees the
// disk as it was, and a run does not depend on how the threads happen to
// interleave.
std::mutex commitGate;

} // namespace

// Stands in for the C library's fsync in this program (the protocol code is
// linked into it): waits for the gate, then syncs as usual.
extern "C" int fsync(int fd)
{
    { const std::lock_guard wait(commitGate); }
    return int(::syscall(SYS_fsync, fd));
}

namespace {

// ZELVO_FUZZ_TRACE=1 prints each event and what came of it, for replaying
// an input by hand.
const bool tracing = qEnvironmentVariableIsSet("ZELVO_FUZZ_TRACE");

const QString CutOffText = QStringLiteral("connection closed: ");
// How long the files finished so far may take to come into place.
constexpr int CommitWaitMs = 10000;

struct Sandbox {
    QTemporaryDir parent{QDir::tempPath() + QStringLiteral("/zelvo-fuzz-XXXXXX")};
    QByteArray parentPath;
    QString save;
    QString root; // canonical form of save: what the session's paths start with
    QByteArray rootName; // root, encoded
    QByteArray home; // the current folder the fuzzer was started in
    DIR *handles = nullptr;   // /proc/self/fd
    QList<int> handlesBetween; // what was open after the last input
    QByteArray parentCanonical;
    int parentFd = -1;        // parent, to enter it
    int homeFd = -1;          // home, to go back
    DIR *parentDir = nullptr; // parent
    DIR *saveDir = nullptr;   // save
};

Sandbox *sandbox = nullptr;

[[noreturn]] void violation(const char *what, const QString &detail = QString())
{
    if (::chdir(sandbox->home.constData()) != 0) // where libFuzzer writes the crash file
        std::perror("chdir");
    std::fprintf(stderr, "receiver fuzzer: %s%s%s\n", what, detail.isEmpty() ? "" : ": ",
                 detail.toLocal8Bit().constData());
    std::fflush(stderr);
    std::abort();
}

// Whether the file at path holds exactly expected: one read asks for a
// byte more than expected, and a regular file hands over all it has up to
// that, so a shorter or longer file shows at once.
bool holds(const QByteArray &path, const QByteArray &expected)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        violation("a file put in place cannot be read", QFile::decodeName(path));
    QByteArray content(expected.size() + 1, Qt::Uninitialized);
    ssize_t got;
    do {
        got = ::read(fd, content.data(), size_t(content.size()));
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got < 0)
        violation("a file put in place cannot be read", QFile::decodeName(path));
    content.truncate(got);
    return content == expected;
}

// The whole content of the file at path into *content.
bool read(const QByteArray &path, QByteArray *content)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *content = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// Calls take(name) for each name in an open folder but "." and "..",
// read from its start.  The folders looked at for every input stay open,
// and nothing is allocated for them: that is most of what checking an
// input with few files costs.
template<typename Take>
void forEachEntry(DIR *dir, Take take)
{
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            take(name);
    }
}

DIR *openFolder(const QByteArray &path)
{
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        violation("cannot list a folder", QFile::decodeName(path));
    return dir;
}

// The open file handles of this process, by number.
QList<int> openHandles()
{
    QList<int> open;
    forEachEntry(sandbox->handles, [&open](const char *name) { open.append(std::atoi(name)); });
    return open;
}

// No handle is left open on anything in the sandbox: a temporary file can
// live without a name, held only by its handle.  Handles the fuzzer itself
// opens between inputs (pipes to the symbolizer) are let be.
void checkHandles()
{
    const QList<int> open = openHandles();
    for (int fd : open) {
        if (sandbox->handlesBetween.contains(fd))
            continue;
        char target[PATH_MAX];
        const ssize_t length =
            ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), target, sizeof target - 1);
        const QByteArray path(target, length > 0 ? length : 0);
        if (path.startsWith(sandbox->parentCanonical + '/') || path == sandbox->parentCanonical)
            violation("the session left a file open", QFile::decodeName(path));
    }
    sandbox->handlesBetween = open;
}

QString savePath(const QString &relative)
{
    return sandbox->root + QLatin1Char('/') + relative;
}

// The session as a front end sees it, and what it reported.
struct Harness {
    test::VirtualClock clock;
    test::FakeTickTimer queueTimer{clock};
    test::FakeTickTimer chunkTimer{clock};
    TransferSession session{clock, queueTimer, chunkTimer};
    test::SinkLink links[SenderScript::Slots];

    // A file put in place (path) or one whose commit failed (failure).
    struct Result {
        QString path;
        QString failure;
    };
    bool settling = false;   // results are being collected; a problem now is a failed commit
    QList<Result> results;   // since the last settle
    QStringList problems;    // reported while an event was handled
    bool locked = false;     // the units as the last lockChanged left them
    // What this process went through, printed when it ends: how much work
    // an input holds changes as the corpus grows.
    qint64 inputs = 0;
    qint64 events = 0;
    qint64 filesInPlace = 0;

    Harness()
    {
        QObject::connect(&session, &TransferSession::fileReceived, [this](const QString &path) {
            results.append({path, QString()});
        });
        QObject::connect(&session, &TransferSession::problem, [this](const QString &text) {
            if (settling)
                results.append({QString(), text});
            else
                problems.append(text);
        });
        QObject::connect(&session, &TransferSession::lockChanged, [this](bool on) { locked = on; });
    }

    ~Harness()
    {
        std::fprintf(stderr, "fuzzing figures: %lld inputs, %lld events, %lld files put in place\n",
                     static_cast<long long>(inputs), static_cast<long long>(events),
                     static_cast<long long>(filesInPlace));
    }
};

Harness *harness = nullptr;

// What the save directory may hold.
struct Expected {
    QHash<QString, QByteArray> files; // relative path -> content
};

// One input's run.
class Run {
public:
    explicit Run(const SenderScript &script)
        : m_script(script), m_model(script)
    {
        harness->session.addConnection(&harness->links[0]);
        m_open[0] = true;
        m_slotConnection.fill(-1);
        m_slotConnection[0] = 0;
    }

    void event(const SenderScript::Event &event)
    {
        switch (event.kind) {
        case SenderScript::Event::Arrival:
            arrival(event);
            break;
        case SenderScript::Event::Open:
            harness->session.addConnection(&harness->links[event.slot]);
            m_open[event.slot] = true;
            m_slotConnection[event.slot] = event.connection;
            m_shown = -1;
            trace("open", event.slot);
            break;
        case SenderScript::Event::Close:
            close(event.slot);
            break;
        }
        checkState(event);
    }

    // Closes what is still open, waits for the last files and checks what
    // is left; empties the save directory for the next input.
    void finish()
    {
        for (int slot = 0; slot < SenderScript::Slots; ++slot) {
            if (m_open[slot])
                close(slot);
        }
        m_finishing = true;
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        checkState(SenderScript::Event());
        if (harness->locked)
            violation("the units stay locked with no connection left");
        const QString verdict = m_model.finalVerdict();
        if (!verdict.isEmpty())
            violation("the files put in place and the reports do not follow what the senders wrote", verdict);
        checkHandles();
        checkNothingBeside();
        for (auto it = m_expected.files.cbegin(); it != m_expected.files.cend(); ++it) {
            const QStringList parts = it.key().split(QLatin1Char('/'));
            QString folder;
            for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
                folder += (i ? QStringLiteral("/") : QString()) + parts.at(i);
                m_folders.insert(folder);
            }
        }
        checkAndEmpty(sandbox->saveDir, QFile::encodeName(sandbox->root), QString());
        if (m_filesSeen != m_expected.files.size())
            violation("a file put in place is missing");
        harness->filesInPlace += m_model.placedCount();
        // Nothing of this input outlives it, so that libFuzzer's count of
        // allocations and frees points at leaks only.
        harness->problems.clear();
    }

private:
    void arrival(const SenderScript::Event &event)
    {
        const int slot = event.slot;
        const int connection = event.connection;
        // A name that arrives alone is decided from the disk as it is now;
        // a file that comes to the same path as one not yet looked at in
        // place is waited for first, so that each file's content can be
        // checked.
        for (const SenderScript::Mark &mark : event.marks) {
            const int file = mark.file;
            const QString &relative = m_model.relative(file);
            if (mark.kind == SenderScript::Mark::NameStart)
                m_model.nameArrived(file, m_events + 1);
            if (mark.kind == SenderScript::Mark::EndDone) {
                if (!relative.isEmpty() && m_pending.contains(relative))
                    settle();
                continue;
            }
            if (!m_script.files.at(file).certain && !(event.clean && event.phase == SenderScript::Event::NameMessage))
                continue;
            bool accepted = !relative.isEmpty();
            if (accepted) {
                for (const QString &pending : std::as_const(m_pending)) {
                    if (relative.startsWith(pending) && relative.size() > pending.size()
                        && relative.at(pending.size()) == QLatin1Char('/')) {
                        settle();
                        break;
                    }
                }
                accepted = canTake(relative.split(QLatin1Char('/')));
            }
            m_model.nameDecided(file, accepted);
        }
        ++m_events;
        harness->problems.clear();
        {
            const std::lock_guard hold(commitGate);
            harness->session.handleArrival(&harness->links[slot], event.bytes);
        }
        trace(qPrintable(QStringLiteral("arrival %1:").arg(slot)), event.bytes);
        for (const SenderScript::Mark &mark : event.marks) {
            if (mark.kind != SenderScript::Mark::EndDone)
                continue;
            m_model.ended(mark.file, m_events);
            if (!m_model.relative(mark.file).isEmpty())
                m_pending.append(m_model.relative(mark.file));
        }
        takeReports(connection, event.clean && !m_model.refusedOn(connection));
        m_lastClean[slot] = event.clean;
        m_lastPhase[slot] = event.phase;
        m_delivered[slot] = true;
    }

    // A closed slot gets the call as well: the session must ignore it.
    void close(int slot)
    {
        const int connection = m_slotConnection[slot];
        ++m_events;
        const bool atRest = !m_delivered[slot]
            || (m_lastClean[slot] && m_lastPhase[slot] == SenderScript::Event::EndMessage);
        harness->problems.clear();
        harness->session.removeConnection(&harness->links[slot], CutOffText);
        // A receiver that is done goes now, so that a use of it afterwards
        // is caught.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        trace("close", slot);
        if (connection >= 0)
            takeReports(connection, atRest);
        m_open[slot] = false;
        m_delivered[slot] = false;
        m_lastClean[slot] = false;
        m_slotConnection[slot] = -1;
        m_shown = -1;
    }

    void takeReports(int connection, bool noneExpected)
    {
        const QStringList &problems = harness->problems;
        if (noneExpected && !problems.isEmpty())
            violation("a report on a connection that sent only files cut at every message boundary",
                      problems.join(QLatin1String(" | ")));
        if (!problems.isEmpty())
            m_model.reported(connection, m_events);
    }

    // Whether the receiver can take an accepted name with the disk as it
    // is.  Something may be in the way: a non-folder where a folder must
    // go, a folder where the file must go, or a path (or the temporary
    // file's path beside it) too long for the system.
    bool canTake(const QStringList &parts)
    {
        const QString relative = parts.join(QLatin1Char('/'));
        // The path is encoded once; each folder on the way is looked at by
        // ending the path at the separator after it for the call.
        QByteArray path = QFile::encodeName(savePath(relative));
        if (path.size() >= PATH_MAX)
            return false;
        const auto kindAt = [&path](qsizetype length) -> mode_t { // 0: nothing there
            char *bytes = path.data(); // ends in a zero byte after size()
            const char kept = bytes[length];
            bytes[length] = '\0';
            struct stat info {};
            const bool exists = ::lstat(bytes, &info) == 0;
            bytes[length] = kept;
            return exists ? info.st_mode & S_IFMT : 0;
        };
        qsizetype folderLength = sandbox->rootName.size(); // where the folder's path ends in path
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            folderLength = path.indexOf('/', folderLength + 1);
            const mode_t kind = kindAt(folderLength);
            if (kind != 0 && kind != S_IFDIR)
                return false;
        }
        if (kindAt(path.size()) == S_IFDIR)
            return false;
        constexpr qsizetype TemporaryName = sizeof("/.zelvo-part-XXXXXX") - 1;
        return folderLength + TemporaryName < PATH_MAX;
    }

    // The session's own rules always; what the senders wrote decides more
    // where it is certain what the receiver has read.
    void checkState(const SenderScript::Event &event)
    {
        TransferSession &session = harness->session;
        const bool receiving = session.isReceiving();
        bool connected = false;
        bool allAtRest = true;
        for (int slot = 0; slot < SenderScript::Slots; ++slot) {
            if (!m_open[slot])
                continue;
            connected = true;
            if (m_delivered[slot] && !(m_lastClean[slot] && m_lastPhase[slot] == SenderScript::Event::EndMessage))
                allAtRest = false;
        }
        const TransferSession::State state = receiving ? TransferSession::State::Receiving
                                             : connected ? TransferSession::State::Idle
                                                         : TransferSession::State::WaitingForPeer;
        if (session.state() != state)
            violation("the session state does not follow the receives");
        if (harness->locked != receiving)
            violation("the lock on the units does not follow the receives");
        if (!connected && (!session.receiveName().isEmpty() || session.expectedSize() != 0))
            violation("a receive is on show with no connection left", session.receiveName());
        if (allAtRest && receiving)
            violation("receiving although every connection delivered only whole files");
        if (event.kind != SenderScript::Event::Arrival || !event.clean) {
            if (event.kind == SenderScript::Event::Arrival)
                m_shown = -1;
            return;
        }
        const SenderScript::File &file = m_script.files.at(event.file);
        switch (event.phase) {
        case SenderScript::Event::NameMessage:
            // The name may wait for what follows it; the size message
            // decides.
            m_shown = file.name.size() <= LegacyWireReader::MaxNameBytes ? event.file : -1;
            break;
        case SenderScript::Event::SizeMessage:
        case SenderScript::Event::Content:
            if (!receiving)
                violation("not receiving between a size message and its end");
            // Nothing else happened since its name: its receive is the newest.
            if (m_shown == event.file && session.receiveName() != ReceiverModel::shownName(file.name))
                violation("the receive on show is not the newest one", session.receiveName());
            if (m_shown == event.file && session.expectedSize() != file.content.size())
                violation("the announced size on show is wrong", QString::number(session.expectedSize()));
            break;
        case SenderScript::Event::EndMessage:
            m_shown = -1;
            break;
        }
    }

    // Waits until every file finished so far is in place (or failed), and
    // matches them with the files the senders wrote, in the order they
    // ended.
    void settle()
    {
        Harness &h = *harness;
        if (m_pending.isEmpty() && !m_finishing && !h.session.isCommitting())
            return;
        if (!h.session.waitForCommits(CommitWaitMs))
            violation("a finished file never came into place");
        // Every result is posted by now; this delivers them.
        h.settling = true;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        h.settling = false;
        const QString prefix = sandbox->root + QLatin1Char('/');
        for (qsizetype i = 0; i < h.results.size(); ++i) {
            const Harness::Result &result = h.results.at(i);
            if (tracing) {
                std::fprintf(stderr, "  %s %s\n", result.failure.isEmpty() ? "in place:" : "commit failed:",
                             qPrintable(result.failure.isEmpty() ? result.path : result.failure));
            }
            if (!result.failure.isEmpty()) {
                m_model.commitFailed(m_events);
                continue;
            }
            if (!result.path.startsWith(prefix))
                violation("a file was put in place outside the save directory", result.path);
            const QString relative = result.path.mid(prefix.size());
            // Only the last file of a path in this wait can still be read.
            bool last = true;
            for (qsizetype j = i + 1; j < h.results.size() && last; ++j)
                last = h.results.at(j).path != result.path;
            QByteArray content;
            if (last && !read(QFile::encodeName(result.path), &content))
                violation("a file put in place cannot be read", result.path);
            const int file = m_model.placed(relative, last ? &content : nullptr);
            if (file < 0)
                violation("a file was put in place that no sender wrote, or out of their order", relative);
            m_expected.files.insert(relative, m_script.files.at(file).content);
            if (m_finishing) // nothing can change it before the last look
                m_checkedLast.insert(relative);
        }
        m_pending.clear();
        h.results.clear();
    }

    static void checkNothingBeside()
    {
        forEachEntry(sandbox->parentDir, [](const char *name) {
            if (std::strcmp(name, "save") != 0)
                violation("something was written beside the save directory", QFile::decodeName(name));
        });
    }

    // Compares the folder at path (relative inside the save directory)
    // with what is expected and removes what it holds.
    void checkAndEmpty(DIR *dir, const QByteArray &path, const QString &relative)
    {
        // Read whole first: entries go while they are checked.  The kind
        // of entry comes with its name on most file systems.
        QList<std::pair<QByteArray, unsigned char>> entries;
        ::rewinddir(dir);
        while (const dirent *entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                entries.append({QByteArray(entry->d_name), entry->d_type});
        }
        for (const auto &[name, type] : std::as_const(entries)) {
            const QByteArray full = path + '/' + name;
            const QString inside = (relative.isEmpty() ? QString() : relative + QLatin1Char('/')) + QFile::decodeName(name);
            bool folder = type == DT_DIR;
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::lstat(full.constData(), &info) != 0)
                    violation("an entry in the save directory cannot be looked at", inside);
                folder = S_ISDIR(info.st_mode);
                if (!folder && !S_ISREG(info.st_mode))
                    violation("an unexpected kind of entry in the save directory", inside);
            } else if (!folder && type != DT_REG) {
                violation("an unexpected kind of entry in the save directory", inside);
            }
            if (folder) {
                DIR *below = openFolder(full);
                checkAndEmpty(below, full, inside);
                ::closedir(below);
                if (!m_folders.contains(inside))
                    violation("a folder left behind that no file put in place is in", inside);
                if (::rmdir(full.constData()) != 0)
                    violation("cannot remove a folder in the save directory", inside);
                continue;
            }
            const auto file = m_expected.files.constFind(inside);
            if (file == m_expected.files.cend())
                violation("a file that was never put in place (a temporary file left behind?)", inside);
            // One checked by the last wait cannot have changed since.
            if (!m_checkedLast.contains(inside) && !holds(full, *file))
                violation("a file changed after it was put in place", inside);
            ++m_filesSeen;
            if (::unlink(full.constData()) != 0)
                violation("cannot remove a file in the save directory", inside);
        }
    }

    void trace(const char *what, int slot) const
    {
        if (tracing)
            trace(what, QByteArray::number(slot));
    }

    void trace(const char *what, const QByteArray &bytes = QByteArray()) const
    {
        if (!tracing)
            return;
        std::fprintf(stderr, "%s %s%s\n", what, bytes.left(qEnvironmentVariableIsSet("ZELVO_FUZZ_FULL") ? 1 << 20 : 60).toPercentEncoding(" \\/.:").constData(),
                     bytes.size() > 60 ? qPrintable(QStringLiteral("... (%1 bytes)").arg(bytes.size())) : "");
        for (const QString &text : harness->problems)
            std::fprintf(stderr, "  reported: %s\n", qPrintable(text));
    }

    const SenderScript &m_script;
    ReceiverModel m_model;
    std::array<bool, SenderScript::Slots> m_open{};
    std::array<int, SenderScript::Slots> m_slotConnection{};
    std::array<bool, SenderScript::Slots> m_delivered{}; // the connection delivered bytes
    std::array<bool, SenderScript::Slots> m_lastClean{};  // ... and was clean with its last arrival
    std::array<SenderScript::Event::Phase, SenderScript::Slots> m_lastPhase{};
    int m_shown = -1; // the file whose receive is on show, -1: not known
    Expected m_expected;
    QSet<QString> m_folders;     // folders the files put in place are in
    QSet<QString> m_checkedLast; // files whose content the last wait checked
    QStringList m_pending;       // paths of files whose end arrived since the last wait
    qsizetype m_filesSeen = 0;
    int m_events = 0; // arrivals and closes so far
    bool m_finishing = false; // every connection is closed: the last wait
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "receiver-fuzzer";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    static Sandbox box; // removed with its contents when the fuzzer exits
    sandbox = &box;
    sandbox->home = QFile::encodeName(QDir::currentPath());
    if (!sandbox->parent.isValid())
        violation("cannot create the temporary parent folder", sandbox->parent.errorString());
    sandbox->parentPath = QFile::encodeName(sandbox->parent.path());
    sandbox->save = sandbox->parent.filePath(QStringLiteral("save"));
    if (!QDir().mkpath(sandbox->save))
        violation("cannot create the save directory", sandbox->save);
    sandbox->root = QDir(sandbox->save).canonicalPath();
    sandbox->rootName = QFile::encodeName(sandbox->root);
    sandbox->handles = openFolder("/proc/self/fd");
    sandbox->parentCanonical = QFile::encodeName(QDir(sandbox->parent.path()).canonicalPath());
    sandbox->parentFd = ::open(sandbox->parentPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    sandbox->homeFd = ::open(sandbox->home.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (sandbox->parentFd < 0 || sandbox->homeFd < 0)
        violation("cannot open the parent and starting folders");
    sandbox->parentDir = openFolder(sandbox->parentPath);
    sandbox->saveDir = openFolder(QFile::encodeName(sandbox->root));

    static Harness rig; // goes before the application: constructed after it
    harness = &rig;
    harness->session.setSaveDirectory(sandbox->save);
    sandbox->handlesBetween = openHandles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (::fchdir(sandbox->parentFd) != 0)
        violation("cannot enter the temporary parent folder", sandbox->parent.path());
    {
        const SenderScript script = SenderScript::read(data, size);
        if (tracing) {
            for (qsizetype i = 0; i < script.files.size(); ++i) {
                const SenderScript::File &f = script.files.at(i);
                std::fprintf(stderr, "file %d of connection %d: %s, %d bytes%s\n", int(i), f.connection,
                             f.name.left(60).toPercentEncoding(" \\/.:").constData(), int(f.content.size()),
                             f.certain ? ", certain" : "");
            }
        }
        Run run(script);
        for (const SenderScript::Event &event : script.events) {
            run.event(event);
            ++harness->events;
        }
        ++harness->inputs;
        run.finish();
    }
    if (::fchdir(sandbox->homeFd) != 0)
        violation("cannot go back to the starting folder");
    return 0;
}
