#include "CommitWorker.h"

#include <QFile>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <unistd.h>
#include <vector>

#include "SystemErrorText.h"

namespace zelvo {

namespace {

struct Job {
    quint64 id = 0;
    std::unique_ptr<PartFile> part;
    QByteArray finalName;
    QString finalPath;
    mode_t mode = 0;
    qint64 mtimeMs = -1;
};

} // namespace

struct CommitWorker::Shared {
    std::mutex mutex;
    std::condition_variable wake; // a job was queued or finished, or the workers are to stop
    std::condition_variable idle; // a job finished
    std::deque<Job> queue;
    std::set<QString> running; // final paths of the jobs being run
    std::vector<bool> busy;    // per worker thread: running a job taken off the queue
    int busyCount = 0;
    bool stopping = false; // the workers end as soon as they are not busy
    CommitWorker *owner;   // results go here; null once the owner is gone
    // Results are handed on in the order the commits were asked for: one
    // that finished early waits here for those before it.
    quint64 nextToDeliver = 1;
    std::map<quint64, Result> finished;

    explicit Shared(CommitWorker *o, int threads) : busy(size_t(threads), false), owner(o) {}

    bool allDone() const { return queue.empty() && busyCount == 0; }

    // The first queued job that may start: none for its final path runs,
    // and (taking the queue in order) none for it was asked for earlier.
    std::deque<Job>::iterator nextStartable()
    {
        std::set<QString> passed;
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (!running.count(it->finalPath) && !passed.count(it->finalPath))
                return it;
            passed.insert(it->finalPath);
        }
        return queue.end();
    }

    // Called with mutex held, so owner cannot go away meanwhile.  The calls
    // are queued to the owner's thread, in id order; the owner's
    // destruction drops those that have not run by then.
    void deliver(Result result)
    {
        finished.emplace(result.id, std::move(result));
        for (auto it = finished.find(nextToDeliver); it != finished.end(); it = finished.find(nextToDeliver)) {
            if (owner) {
                QMetaObject::invokeMethod(
                    owner, [o = owner, r = std::move(it->second)] { o->deliver(r); }, Qt::QueuedConnection);
            }
            finished.erase(it);
            ++nextToDeliver;
        }
    }

    // One worker thread.  Holds only this shared state, so it may outlive
    // the owner.
    static void run(std::shared_ptr<Shared> self, size_t index)
    {
        std::unique_lock lock(self->mutex);
        for (;;) {
            auto next = self->queue.end();
            self->wake.wait(lock, [&] {
                if (self->stopping)
                    return true;
                next = self->nextStartable();
                return next != self->queue.end();
            });
            if (self->stopping)
                return;
            Job job = std::move(*next);
            self->queue.erase(next);
            self->running.insert(job.finalPath);
            self->busy[index] = true;
            ++self->busyCount;
            lock.unlock();
            Result result;
            result.id = job.id;
            result.finalPath = job.finalPath;
            const int error = job.part->putInPlace(job.finalName, job.mode, &result.failed, job.mtimeMs);
            job.part.reset();
            if (error != 0)
                result.reason = SystemErrorText::describe(error);
            lock.lock();
            self->running.erase(job.finalPath);
            self->deliver(std::move(result));
            self->busy[index] = false;
            --self->busyCount;
            self->idle.notify_all();
            self->wake.notify_all(); // a job waiting for this path may start
        }
    }
};

CommitWorker::CommitWorker(QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>(this, Threads))
{
    for (size_t i = 0; i < size_t(Threads); ++i)
        m_threads.emplace_back(&Shared::run, m_shared, i);
}

CommitWorker::~CommitWorker()
{
    std::vector<bool> running;
    std::deque<Job> dropped;
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->idle.wait_for(lock, std::chrono::milliseconds(qMax(0, m_shutdownWaitMs)),
                                [this] { return m_shared->allDone(); });
        m_shared->owner = nullptr;
        dropped.swap(m_shared->queue);
        m_shared->stopping = true;
        running = m_shared->busy;
    }
    m_shared->wake.notify_all();
    dropped.clear(); // their temporary files go with them
    // A job that is still running cannot be interrupted; its thread then
    // finishes it on its own and ends.
    for (size_t i = 0; i < m_threads.size(); ++i) {
        if (running[i])
            m_threads[i].detach();
        else
            m_threads[i].join();
    }
}

quint64 CommitWorker::commit(std::unique_ptr<PartFile> part, const QString &finalName, const QString &finalPath,
                             mode_t mode, QObject *context, Done done, qint64 mtimeMs)
{
    Job job;
    job.id = ++m_lastId;
    job.part = part ? std::move(part) : std::make_unique<PartFile>();
    job.finalName = QFile::encodeName(finalName);
    job.finalPath = finalPath;
    job.mode = mode;
    job.mtimeMs = mtimeMs;
    ++m_onItsWay[finalPath];
    m_delivery.insert(job.id, Delivery{context, std::move(done)});
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->queue.push_back(std::move(job));
    }
    m_shared->wake.notify_all();
    return m_lastId;
}

void CommitWorker::deliver(const Result &result)
{
    const auto taken = m_onItsWay.find(result.finalPath);
    if (taken != m_onItsWay.end() && --taken.value() == 0)
        m_onItsWay.erase(taken);
    const Delivery delivery = m_delivery.take(result.id);
    if (delivery.context && delivery.done)
        delivery.done(result);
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
    return int(m_shared->queue.size()) + m_shared->busyCount;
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
