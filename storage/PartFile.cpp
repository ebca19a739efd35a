#include "PartFile.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace zelvo {

namespace {

constexpr mode_t PrivateMode = 0600;
// Tries for a free random name before giving up with EEXIST.
constexpr int NameAttempts = 100;
// How much content is written before the disk is asked to start writing it
// out.
constexpr qint64 WriteOutEvery = 8 * 1024 * 1024;

QByteArray randomName()
{
    static const char Characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name(PartFile::NamePrefix);
    for (int i = 0; i < 6; ++i)
        name.append(Characters[QRandomGenerator::global()->bounded(int(sizeof Characters - 1))]);
    return name;
}

// Calls take(name) with fresh random names until one is free (take fails
// with EEXIST for a name in use).  Returns the name taken, or an empty one
// with errno set.
template<typename Take>
QByteArray takeFreeName(Take take)
{
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        QByteArray name = randomName();
        if (take(name.constData()))
            return name;
        if (errno != EEXIST)
            return QByteArray();
    }
    return QByteArray();
}

// Writes all of bytes to fd; 0 or the errno of the failed write.
int writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written == 0 ? EIO : errno;
        data += written;
        left -= written;
    }
    return 0;
}

} // namespace

// The thread that writes the content, started with the first bytes.  It
// takes blocks off the queue in order; after a failed write it drops the
// rest and keeps the first error.
struct PartFile::Writer {
    std::mutex mutex;
    std::condition_variable wake;    // a block was queued, or the thread is to stop
    std::condition_variable drained; // a block was written, or the thread ended
    // Bytes to write, each with the array that holds them (a copy, or the
    // caller's own array shared).
    struct Block {
        QByteArray holder;
        QByteArrayView bytes;
        // What it keeps in memory: its holder's whole allocation.
        qsizetype memory() const { return std::max(holder.size(), holder.capacity()); }
    };
    std::deque<Block> queue;
    qint64 unwritten = 0; // memory of the blocks queued or being written
    int error = 0;        // errno of the first failed write
    bool stopping = false;
    std::function<void()> caughtUp; // kept while the caller waits for the writer
    std::thread thread;

    // Hands the kept callback over (with the lock held, so it is never
    // called after it was released elsewhere).
    void callCaughtUp()
    {
        if (auto call = std::exchange(caughtUp, nullptr))
            call();
    }

    void run(int fd)
    {
        qint64 written = 0;
        qint64 startedWriteOut = 0;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty())
                return; // stopping, and everything handed over is written
            const Block block = std::move(queue.front());
            queue.pop_front();
            const bool failed = error != 0;
            lock.unlock();
            const int result = failed ? 0 : writeAll(fd, block.bytes);
            if (!failed && result == 0) {
                written += block.bytes.size();
                if (written - startedWriteOut >= WriteOutEvery) {
                    ::sync_file_range(fd, startedWriteOut, written - startedWriteOut, SYNC_FILE_RANGE_WRITE);
                    startedWriteOut = written;
                }
            }
            lock.lock();
            if (result != 0 && error == 0)
                error = result;
            unwritten -= block.memory();
            if (caughtUp && unwritten <= MaxUnwritten / 2)
                callCaughtUp();
            drained.notify_all();
        }
    }

    // Ends the thread once the queue is written (or, when drop is set, at
    // once: what is not written yet is dropped).  Returns the first error.
    int finish(bool drop)
    {
        {
            const std::lock_guard lock(mutex);
            if (drop) {
                for (const Block &block : queue)
                    unwritten -= block.memory();
                queue.clear();
            }
            stopping = true;
            callCaughtUp();
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
        return error;
    }
};

PartFile::PartFile() = default;

PartFile::~PartFile()
{
    discard();
}

void PartFile::discard()
{
    const int saved = errno;
    if (m_writer)
        m_writer->finish(true);
    m_writer.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_name.isEmpty() && m_folderFd >= 0)
        ::unlinkat(m_folderFd, m_name.constData(), 0);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_fd = -1;
    m_folderFd = -1;
    m_name.clear();
    errno = saved;
}

bool PartFile::open(int folderFd)
{
    discard();
    m_folderFd = folderFd;
    m_fd = ::openat(m_folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, PrivateMode);
    if (m_fd >= 0)
        return true;
    // No unnamed files here (an older kernel or another file system): one
    // with its hidden name from the start.
    m_name = takeFreeName([this](const char *name) {
        m_fd = ::openat(m_folderFd, name, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, PrivateMode);
        return m_fd >= 0;
    });
    if (!m_name.isEmpty())
        return true;
    discard();
    return false;
}

bool PartFile::write(QByteArrayView bytes, const QByteArray &holder)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    if (!m_writer) {
        m_writer = std::make_unique<Writer>();
        m_writer->thread = std::thread(&Writer::run, m_writer.get(), m_fd);
    }
    Writer &writer = *m_writer;
    // The holder is kept instead of a copy when it owns its bytes (one made
    // by fromRawData() has no capacity of its own) and they are at least
    // half of its allocation; what waits is counted by the memory it keeps,
    // whole holders included.  A copy is made before the lock is taken: the
    // writing thread never waits for it.
    Writer::Block block;
    const char *const from = holder.constData();
    if (holder.capacity() > 0 && bytes.size() * 2 >= holder.capacity() && bytes.data() >= from
        && bytes.data() + bytes.size() <= from + holder.size()) {
        block.holder = holder;
        block.bytes = bytes;
    } else {
        block.holder = QByteArray(bytes.data(), bytes.size());
        block.bytes = block.holder;
    }
    {
        std::unique_lock lock(writer.mutex);
        // A block larger than the bound goes alone.
        writer.drained.wait(lock, [&] {
            return writer.error != 0 || writer.unwritten == 0 || writer.unwritten + block.memory() <= WaitBeyond;
        });
        if (writer.error != 0) {
            errno = writer.error;
            return false;
        }
        if (bytes.isEmpty())
            return true;
        writer.unwritten += block.memory();
        writer.queue.push_back(std::move(block));
    }
    writer.wake.notify_one();
    return true;
}

