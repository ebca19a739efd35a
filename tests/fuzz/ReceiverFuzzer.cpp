// libFuzzer target for the file receiver.  Each input is cut into arrivals
// and connection events (ArrivalFrames) that one fresh receiver handles in
// order, saving into <parent>/save.  Beside surviving them, the receiver
// must agree with ReceiverModel after every event, and when it is gone:
//  - every file it reports is in the right place inside the save directory
//    and holds exactly the content between its name and end messages;
//  - a name the model accepts is refused only when something on disk is in
//    the way; a name the model refuses is never used and is reported;
//  - its receiving flag and the transfer buttons follow the model;
//  - afterwards <parent> holds nothing but the save directory, the save
//    directory only the reported files (no temporary files left) and the
//    folders that accepted names asked for, and no file is left open (a
//    temporary file may have no name until it is put in place).
// Each input runs with <parent> as the current folder, so a write by a
// relative path is caught too.  (A sanitizer report during an input
// therefore leaves its crash file in <parent> unless -artifact_prefix is an
// absolute path, as scripts/fuzz.sh gives it.)
// A violation prints what went wrong and aborts, which libFuzzer records as
// a crash with the input that caused it.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ArrivalFrames.h"
#include "FakeView.h"
#include "FileReceiver.h"
#include "ReceiverModel.h"

using namespace zelvo;
using namespace zelvo::fuzz;

namespace {

// ZELVO_FUZZ_TRACE=1 prints each event and what came of it, for replaying
// an input by hand.
const bool tracing = qEnvironmentVariableIsSet("ZELVO_FUZZ_TRACE");

void trace(const char *what, const QByteArray &bytes, const QStringList &written, const QStringList &failures)
{
    if (!tracing)
        return;
    std::fprintf(stderr, "%s %s\n", what, bytes.left(40).toPercentEncoding(" \\/.:").constData());
    for (const QString &path : written)
        std::fprintf(stderr, "  written: %s\n", qPrintable(path));
    for (const QString &reason : failures)
        std::fprintf(stderr, "  failed: %s\n", qPrintable(reason));
}

struct Sandbox {
    QTemporaryDir parent{QDir::tempPath() + QStringLiteral("/zelvo-fuzz-XXXXXX")};
    QString save;
    QString root; // canonical form of save: what the receiver's paths start with
    QString home; // the current folder the fuzzer was started in
};

Sandbox *sandbox = nullptr;

[[noreturn]] void violation(const char *what, const QString &detail = QString())
{
    QDir::setCurrent(sandbox->home); // where libFuzzer writes the crash file
    std::fprintf(stderr, "receiver fuzzer: %s%s%s\n", what, detail.isEmpty() ? "" : ": ",
                 detail.toLocal8Bit().constData());
    std::fflush(stderr);
    std::abort();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        violation("reported file cannot be read", path);
    return file.readAll();
}

// Something on disk keeps the receiver from using an accepted name: a
// non-folder where a folder must go, a folder where the file must go, or a
// path (or the temporary file beside it) too long for the system.
bool blockedOnDisk(const QStringList &parts)
{
    QString path = sandbox->root;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        path += QLatin1Char('/') + parts.at(i);
        const QFileInfo info(path);
        const bool last = i + 1 == parts.size();
        if (!last && info.exists() && !info.isDir())
            return true;
        if (last && info.isDir())
            return true;
    }
    constexpr qsizetype TemporaryNameRoom = 32;
    return QFile::encodeName(path).size() + TemporaryNameRoom >= PATH_MAX;
}

// Files and folders the receiver may leave in the save directory.
struct Expected {
    QHash<QString, QByteArray> files; // relative path -> content
    QSet<QString> folders;            // relative paths
};

const QDir::Filters AllEntries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

void checkNothingBeside()
{
    const QStringList top = QDir(sandbox->parent.path()).entryList(AllEntries);
    if (top != QStringList{QStringLiteral("save")})
        violation("something was written beside the save directory", top.join(QLatin1String(", ")));
}

