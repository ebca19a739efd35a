#include "CommitWorker.h"

#include <QFile>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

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
    void deliver(Result result)
    {
        if (!owner)
            return;
        QMetaObject::invokeMethod(
            owner, [o = owner, result = std::move(result)] { o->deliver(result); }, Qt::QueuedConnection);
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
            Result result;
            result.id = job.id;
            result.finalPath = job.finalPath;
            const int error = job.part->putInPlace(job.finalName, job.mode, &result.failed, job.mtimeMs);
            if (error != 0)
                result.reason = SystemErrorText::describe(error);
            job.part.reset();
            lock.lock();
            self->deliver(std::move(result));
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
    // A job that is still running cannot be interrupted; the thread then
    // finishes it on its own and ends.
    if (running)
        m_thread.detach();
    else
        m_thread.join();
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
    m_shared->wake.notify_one();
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