bool PartFile::whenCaughtUp(std::function<void()> caughtUp)
{
    if (!m_writer)
        return false;
    const std::lock_guard lock(m_writer->mutex);
    if (m_writer->unwritten < MaxUnwritten || m_writer->error != 0 || m_writer->stopping)
        return false;
    m_writer->caughtUp = std::move(caughtUp);
    return true;
}

void PartFile::releaseWaiter()
{
    if (!m_writer)
        return;
    const std::lock_guard lock(m_writer->mutex);
    m_writer->callCaughtUp();
}

qint64 PartFile::availableBytes() const
{
    struct statvfs disk {};
    if (m_fd < 0 || ::fstatvfs(m_fd, &disk) != 0)
        return -1;
    return qint64(disk.f_bavail) * qint64(disk.f_frsize);
}

bool PartFile::adopt(int folderFd, int fromFolderFd, const QByteArray &fromName)
{
    discard();
    m_folderFd = folderFd;
    const int fd = ::openat(fromFolderFd, fromName.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::lseek(fd, 0, SEEK_END) < 0) {
        const int error = fd < 0 ? errno : (S_ISREG(st.st_mode) ? errno : EINVAL);
        if (fd >= 0)
            ::close(fd);
        discard();
        errno = error;
        return false;
    }
    // The name it had may be taken again by a later keep: it moves away
    // under a name of its own, without replacing anything there.
    m_name = takeFreeName([&](const char *name) {
        return ::renameat2(fromFolderFd, fromName.constData(), m_folderFd, name, RENAME_NOREPLACE) == 0;
    });
    if (m_name.isEmpty()) {
        const int error = errno;
        ::close(fd);
        discard();
        errno = error;
        return false;
    }
    m_fd = fd;
    return true;
}

qint64 PartFile::sizeOnDisk() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return st.st_size;
}

qint64 PartFile::readAt(qint64 offset, char *buffer, qint64 size) const
{
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        const ssize_t got = ::pread(m_fd, buffer, size_t(size), off_t(offset));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

int PartFile::keepAs(int toFolderFd, const QByteArray &name)
{
    int error = 0;
    if (m_fd < 0)
        error = EBADF;
    if (error == 0 && m_writer) {
        error = m_writer->finish(false);
        m_writer.reset();
    }
    if (error == 0) {
        if (m_name.isEmpty()) {
            // Unnamed: linked in under the name through its descriptor's
            // entry in /proc, after a file of that name is out of the way.
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
            ::unlinkat(toFolderFd, name.constData(), 0);
            if (::linkat(AT_FDCWD, self.constData(), toFolderFd, name.constData(), AT_SYMLINK_FOLLOW) != 0)
                error = errno;
        } else if (::renameat(m_folderFd, m_name.constData(), toFolderFd, name.constData()) != 0) {
            error = errno;
        } else {
            m_name.clear();
        }
    }
    if (error == 0) {
        m_name.clear(); // the kept file is no longer this object's
        if (::close(std::exchange(m_fd, -1)) != 0 && errno != EINTR)
            error = errno;
        if (error != 0)
            ::unlinkat(toFolderFd, name.constData(), 0);
    }
    discard();
    return error;
}

int PartFile::putInPlace(const QByteArray &finalName, mode_t mode, Step *failed, qint64 mtimeMs)
{
    const auto fail = [&](Step step, int error) {
        *failed = step;
        discard();
        return error;
    };
    if (m_fd < 0)
        return fail(Step::Saving, EBADF);
    if (m_writer) {
        const int error = m_writer->finish(false);
        m_writer.reset();
        if (error != 0)
            return fail(Step::Writing, error);
    }
    if (m_name.isEmpty()) {
        // The unnamed file gets a name through its descriptor's entry in
        // /proc, which works without extra privileges.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        m_name = takeFreeName([this, &self](const char *name) {
            return ::linkat(AT_FDCWD, self.constData(), m_folderFd, name, AT_SYMLINK_FOLLOW) == 0;
        });
        if (m_name.isEmpty())
            return fail(Step::Naming, errno);
    }
    int error = 0;
    if (mtimeMs >= 0) {
        // After the last write, which would set the time again.  A time the
        // file system cannot hold leaves the file its own: the content
        // matters more than its date.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(mtimeMs / 1000), long(mtimeMs % 1000) * 1000000}};
        ::futimens(m_fd, times);
    }
    if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0)
        error = errno;
    // Linux releases the descriptor also when close reports EINTR, and the
    // content is already synced then.
    if (::close(std::exchange(m_fd, -1)) != 0 && error == 0 && errno != EINTR)
        error = errno;
    // Relative to the folder held open since the file was made: the folder
    // is not looked up by its path again.
    if (error == 0 && ::renameat(m_folderFd, m_name.constData(), m_folderFd, finalName.constData()) != 0)
        error = errno;
    if (error != 0)
        return fail(Step::Saving, error); // the name goes with the file
    m_name.clear();
    // The new name is durable once the folder is synced too (the folder's
    // own descriptor is a path handle, which cannot be synced).
    const int folder = ::openat(m_folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::fsync(folder) != 0)
        error = errno;
    if (folder >= 0)
        ::close(folder);
    discard();
    if (error != 0) {
        *failed = Step::Saving;
        return error;
    }
    *failed = Step::None;
    return 0;
}

} // namespace zelvo
