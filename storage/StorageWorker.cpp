#include "StorageWorker.h"

#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "SystemErrorText.h"

namespace zelvo {

namespace {

// A file handed over, as the requests about it see it.
struct Slot {
    std::unique_ptr<PartFile> part;
    int error = 0; // errno of the first failed write
};

// Bytes handed to write() with the array that holds them (a copy, or the
// caller's own array shared).
struct Block {
    QByteArray holder;
    QByteArrayView bytes;
    // What it keeps in memory: its holder's whole allocation.
    qint64 memory() const { return std::max(holder.size(), holder.capacity()); }
};

void closeFd(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace

struct StorageWorker::Job {
    FileId file = 0;  // requests of one file run one at a time, in order
    QString path;     // so do those naming one path; empty: none
    qint64 memory = 0; // content waiting to be written
    bool commit = false;
    bool last = false;   // the file is done with afterwards
    quint64 order = 0;   // where its result goes in the order of results; 0: none
    // Runs on one of the threads with the file's slot (null when the file
    // is not one handed over); returns what to call on the owner's thread
    // (nothing: no call) and sets *again to be queued once more.
    std::function<std::function<void()>(Slot *slot, bool *again)> work;
};

struct StorageWorker::Shared {
    std::mutex mutex;
    std::condition_variable wake;    // a request was queued, or the threads are to stop
    std::condition_variable settled; // a request ended
    std::deque<Job> queue;
    std::unordered_map<FileId, Slot> files;
    std::unordered_set<FileId> busyFiles;
    std::set<QString> busyPaths;
    std::vector<bool> busy; // per thread: running a request
    int busyCount = 0;
    int busyCommits = 0; // at most Threads - 1: one thread is always there for reads and writes
    bool stopping = false;
    StorageWorker *owner; // results go here; null once the owner is gone
    qint64 unwritten = 0; // memory of content waiting to be written
    std::vector<std::function<void()>> caughtUp; // waiting for the writes to catch up
    int commitsLeft = 0;                          // commits asked for, not finished on disk
    quint64 lastOrder = 0;
    quint64 nextToDeliver = 1;
    std::map<quint64, std::function<void()>> finished; // results that wait for earlier ones

    Shared(StorageWorker *o, int threads) : busy(size_t(threads), false), owner(o) {}

    bool allDone() const { return queue.empty() && busyCount == 0; }

    // The first queued request that may start: nothing of its file or path
    // runs, and (taking the queue in order) nothing of them was asked for
    // earlier.
    std::deque<Job>::iterator nextStartable()
    {
        std::unordered_set<FileId> passedFiles;
        std::set<QString> passedPaths;
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            const bool fileFree = it->file == 0 || (!busyFiles.count(it->file) && !passedFiles.count(it->file));
            const bool pathFree
                = it->path.isEmpty() || (!busyPaths.count(it->path) && !passedPaths.count(it->path));
            if (fileFree && pathFree && (!it->commit || busyCommits < int(busy.size()) - 1))
                return it;
            if (it->file != 0)
                passedFiles.insert(it->file);
            if (!it->path.isEmpty())
                passedPaths.insert(it->path);
        }
        return queue.end();
    }

    // Content left the queue: writers that wait for it to catch up go on
    // once half of the bound is left.
    void written(qint64 memory)
    {
        unwritten -= memory;
        if (unwritten <= HoldAt / 2 && !caughtUp.empty()) {
            for (const auto &call : std::exchange(caughtUp, {}))
                call();
        }
    }

    // With mutex held, so owner cannot go away meanwhile.  Calls are
    // queued to the owner's thread in request order; the owner's
    // destruction drops those that have not run by then.
    void deliver(quint64 order, std::function<void()> result)
    {
        finished.emplace(order, std::move(result));
        for (auto it = finished.find(nextToDeliver); it != finished.end(); it = finished.find(nextToDeliver)) {
            if (owner && it->second) {
                QMetaObject::invokeMethod(
                    owner, [o = owner, call = std::move(it->second)] { o->deliver(call); }, Qt::QueuedConnection);
            }
            finished.erase(it);
            ++nextToDeliver;
        }
    }

    // One thread.  Holds only this shared state, so it may outlive the
    // owner.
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
            if (job.file != 0)
                self->busyFiles.insert(job.file);
            if (!job.path.isEmpty())
                self->busyPaths.insert(job.path);
            self->busy[index] = true;
            ++self->busyCount;
            if (job.commit)
                ++self->busyCommits;
            // Another request may run beside this one.
            if (self->nextStartable() != self->queue.end())
                self->wake.notify_one();
            const auto slot = self->files.find(job.file);
            Slot *const own = slot == self->files.end() ? nullptr : &slot->second;
            lock.unlock();
            bool again = false;
            std::function<void()> result = job.work(own, &again);
            std::unique_ptr<PartFile> gone;
            lock.lock();
            if (job.file != 0)
                self->busyFiles.erase(job.file);
            if (!job.path.isEmpty())
                self->busyPaths.erase(job.path);
            self->written(job.memory);
            job.memory = 0;
            if (job.commit) {
                --self->commitsLeft;
                --self->busyCommits;
            }
            if (job.last || (self->stopping && own)) {
                if (const auto it = self->files.find(job.file); it != self->files.end()) {
                    gone = std::move(it->second.part);
                    self->files.erase(it);
                }
            }
            if (job.order != 0)
                self->deliver(job.order, std::move(result));
            if (again && !self->stopping)
                self->queue.push_back(std::move(job));
            self->busy[index] = false;
            --self->busyCount;
            // What waited for this file or path is taken by this thread
            // itself, which looks at the queue again now.
            self->settled.notify_all();
            if (gone) {
                lock.unlock();
                gone.reset(); // its temporary file goes
                lock.lock();
            }
        }
    }
};

