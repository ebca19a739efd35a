#include "PartFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zelvo {

namespace {

constexpr mode_t PrivateMode = 0600;
// Tries for a free random name before giving up with EEXIST.
constexpr int NameAttempts = 100;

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

} // namespace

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
    m_folderPath.clear();
    errno = saved;
}

bool PartFile::open(int folderFd, const QString &folderPath)
{
    discard();
    m_folderFd = folderFd;
    m_folderPath = folderPath;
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

bool PartFile::write(QByteArrayView bytes)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

int PartFile::release(QString *path)
{
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (m_name.isEmpty()) {
        // The unnamed file gets a name through its descriptor's entry in
        // /proc, which works without extra privileges.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        m_name = takeFreeName([this, &self](const char *name) {
            return ::linkat(AT_FDCWD, self.constData(), m_folderFd, name, AT_SYMLINK_FOLLOW) == 0;
        });
        if (m_name.isEmpty()) {
            discard();
            return -1;
        }
    }
    const QString folder = m_folderPath;
    *path = (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + QFile::decodeName(m_name);
    const int fd = m_fd;
    m_fd = -1;
    m_name.clear(); // the caller owns the name now
    discard();
    return fd;
}

} // namespace zelvo
