// libFuzzer target for the receiving side of a transfer session.  Each
// input is cut into events (ArrivalFrames): connections open and close, and
// arrivals come on a chosen one; a TransferSession handles them in order,
// saving into <parent>/save.  Beside surviving them, the session must agree
// with SessionModel after every event:
//  - every file it puts in place is in the right place inside the save
//    directory and holds exactly the content between its name (and size)
//    and end messages, in the order the files ended; one whose commit
//    failed must have had a folder appear where it belongs;
//  - a name the model accepts is taken unless something on disk is in the
//    way, a refused name, a broken file, a file cut off by its connection
//    closing and an end without a file are each reported once, and nothing
//    else is reported;
//  - isReceiving(), state(), the lock on the units and the receive on show
//    (its name and announced size) follow the model;
//  - once every connection is closed, <parent> holds nothing but the save
//    directory, the save directory only the files put in place (no
//    temporary file) and the folders that accepted names asked for, and no
//    file is left open (a temporary file may have no name).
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

#include "ArrivalFrames.h"
#include "FakeTickTimer.h"
#include "ReceiverModel.h"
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
    test::SinkLink links[ArrivalFrames::Slots];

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
            ++filesInPlace;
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
    QSet<QString> folders;            // relative paths
};

// One input's run.
class Run {
public:
    Run() { harness->session.addConnection(&harness->links[0]); }

    void event(const ArrivalFrames::Event &event)
    {
        switch (event.kind) {
        case ArrivalFrames::Event::Arrival:
            arrival(event.bytes);
            break;
        case ArrivalFrames::Event::Open:
            open();
            break;
        case ArrivalFrames::Event::Close:
            close(m_current);
            break;
        case ArrivalFrames::Event::Select:
            m_current = event.slot;
            trace("select", event.slot);
            break;
        }
        checkState();
    }

    // Closes what is still open, waits for the last files and checks what
    // is left; empties the save directory for the next input.
    void finish()
    {
        for (int slot = 0; slot < ArrivalFrames::Slots; ++slot) {
            if (m_model.isOpen(slot))
                close(slot);
        }
        m_finishing = true;
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        checkState();
        if (harness->locked)
            violation("the units stay locked with no connection left");
        checkHandles();
        checkNothingBeside();
        checkAndEmpty(sandbox->saveDir, QFile::encodeName(sandbox->root), QString());
        if (m_filesSeen != m_expected.files.size())
            violation("a file put in place is missing");
        // Nothing of this input outlives it, so that libFuzzer's count of
        // allocations and frees points at leaks only.
        harness->problems.clear();
    }

private:
    void arrival(const QByteArray &bytes)
    {
        const int slot = m_current;
        m_madeNow.clear();
        const QList<ReceiverModel::Action> actions = m_model.arrive(
            slot, bytes, [this](const QStringList &parts) { return canTake(parts); });
        harness->problems.clear();
        if (namesAfterWrite(actions)) {
            const std::lock_guard hold(commitGate);
            harness->session.handleArrival(&harness->links[slot], bytes);
        } else {
            harness->session.handleArrival(&harness->links[slot], bytes);
        }
        trace("arrival", bytes);
        checkReports(actions);
        for (const ReceiverModel::Action &action : actions) {
            if (action.write)
                m_commits.append({action.parts.join(QLatin1Char('/')), action.content});
        }
    }

    static bool namesAfterWrite(const QList<ReceiverModel::Action> &actions)
    {
        bool written = false;
        for (const ReceiverModel::Action &action : actions) {
            if (written && action.kind == ReceiverModel::Action::Name)
                return true;
            written = written || action.write;
        }
        return false;
    }

    void open()
    {
        int slot = 0;
        while (slot < ArrivalFrames::Slots && m_model.isOpen(slot))
            ++slot;
        if (slot == ArrivalFrames::Slots) {
            trace("open (every slot taken)");
            return;
        }
        m_model.open(slot);
        harness->session.addConnection(&harness->links[slot]);
        m_current = slot;
        trace("open", slot);
    }

    // A closed slot gets the call as well: the session must ignore it.
    void close(int slot)
    {
        const QList<ReceiverModel::Action> actions = m_model.close(slot);
        harness->problems.clear();
        harness->session.removeConnection(&harness->links[slot], CutOffText);
        // A receiver that is done goes now, so that a use of it afterwards
        // is caught.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        trace("close", slot);
        checkReports(actions);
    }

