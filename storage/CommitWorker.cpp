#include "CommitWorker.h"

#include <QFile>
#include <QTemporaryFile>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "SystemErrorText.h"

namespace zelvo {

namespace {

struct Job {
    quint64 id = 0;
    int fd = -1;
    QByteArray tempName; // empty when there is no temporary file left to handle
    QByteArray finalName;
    QString finalPath;
    mode_t mode = 0;
    QString failure; // set when the commit failed before it was queued
};

void discard(const Job &job)
{
    if (job.fd >= 0)
        ::close(job.fd);
    if (!job.tempName.isEmpty())
        ::unlink(job.tempName.constData());
}

// Runs on the worker thread.  Returns 0 or the errno of the first step
// that failed; on failure the temporary file is gone.
int perform(const Job &job)
{
    int error = 0;
    if (::fchmod(job.fd, job.mode) != 0 || ::fsync(job.fd) != 0)
        error = errno;
    // Linux releases the descriptor also when close reports EINTR, and the
    // content is already synced then.
    if (::close(job.fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error == 0 && ::rename(job.tempName.constData(), job.finalName.constData()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(job.tempName.constData());
    return error;
}

} // namespace

struct CommitWorker::Shared {
    std::mutex mutex;
    std::condition_variable wake; // a job was queued or the worker is to stop
    std::condition_variable idle; // a job finished
    std::deque<Job> queue;
    bool busy = false;     // the worker is running a job taken off the queue
    bool stopping = false; // the worker ends as soon as it is not busy
    CommitWorker *owner;   // results go here; null once the owner is gone

    explicit Shared(CommitWorker *o) : owner(o) {}

    bool allDone() const { return queue.empty() && !busy; }

    // Called with mutex held, so owner cannot go away meanwhile.  The call
    // is queued to the owner's thread; the owner's destruction drops it if
    // it has not run by then.
    void deliver(const Job &job, int error)
    {
        if (!owner)
            return;
        QMetaObject::invokeMethod(
            owner,
            [o = owner, id = job.id, path = job.finalPath, failure = job.failure, error]() {
                const auto taken = o->m_onItsWay.find(path);
                if (taken != o->m_onItsWay.end() && --taken.value() == 0)
                    o->m_onItsWay.erase(taken);
                if (failure.isEmpty() && error == 0)
                    Q_EMIT o->committed(id, path);
                else
                    Q_EMIT o->commitFailed(id, path, failure.isEmpty() ? SystemErrorText::describe(error) : failure);
            },
            Qt::QueuedConnection);
    }

    // The worker thread: one job at a time, in queue order.  Holds only
    // this shared state, so it may outlive the owner.
    static void run(std::shared_ptr<Shared> self)
    {
        std::unique_lock lock(self->mutex);
        for (;;) {
            self->wake.wait(lock, [&] { return self->stopping || !self->queue.empty(); });
            if (self->stopping)
                return;
            Job job = std::move(self->queue.front());
            self->queue.pop_front();
            self->busy = true;
            lock.unlock();
            const int error = job.failure.isEmpty() ? perform(job) : 0;
            lock.lock();
            self->deliver(job, error);
            self->busy = false;
            self->idle.notify_all();
        }
    }
};

CommitWorker::CommitWorker(QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>(this)), m_thread(&Shared::run, m_shared)
{
}

CommitWorker::~CommitWorker()
{
    bool running;
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->idle.wait_for(lock, std::chrono::milliseconds(qMax(0, m_shutdownWaitMs)),
                                [this] { return m_shared->allDone(); });
        m_shared->owner = nullptr;
        for (const Job &job : m_shared->queue)
            discard(job);
        m_shared->queue.clear();
        m_shared->stopping = true;
        running = m_shared->busy;
    }
    m_shared->wake.notify_all();
    // A job that is still running cannot be interrupted; the thread then
    // finishes it on its own and ends.
    if (running)
        m_thread.detach();
    else
        m_thread.join();
}

quint64 CommitWorker::commit(int fd, const QString &tempPath, const QString &finalPath, mode_t mode)
{
    return enqueue(fd, tempPath, finalPath, mode, QString());
}

quint64 CommitWorker::commit(QTemporaryFile &part, const QString &finalPath, mode_t mode)
{
    const QString tempPath = part.fileName();
    QString failure;
    int fd = -1;
    if (!part.isOpen())
        failure = SystemErrorText::describe(EBADF);
    else if (!part.flush())
        failure = part.errorString();
    else if ((fd = ::fcntl(part.handle(), F_DUPFD_CLOEXEC, 0)) < 0)
        failure = SystemErrorText::describe(errno);
    if (!failure.isEmpty()) {
        if (!tempPath.isEmpty()) // a file never opened has no name and nothing on disk
            part.remove();
        return enqueue(-1, QString(), finalPath, mode, failure);
    }
    part.setAutoRemove(false);
    part.close();
    return enqueue(fd, tempPath, finalPath, mode, QString());
}

quint64 CommitWorker::enqueue(int fd, const QString &tempPath, const QString &finalPath, mode_t mode,
                              const QString &failure)
{
    Job job;
    job.id = ++m_lastId;
    job.fd = fd;
    job.tempName = QFile::encodeName(tempPath);
    job.finalName = QFile::encodeName(finalPath);
    job.finalPath = finalPath;
    job.mode = mode;
    job.failure = failure;
    ++m_onItsWay[finalPath];
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->queue.push_back(std::move(job));
    }
    m_shared->wake.notify_one();
    return m_lastId;
}

bool CommitWorker::waitForAll(int timeoutMs)
{
    std::unique_lock lock(m_shared->mutex);
    const auto done = [this] { return m_shared->allDone(); };
    if (timeoutMs < 0) {
        m_shared->idle.wait(lock, done);
        return true;
    }
    return m_shared->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

int CommitWorker::pending() const
{
    const std::lock_guard lock(m_shared->mutex);
    return int(m_shared->queue.size()) + (m_shared->busy ? 1 : 0);
}

bool CommitWorker::isOnItsWay(const QString &finalPath) const
{
    return m_onItsWay.contains(finalPath);
}

void CommitWorker::setShutdownWait(int ms)
{
    m_shutdownWaitMs = ms;
}

} // namespace zelvo
