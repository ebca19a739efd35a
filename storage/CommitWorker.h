#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "PartFile.h"

namespace zelvo {

// Puts finished files in place away from the event loop.  A commit waits
// for the file's content to be written, gives it its permissions, syncs it
// to disk, closes it, renames the temporary file to the final name
// (relative to the folder it was made in) and syncs that folder, so the
// final name only ever shows complete content, and once the commit is
// reported, name and content survive a crash.  Syncing can take seconds
// for a large file, and milliseconds even for a small one; here it runs on
// a few worker threads at once, so many small files do not wait for each
// other's syncs one by one (the file system writes concurrent syncs out
// together).  Commits to the same final path run strictly in the order
// they were asked for, so of two commits to one name the later one's
// content stays.
//
// Every commit ends with exactly one call of its own done function, made
// on the thread this object lives on through its event loop (never from
// inside commit()), in the order the commits were asked for, and only
// while the context given with it exists.  A failed commit removes its
// temporary file: no temporary file is left behind, also not by commits
// still waiting when this object is destroyed.
class CommitWorker : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultShutdownWaitMs = 10000;
    // Commits running at once.
    static constexpr int Threads = 4;

    struct Result {
        quint64 id = 0;
        QString finalPath;
        // The step that failed (None: the file is in place) and its cause
        // as SystemErrorText describes the failed call's errno.
        PartFile::Step failed = PartFile::Step::None;
        QString reason;

        bool ok() const { return failed == PartFile::Step::None; }
    };
    using Done = std::function<void(const Result &)>;

    explicit CommitWorker(QObject *parent = nullptr);
    // Waits up to the shutdown wait for the commits asked for so far, then
    // discards those that have not started (their temporary files are
    // removed) and delivers no more results.  A commit still running after
    // the wait (a sync that hangs) is finished by its thread on its own.
    ~CommitWorker() override;

    // Puts part (whose content has all been handed to it) in place as
    // finalName in the folder it was made in, with permissions mode (and
    // modification time mtimeMs, ms since 1970, unless it is negative);
    // finalPath is that place's path, what the result and isOnItsWay()
    // know it by.  done is called with the result while context exists.
    // Returns the id the result carries.
    quint64 commit(std::unique_ptr<PartFile> part, const QString &finalName, const QString &finalPath, mode_t mode,
                   QObject *context, Done done, qint64 mtimeMs = -1);

    // Blocks for up to timeoutMs (negative: without limit) until every
    // commit asked for so far has finished on disk.  The results are still
    // delivered through the event loop afterwards.  Returns whether all
    // finished.
    bool waitForAll(int timeoutMs);

    // Commits asked for that have not yet finished on disk.
    int pending() const;

    // A commit to finalPath was asked for and its result is not delivered
    // yet: the path is taken by a file on its way into place.
    bool isOnItsWay(const QString &finalPath) const;

    // How long the destructor waits for unfinished commits.
    void setShutdownWait(int ms);

private:
    struct Shared;
    struct Delivery {
        QPointer<QObject> context;
        Done done;
    };
    void deliver(const Result &result);

    std::shared_ptr<Shared> m_shared; // also held by the worker threads
    std::vector<std::thread> m_threads;
    quint64 m_lastId = 0;
    QHash<QString, int> m_onItsWay;      // final paths of undelivered commits, on this object's thread
    QHash<quint64, Delivery> m_delivery; // where each undelivered result goes
    int m_shutdownWaitMs = DefaultShutdownWaitMs;
};

} // namespace zelvo