    // Whether the receiver can take an accepted name with the disk as it
    // is before this arrival plus the folders earlier names in it made.
    // Something may be in the way: a non-folder where a folder must go, a
    // folder where the file must go, or a path (or the temporary file's
    // path beside it) too long for the system.
    bool canTake(const QStringList &parts)
    {
        const QString relative = parts.join(QLatin1Char('/'));
        settleIfInTheWay(relative);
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
        QString folder;
        qsizetype folderLength = sandbox->rootName.size(); // where folder's path ends in path
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            folder += (i ? QStringLiteral("/") : QString()) + parts.at(i);
            folderLength = path.indexOf('/', folderLength + 1);
            if (!m_madeNow.contains(folder)) {
                const mode_t kind = kindAt(folderLength);
                if (kind != 0 && kind != S_IFDIR)
                    return false;
            }
        }
        // From here on the folders exist, even when the temporary file
        // cannot be made.
        QString made;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            made += (i ? QStringLiteral("/") : QString()) + parts.at(i);
            m_madeNow.insert(made);
            m_expected.folders.insert(made);
        }
        if (m_madeNow.contains(relative) || kindAt(path.size()) == S_IFDIR)
            return false;
        constexpr qsizetype TemporaryName = sizeof("/.zelvo-part-XXXXXX") - 1;
        return folderLength + TemporaryName < PATH_MAX;
    }

    // Files that earlier arrivals finished may still be on their way into
    // place.  Where one could decide what becomes of this name (a file
    // where one of its folders must go), or the name would replace it
    // before its content was checked, wait for them all first; the disk is
    // then as the model sees it.  Other names need not wait.
    void settleIfInTheWay(const QString &relative)
    {
        for (const Commit &commit : std::as_const(m_commits)) {
            const QString &pending = commit.relative;
            if (pending == relative
                || (relative.startsWith(pending) && relative.at(pending.size()) == QLatin1Char('/'))) {
                settle();
                return;
            }
        }
    }

    void checkReports(const QList<ReceiverModel::Action> &actions)
    {
        QStringList expected;
        for (const ReceiverModel::Action &action : actions) {
            if (!action.reported)
                continue;
            const QString name = action.parts.join(QLatin1Char('/'));
            switch (action.kind) {
            case ReceiverModel::Action::Name:
                expected.append(name.isEmpty() ? QStringLiteral("a name that breaks the name rules")
                                               : QStringLiteral("a name the disk cannot take: ") + name);
                break;
            case ReceiverModel::Action::End:
                expected.append(name.isEmpty() ? QStringLiteral("an end without a file")
                                               : QStringLiteral("a file short of its size: ") + name);
                break;
            case ReceiverModel::Action::CutOff:
                expected.append(QStringLiteral("a file cut off: ") + name);
                break;
            }
        }
        const QStringList &problems = harness->problems;
        if (problems.size() != expected.size()) {
            violation(problems.size() < expected.size() ? "something that must be reported was not"
                                                        : "an unexpected report",
                      QStringLiteral("expected [%1], reported [%2]")
                          .arg(expected.join(QLatin1String(" | ")), problems.join(QLatin1String(" | "))));
        }
    }

    void checkState()
    {
        TransferSession &session = harness->session;
        const bool receiving = m_model.receiving();
        if (session.isReceiving() != receiving)
            violation("the receiving flag does not follow the messages");
        const TransferSession::State state = receiving             ? TransferSession::State::Receiving
                                             : m_model.connected() ? TransferSession::State::Idle
                                                                   : TransferSession::State::WaitingForPeer;
        if (session.state() != state)
            violation("the session state does not follow the receives");
        if (harness->locked != receiving)
            violation("the lock on the units does not follow the receives");
        if (session.receiveName() != m_model.shownName())
            violation("the receive on show is not the right one", session.receiveName());
        if (session.expectedSize() != m_model.shownExpectedSize())
            violation("the announced size on show is wrong", QString::number(session.expectedSize()));
    }

    // Waits until every file finished so far is in place (or failed), in
    // the order they ended, and checks them.
    void settle()
    {
        Harness &h = *harness;
        if (m_commits.isEmpty() && !m_finishing)
            return; // a file put in place that must not be is caught by the next wait, or the last
        if (!h.session.waitForCommits(CommitWaitMs))
            violation("a finished file never came into place");
        // Every result is posted by now; this delivers them.
        h.settling = true;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        h.settling = false;
        if (h.results.size() < m_commits.size())
            violation("a finished file was not reported", m_commits.at(h.results.size()).relative);
        if (h.results.size() > m_commits.size()) {
            const Harness::Result &extra = h.results.at(m_commits.size());
            violation("a file was put in place that must not be", extra.path + extra.failure);
        }
        QStringList touched;
        for (qsizetype i = 0; i < m_commits.size(); ++i) {
            const Commit &commit = m_commits.at(i);
            const Harness::Result &result = h.results.at(i);
            const QString path = savePath(commit.relative);
            if (tracing) {
                std::fprintf(stderr, "  %s %s\n", result.failure.isEmpty() ? "in place:" : "commit failed:",
                             qPrintable(result.failure.isEmpty() ? result.path : result.failure));
            }
            if (!result.failure.isEmpty()) {
                // Only a folder that took the name since it came may stop it.
                struct stat info {};
                if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
                    violation("a finished file could not be put in place", result.failure);
                continue;
            }
            if (result.path != path)
                violation("a file was put in the wrong place", result.path + QLatin1String(" for ") + commit.relative);
            m_expected.files.insert(commit.relative, commit.content);
            if (!touched.contains(commit.relative))
                touched.append(commit.relative);
            if (m_finishing) // nothing can change it before the last look
                m_checkedLast.insert(commit.relative);
        }
        // A later file of the same name replaces an earlier one.
        for (const QString &relative : std::as_const(touched)) {
            if (!holds(QFile::encodeName(savePath(relative)), m_expected.files.value(relative)))
                violation("a file does not hold the content between its name and end", relative);
        }
        m_commits.clear();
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
                if (!m_expected.folders.contains(inside))
                    violation("a folder no accepted name asked for", inside);
                DIR *below = openFolder(full);
                checkAndEmpty(below, full, inside);
                ::closedir(below);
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
        std::fprintf(stderr, "%s %s\n", what, bytes.left(60).toPercentEncoding(" \\/.:").constData());
        for (const QString &text : harness->problems)
            std::fprintf(stderr, "  reported: %s\n", qPrintable(text));
    }

    struct Commit {
        QString relative;
        QByteArray content;
    };

    SessionModel m_model;
    int m_current = 0;
    Expected m_expected;
    QSet<QString> m_madeNow;  // folders made by names earlier in this arrival
    QSet<QString> m_checkedLast; // files whose content the last wait checked
    QList<Commit> m_commits;  // files finished and not yet checked in place, in order
    qsizetype m_filesSeen = 0;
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
        Run run;
        ArrivalFrames::Reader reader(data, size);
        ArrivalFrames::Event event;
        while (reader.next(event)) {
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