StorageWorker::StorageWorker(QObject *parent, int shutdownWaitMs)
    : QObject(parent), m_shared(std::make_shared<Shared>(this, Threads)), m_shutdownWaitMs(shutdownWaitMs)
{
    for (size_t i = 0; i < size_t(Threads); ++i)
        m_threads.emplace_back(&Shared::run, m_shared, i);
}

StorageWorker::~StorageWorker()
{
    std::vector<bool> running;
    std::deque<Job> dropped;
    std::vector<std::unique_ptr<PartFile>> parts;
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->settled.wait_for(lock, std::chrono::milliseconds(std::max(0, m_shutdownWaitMs)),
                                   [this] { return m_shared->allDone(); });
        m_shared->owner = nullptr;
        dropped.swap(m_shared->queue);
        m_shared->stopping = true;
        m_shared->caughtUp.clear();
        running = m_shared->busy;
        // Files no request is busy with go now; a busy one goes when its
        // request has ended.
        for (auto it = m_shared->files.begin(); it != m_shared->files.end();) {
            if (m_shared->busyFiles.count(it->first)) {
                ++it;
                continue;
            }
            parts.push_back(std::move(it->second.part));
            it = m_shared->files.erase(it);
        }
    }
    m_shared->wake.notify_all();
    dropped.clear();
    parts.clear(); // their temporary files go with them
    // A request that is still running cannot be interrupted; its thread
    // then finishes it on its own and ends.
    for (size_t i = 0; i < m_threads.size(); ++i) {
        if (running[i])
            m_threads[i].detach();
        else
            m_threads[i].join();
    }
}

void StorageWorker::enqueue(Job &&job)
{
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->queue.push_back(std::move(job));
    }
    m_shared->wake.notify_one();
}

void StorageWorker::deliver(const std::function<void()> &result)
{
    result();
}

StorageWorker::FileId StorageWorker::add(std::unique_ptr<PartFile> part)
{
    const FileId id = ++m_lastFile;
    const std::lock_guard lock(m_shared->mutex);
    m_shared->files[id].part = part ? std::move(part) : std::make_unique<PartFile>();
    return id;
}

