#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "PartFile.h"
#include "ReadAhead.h"

namespace zelvo {

// Every disk call of received and sent content, off the event loop: the
// files being written (PartFile, handed over once made), the files being
// read for sending (ReadAhead), and the commits that put finished files in
// place.  Callers queue requests and return at once; a few threads of this
// object's own carry them out.
//
// Requests run in the order they were asked for, one at a time per file:
// a file's writes, then its commit or keep.  Commits to the same final
// path, and everything done with the content kept under one name, also run
// strictly in request order, so of two commits to one name the later one's
// content stays.  Requests of different files run side by side: a commit
// is a sync, which takes milliseconds even for a small file and seconds for
// a large one, and the file system writes concurrent syncs out together,
// so many small files do not wait for each other's syncs one by one.  At
// most Threads - 1 commits run at once: reads and writes never wait for
// syncs.
//
// A commit gives the file its permissions, syncs it, renames it to its
// final name (relative to the folder it was made in) and syncs that
// folder, so the final name only ever shows complete content, and once the
// commit is reported, name and content survive a crash.
//
// Results (of commits and of taking kept content over) come on the thread
// this object lives on, through its event loop, never from inside the
// request, in the order they were asked for, and only while the context
// given with them exists.  No temporary file is left behind: a file given
// up, or still waiting when this object is destroyed, goes with its
// content.
//
// Memory for content waiting to be written is bounded by whoever hands it
// over: once HoldAt bytes wait, whenCaughtUp() tells the caller to stop
// reading until half of them are written.  write() itself waits only for a
// caller that went on far beyond that (WaitBeyond).
class StorageWorker : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultShutdownWaitMs = 10000;
    // Requests carried out at once.
    static constexpr int Threads = 4;
    // Memory kept for content waiting to be written (whole arrays, where
    // kept) at which writers are asked to hold, and beyond which write()
    // waits.
    static constexpr qint64 HoldAt = 8 * 1024 * 1024;
    static constexpr qint64 WaitBeyond = 8 * HoldAt;

    // A file handed over; 0 is none.
    using FileId = quint64;
    // Sees the content of a file as it goes by (written or read back), on
    // one of this object's threads, in order.
    using Tap = std::function<void(QByteArrayView bytes)>;

    struct Result {
        quint64 id = 0;
        QString finalPath;
        // The step that failed (None: the file is in place; Writing: an
        // earlier write) and its cause as SystemErrorText describes the
        // failed call's errno.
        PartFile::Step failed = PartFile::Step::None;
        QString reason;
        // The commit's check found the content wrong: it was discarded.
        bool rejected = false;

        bool ok() const { return failed == PartFile::Step::None && !rejected; }
    };
    using Done = std::function<void(const Result &)>;

    // shutdownWaitMs: how long the destructor waits for requests not yet
    // carried out.
    explicit StorageWorker(QObject *parent = nullptr, int shutdownWaitMs = DefaultShutdownWaitMs);
    // Waits up to the shutdown wait for what was asked so far, then drops
    // what has not started (temporary files removed) and delivers no more
    // results.  A request still running after the wait (a sync that hangs)
    // is finished by its thread on its own.
    ~StorageWorker() override;

    // Takes part over: from now on only this object touches it.  A null or
    // unopened part is taken too (its writes and commit fail with EBADF).
    FileId add(std::unique_ptr<PartFile> part);
    // Queues bytes to be written after what file holds, tap seeing them.
    // When bytes lie within holder, holder is kept (shared, not copied)
    // until they are written.  False with errno set once a write of the
    // file has failed (the rest is dropped then); the failure is also what
    // its commit reports.
    bool write(FileId file, QByteArrayView bytes, const QByteArray &holder = QByteArray(), Tap tap = {});
    // Gives the file up: what waits to be written is dropped and the
    // temporary file goes; then runs on one of this object's threads.
    void discard(FileId file, std::function<void()> then = {});
    // Keeps the file as name in the folder open as toFolderFd (which now
    // belongs to this request), replacing a file of that name, once what
    // was handed over is written; keptPath names that place for the order
    // of requests.  Nothing is kept after a failed write.
    void keep(FileId file, int toFolderFd, const QByteArray &name, const QString &keptPath);

    // Takes the content kept as name in the folder open as keptFolderFd
    // over as file, in place of its empty temporary file: moved into the
    // folder open as fileFolderFd (both descriptors now belong to this
    // request) when it is a regular file of 1 to maxBytes bytes that fresh
    // finds of use; otherwise it is removed.  The content taken over is
    // read back through tap.  done gets the bytes taken over, 0 when none
    // (unreadable content is removed too).
    using Held = std::function<void(qint64 held)>;
    using Fresh = std::function<bool(const struct stat &kept)>;
    void takeKept(FileId file, int keptFolderFd, int fileFolderFd, const QByteArray &name, const QString &keptPath,
                  qint64 maxBytes, Fresh fresh, Tap tap, QObject *context, Held done);

    // Puts file (whose content has all been handed over) in place as
    // finalName in the folder it was made in, with permissions mode (and
    // modification time mtimeMs, ms since 1970, unless it is negative);
    // finalPath is that place's path, what the result and isOnItsWay()
    // know it by.  check, when given, runs once the content is written and
    // decides whether it goes in place at all.  done is called with the
    // result while context exists.  Returns the id the result carries.
    quint64 commit(FileId file, const QString &finalName, const QString &finalPath, mode_t mode, qint64 mtimeMs,
                   std::function<bool()> check, QObject *context, Done done);

    // Reads the file open as fd (which now belongs to the reader) ahead of
    // its caller, see ReadAhead.  ready is called on context's thread
    // (queued) when the reader, found empty, has something again.
    std::unique_ptr<ReadAhead> readAhead(int fd, const ReadAhead::Plan &plan, QObject *context,
                                         std::function<void()> ready);

    // While at least HoldAt bytes wait to be written: resume is called
    // once, on this object's thread (queued) while context exists, when
    // they have fallen to half of that, and true is returned.  False
    // (resume dropped) when the writes are not behind.
    bool whenCaughtUp(QObject *context, std::function<void()> resume);

    // Blocks for up to timeoutMs (negative: without limit) until every
    // request so far (commits, files given up or kept, reads ahead) has
    // been carried out on disk.  The results are still delivered through
    // the event loop afterwards.  Returns whether all were.
    bool waitForAll(int timeoutMs);
    // Commits asked for that have not yet finished on disk.
    int pendingCommits() const;
    // A commit to finalPath was asked for and its result is not delivered
    // yet: the path is taken by a file on its way into place.
    bool isOnItsWay(const QString &finalPath) const;

private:
    struct Shared;
    struct Job;
    void enqueue(Job &&job);
    void deliver(const std::function<void()> &result);

    std::shared_ptr<Shared> m_shared; // also held by the threads
    std::vector<std::thread> m_threads;
    quint64 m_lastFile = 0;
    quint64 m_lastCommit = 0;
    QHash<QString, int> m_onItsWay; // final paths of undelivered commits, on this object's thread
    int m_shutdownWaitMs;
};

} // namespace zelvo
