#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <sys/types.h>
#include <thread>

class QTemporaryFile;

namespace zelvo {

// Puts finished files in place away from the event loop.  A commit gives
// the content its permissions, syncs it to disk, closes it and renames the
// temporary file to the final name, so the final name only ever shows
// complete, durable content.  Syncing a large file can take seconds; here
// it runs on one worker thread, and commits run strictly in the order they
// were asked for, so two commits to the same name leave the later one's
// content.
//
// Every commit ends with exactly one of committed or commitFailed, emitted
// on the thread this object lives on through its event loop (never from
// inside commit()), in the order the commits were asked for.  A failed
// commit removes its temporary file: no temporary file is left behind,
// also not by commits still waiting when this object is destroyed.
class CommitWorker : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultShutdownWaitMs = 10000;

    explicit CommitWorker(QObject *parent = nullptr);
    // Waits up to the shutdown wait for the commits asked for so far, then
    // discards those that have not started (their temporary files are
    // removed) and delivers no more results.  A commit still running after
    // the wait (a sync that hangs) is finished by the worker on its own.
    ~CommitWorker() override;

    // Commits the file open as fd (ownership passes here: it is closed by
    // the worker in any case) whose name is tempPath, as finalPath with
    // permissions mode.  The content must be fully written to fd already.
    // Returns the id the result is reported with.
    quint64 commit(int fd, const QString &tempPath, const QString &finalPath, mode_t mode);

    // Same for an open temporary file: flushes it and hands a duplicate of
    // its handle to the worker, then closes it and turns off its automatic
    // removal, so it may be destroyed right after this returns.  A flush
    // that fails removes the file and is reported through commitFailed like
    // any other failure.
    quint64 commit(QTemporaryFile &part, const QString &finalPath, mode_t mode);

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

Q_SIGNALS:
    void committed(quint64 id, const QString &finalPath);
    // reason is the cause as SystemErrorText describes the failed call's
    // errno (the file's own error text when flushing failed), without the
    // path.
    void commitFailed(quint64 id, const QString &finalPath, const QString &reason);

private:
    struct Shared;
    quint64 enqueue(int fd, const QString &tempPath, const QString &finalPath, mode_t mode, const QString &failure);

    std::shared_ptr<Shared> m_shared; // also held by the worker thread
    std::thread m_thread;
    quint64 m_lastId = 0;
    QHash<QString, int> m_onItsWay; // final paths of undelivered commits, on this object's thread
    int m_shutdownWaitMs = DefaultShutdownWaitMs;
};

} // namespace zelvo