bool StorageWorker::write(FileId file, QByteArrayView bytes, const QByteArray &holder, Tap tap)
{
    // The holder is kept instead of a copy when it owns its bytes (one made
    // by fromRawData() has no capacity of its own) and they are at least
    // half of its allocation; what waits is counted by the memory it keeps,
    // whole holders included.  A copy is made before the lock is taken: the
    // threads never wait for it.
    Block block;
    const char *const from = holder.constData();
    if (holder.capacity() > 0 && bytes.size() * 2 >= holder.capacity() && bytes.data() >= from
        && bytes.data() + bytes.size() <= from + holder.size()) {
        block.holder = holder;
        block.bytes = bytes;
    } else {
        block.holder = QByteArray(bytes.data(), bytes.size());
        block.bytes = block.holder;
    }
    Job job;
    job.file = file;
    job.memory = block.memory();
    bool wake = true;
    {
        std::unique_lock lock(m_shared->mutex);
        const auto slot = m_shared->files.find(file);
        if (slot == m_shared->files.end()) {
            errno = EBADF;
            return false;
        }
        // Only a caller that did not hold when told to waits, and a block
        // larger than the bound goes alone.
        m_shared->settled.wait(lock, [&] {
            return slot->second.error != 0 || m_shared->unwritten == 0
                || m_shared->unwritten + job.memory <= WaitBeyond;
        });
        if (slot->second.error != 0) {
            errno = slot->second.error;
            return false;
        }
        if (bytes.isEmpty())
            return true;
        m_shared->unwritten += job.memory;
        job.work = [this, block = std::move(block), tap = std::move(tap)](Slot *own, bool *) {
            if (tap)
                tap(block.bytes);
            if (own && own->error == 0) {
                const int error = own->part ? own->part->write(block.bytes) : EBADF;
                if (error != 0) {
                    const std::lock_guard failed(m_shared->mutex);
                    own->error = error;
                }
            }
            return std::function<void()>();
        };
        // A thread busy with this file takes the write itself once done.
        wake = !m_shared->busyFiles.count(file);
        m_shared->queue.push_back(std::move(job));
    }
    if (wake)
        m_shared->wake.notify_one();
    return true;
}

void StorageWorker::discard(FileId file, std::function<void()> then)
{
    Job job;
    job.file = file;
    job.last = true;
    job.work = [then = std::move(then)](Slot *own, bool *) {
        if (own)
            own->part.reset();
        if (then)
            then();
        return std::function<void()>();
    };
    {
        const std::lock_guard lock(m_shared->mutex);
        // What waits to be written is of no more use.
        qint64 dropped = 0;
        std::erase_if(m_shared->queue, [&](const Job &queued) {
            if (queued.file != file)
                return false;
            dropped += queued.memory;
            return true;
        });
        m_shared->written(dropped);
        m_shared->queue.push_back(std::move(job));
    }
    m_shared->wake.notify_one();
}

void StorageWorker::keep(FileId file, int toFolderFd, const QByteArray &name, const QString &keptPath)
{
    Job job;
    job.file = file;
    job.path = keptPath;
    job.last = true;
    job.work = [toFolderFd, name](Slot *own, bool *) {
        if (own && own->part && own->error == 0)
            own->part->keepAs(toFolderFd, name);
        if (own)
            own->part.reset();
        closeFd(toFolderFd);
        return std::function<void()>();
    };
    enqueue(std::move(job));
}