void checkStep(const ReceiverModel::Step &step, const QStringList &written, const QStringList &failures,
                  ReceiverModel &model, Expected &expected)
{
    if (step.name || step.end)
        checkNothingBeside();
    if (step.name && !step.parts.isEmpty()) {
        for (qsizetype i = 1; i < step.parts.size(); ++i)
            expected.folders.insert(step.parts.mid(0, i).join(QLatin1Char('/')));
        if (!failures.isEmpty()) {
            if (!blockedOnDisk(step.parts))
                violation("a usable name was refused", failures.join(QLatin1String(" | ")));
            model.dropCurrentFile();
        }
    } else if (step.name && failures.isEmpty()) {
        violation("a name that must be refused was taken silently");
    }

    if (!step.write) {
        if (!written.isEmpty())
            violation("a file was written that must not be", written.join(QLatin1String(" | ")));
        return;
    }
    const QString relative = step.parts.join(QLatin1Char('/'));
    if (written.size() != 1)
        violation("a finished file was not written exactly once", relative + QLatin1String(" <- ")
                                                                      + failures.join(QLatin1String(" | ")));
    if (written.first() != sandbox->root + QLatin1Char('/') + relative)
        violation("a file was written in the wrong place", written.first() + QLatin1String(" for ") + relative);
    if (readAll(written.first()) != step.content)
        violation("a file does not hold the content between its name and end", relative);
    expected.files.insert(relative, step.content);
}

void checkTree(const Expected &expected)
{
    checkNothingBeside();
    qsizetype files = 0;
    QDirIterator it(sandbox->save, AllEntries, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(sandbox->save).relativeFilePath(info.filePath());
        if (info.isSymLink() || !(info.isFile() || info.isDir()))
            violation("an unexpected kind of entry in the save directory", relative);
        if (info.isDir()) {
            if (!expected.folders.contains(relative))
                violation("a folder no accepted name asked for", relative);
            continue;
        }
        ++files;
        const auto file = expected.files.constFind(relative);
        if (file == expected.files.cend())
            violation("a file that was never reported (a temporary file left behind?)", relative);
        if (readAll(info.filePath()) != *file)
            violation("a reported file changed afterwards", relative);
    }
    if (files != expected.files.size())
        violation("a reported file is missing");
}

// Open file handles of this process: a temporary file can live without a
// name, held only by its handle.
qsizetype openHandles()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

void emptySaveDirectory()
{
    QDir save(sandbox->save);
    if (!save.removeRecursively() || !QDir().mkpath(sandbox->save))
        violation("cannot empty the save directory", sandbox->save);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "receiver-fuzzer";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    static Sandbox box; // removed with its contents when the fuzzer exits
    sandbox = &box;
    sandbox->home = QDir::currentPath();
    if (!sandbox->parent.isValid())
        violation("cannot create the temporary parent folder", sandbox->parent.errorString());
    sandbox->save = sandbox->parent.filePath(QStringLiteral("save"));
    if (!QDir().mkpath(sandbox->save))
        violation("cannot create the save directory", sandbox->save);
    sandbox->root = QFileInfo(sandbox->save).canonicalFilePath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    emptySaveDirectory();
    if (!QDir::setCurrent(sandbox->parent.path()))
        violation("cannot enter the temporary parent folder", sandbox->parent.path());
    const QList<ArrivalFrames::Event> events = ArrivalFrames::split(data, size);
    const qsizetype handlesBefore = openHandles();

    test::FakeView view;
    const QString saveText = sandbox->save;
    auto receiver = std::make_unique<FileReceiver>();
    receiver->setSaveDirectory(saveText);
    view.watch(*receiver);
    QStringList written;
    QStringList failures;
    QObject::connect(receiver.get(), &FileReceiver::fileReceived, [&written](const QString &path) {
        written.append(path);
    });
    QObject::connect(receiver.get(), &FileReceiver::receiveFailed, [&failures](const QString &reason) {
        failures.append(reason);
    });

    ReceiverModel model;
    Expected expected;
    for (const ArrivalFrames::Event &event : events) {
        written.clear();
        failures.clear();
        ReceiverModel::Step step;
        switch (event.kind) {
        case ArrivalFrames::Event::Arrival:
            receiver->handleArrival(event.bytes);
            step = model.arrive(event.bytes);
            break;
        case ArrivalFrames::Event::ConnectionChanged:
            receiver->connectionChanged();
            model.connectionChanged();
            break;
        case ArrivalFrames::Event::ConnectionLost:
            // What the windows do when the peer is gone.
            receiver->connectionChanged();
            receiver->abandon(QStringLiteral("connection lost"));
            model.connectionLost();
            break;
        }
        trace(event.kind == ArrivalFrames::Event::Arrival          ? "arrival"
              : event.kind == ArrivalFrames::Event::ConnectionChanged ? "connection changed"
                                                                      : "connection lost",
              event.bytes, written, failures);
        checkStep(step, written, failures, model, expected);
        if (receiver->isReceiving() != model.receiving())
            violation("the receiving flag does not follow the messages");
        if (view.buttonsEnabled == model.receiving())
            violation("the transfer buttons do not follow the receiving flag");
    }
    receiver.reset(); // discards a file still in progress
    if (openHandles() != handlesBefore)
        violation("the receiver left a file open");
    checkTree(expected);
    QDir::setCurrent(sandbox->home);
    return 0;
}
