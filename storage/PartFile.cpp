#include "PartFile.h"

#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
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

PartFile::PartFile() = default;

PartFile::~PartFile()
{
    discard();
}

void PartFile::discard()
{
    const int saved = errno;
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_name.isEmpty() && m_folderFd >= 0)
        ::unlinkat(m_folderFd, m_name.constData(), 0);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_fd = -1;
    m_folderFd = -1;
    m_name.clear();
    m_written = 0;
    m_startedWriteOut = 0;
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

int PartFile::write(QByteArrayView bytes)
{
    if (m_fd < 0)
        return EBADF;
    if (const int error = writeAll(m_fd, bytes); error != 0)
        return error;
    m_written += bytes.size();
    if (m_written - m_startedWriteOut >= WriteOutEvery) {
        ::sync_file_range(m_fd, m_startedWriteOut, m_written - m_startedWriteOut, SYNC_FILE_RANGE_WRITE);
        m_startedWriteOut = m_written;
    }
    return 0;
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
    m_written = m_startedWriteOut = st.st_size;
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