void StorageWorker::takeKept(FileId file, int keptFolderFd, int fileFolderFd, const QByteArray &name,
                             const QString &keptPath, qint64 maxBytes, Fresh fresh, Tap tap, QObject *context,
                             Held done)
{
    Job job;
    job.file = file;
    job.path = keptPath;
    {
        const std::lock_guard lock(m_shared->mutex);
        job.order = ++m_shared->lastOrder;
    }
    job.work = [=, context = QPointer<QObject>(context)](Slot *own, bool *) {
        qint64 held = 0;
        const auto answer = [&] {
            closeFd(keptFolderFd);
            closeFd(fileFolderFd);
            return std::function<void()>([context, done, held] {
                if (context)
                    done(held);
            });
        };
        struct stat st {};
        if (!own || ::fstatat(keptFolderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return answer();
        if (!S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > maxBytes || !fresh(st)) {
            ::unlinkat(keptFolderFd, name.constData(), 0);
            return answer();
        }
        auto part = std::make_unique<PartFile>();
        const int folderFd = ::fcntl(fileFolderFd, F_DUPFD_CLOEXEC, 0);
        if (folderFd < 0 || !part->adopt(folderFd, keptFolderFd, name)) {
            // Of no use where it lies (another file system below the save
            // directory, a name swapped meanwhile).
            ::unlinkat(keptFolderFd, name.constData(), 0);
            return answer();
        }
        const qint64 size = part->sizeOnDisk();
        if (size <= 0 || size > maxBytes)
            return answer(); // part goes, and the kept content with it
        // Read back for the tap: unreadable content is of no use either.
        QByteArray buffer(1024 * 1024, Qt::Uninitialized);
        for (qint64 at = 0; at < size;) {
            const qint64 got = part->readAt(at, buffer.data(), std::min<qint64>(buffer.size(), size - at));
            if (got <= 0)
                return answer();
            if (tap)
                tap(QByteArrayView(buffer.constData(), got));
            at += got;
        }
        own->part = std::move(part);
        held = size;
        return answer();
    };
    enqueue(std::move(job));
}

quint64 StorageWorker::commit(FileId file, const QString &finalName, const QString &finalPath, mode_t mode,
                              qint64 mtimeMs, std::function<bool()> check, QObject *context, Done done)
{
    Job job;
    job.file = file;
    job.path = finalPath;
    job.commit = true;
    job.last = true;
    ++m_onItsWay[finalPath];
    {
        const std::lock_guard lock(m_shared->mutex);
        job.order = ++m_shared->lastOrder;
        ++m_shared->commitsLeft;
    }
    const quint64 id = job.order;
    job.work = [this, id, name = QFile::encodeName(finalName), finalPath, mode, mtimeMs, check = std::move(check),
                context = QPointer<QObject>(context), done = std::move(done)](Slot *own, bool *) {
        Result result;
        result.id = id;
        result.finalPath = finalPath;
        int error = 0;
        if (!own || !own->part) {
            result.failed = PartFile::Step::Saving;
            error = EBADF;
        } else if (own->error != 0) {
            result.failed = PartFile::Step::Writing;
            error = own->error;
        } else if (check && !check()) {
            result.rejected = true;
        } else {
            error = own->part->putInPlace(name, mode, &result.failed, mtimeMs);
        }
        if (own)
            own->part.reset();
        if (error != 0)
            result.reason = SystemErrorText::describe(error);
        return std::function<void()>([this, result, context, done] {
            const auto taken = m_onItsWay.find(result.finalPath);
            if (taken != m_onItsWay.end() && --taken.value() == 0)
                m_onItsWay.erase(taken);
            if (context && done)
                done(result);
        });
    };
    enqueue(std::move(job));
    return id;
}

std::unique_ptr<ReadAhead> StorageWorker::readAhead(int fd, const ReadAhead::Plan &plan, QObject *context,
                                                    std::function<void()> ready)
{
    const FileId strand = ++m_lastFile;
    const std::weak_ptr<Shared> weak = m_shared;
    auto notify = [weak, context = QPointer<QObject>(context), ready = std::move(ready)] {
        // Queued to this object, which looks at the context on its own
        // thread; the lock keeps this object from going meanwhile.
        const std::shared_ptr<Shared> shared = weak.lock();
        if (!shared)
            return;
        const std::lock_guard lock(shared->mutex);
        if (shared->owner) {
            QMetaObject::invokeMethod(shared->owner, [context, ready] {
                if (context)
                    ready();
            }, Qt::QueuedConnection);
        }
    };
    return ReadAhead::make(fd, plan, std::move(notify), [weak, strand](std::function<bool()> fillOne) {
        const std::shared_ptr<Shared> shared = weak.lock();
        if (!shared)
            return;
        Job job;
        job.file = strand;
        job.work = [fillOne = std::move(fillOne)](Slot *, bool *again) {
            *again = fillOne();
            return std::function<void()>();
        };
        {
            const std::lock_guard lock(shared->mutex);
            if (shared->stopping)
                return;
            shared->queue.push_back(std::move(job));
        }
        shared->wake.notify_one();
    });
}

bool StorageWorker::whenCaughtUp(QObject *context, std::function<void()> resume)
{
    const std::lock_guard lock(m_shared->mutex);
    if (m_shared->unwritten < HoldAt)
        return false;
    m_shared->caughtUp.push_back([this, context = QPointer<QObject>(context), resume = std::move(resume)] {
        // On a thread of this object, with the lock held: the call is
        // queued to this object, which looks at the context on its own
        // thread.
        QMetaObject::invokeMethod(this, [context, resume] {
            if (context)
                resume();
        }, Qt::QueuedConnection);
    });
    return true;
}

bool StorageWorker::waitForAll(int timeoutMs)
{
    std::unique_lock lock(m_shared->mutex);
    const auto done = [this] { return m_shared->allDone(); };
    if (timeoutMs < 0) {
        m_shared->settled.wait(lock, done);
        return true;
    }
    return m_shared->settled.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

int StorageWorker::pendingCommits() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->commitsLeft;
}

bool StorageWorker::isOnItsWay(const QString &finalPath) const
{
    return m_onItsWay.contains(finalPath);
}

} // namespace zelvo
