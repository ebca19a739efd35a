#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <sys/types.h>

namespace zelvo {

// Where a received file's content is written until the file is complete:
// a file in the folder the file goes to, readable by the owner only.  Where
// the file system allows, it has no name at all while it is written, so a
// transfer cut off by a crash leaves nothing in the folder; it gets its
// hidden name (".zelvo-part-" and six random characters) only when it is
// put in place.  Destroyed before that, it takes its content with it.
//
// Made through the folder's descriptor, so the folder is not looked up by
// its path again, however deep it lies; the file is put in place by a
// rename relative to that descriptor too.
//
// Used by one thread at a time: StorageWorker makes every call once the file
// is handed to it, so nothing here waits for the disk on the event loop.
// Every 8 MiB written, the disk is asked to start writing them out, so the
// sync before the file takes its name has little left.
class PartFile {
public:
    static constexpr char NamePrefix[] = ".zelvo-part-";

    // The step of putInPlace() that failed.
    enum class Step { None, Writing, Naming, Saving };

    PartFile();
    ~PartFile();
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    // Makes the file in the folder open as folderFd (an O_PATH descriptor,
    // which now belongs to this object).  On failure returns false with
    // errno set; folderFd is closed then.
    bool open(int folderFd);

    // Writes bytes after what the file holds.  Returns 0, or the errno of
    // the failed write.
    int write(QByteArrayView bytes);

    // Takes over a file kept from an earlier, cut-off transfer instead of
    // making a new one: fromName in the folder open as fromFolderFd (not a
    // symbolic link, a regular file) is moved under a fresh hidden name into
    // the folder open as folderFd (which now belongs to this object), and
    // content written from now on goes after its own.  On failure returns
    // false with errno set; folderFd is closed then and the kept file stays
    // where it was.
    bool adopt(int folderFd, int fromFolderFd, const QByteArray &fromName);
    // Bytes the file holds on disk; -1 when that cannot be told.
    qint64 sizeOnDisk() const;
    // Reads back up to size bytes at offset; the bytes read, or -1 with
    // errno set.
    qint64 readAt(qint64 offset, char *buffer, qint64 size) const;
    // Keeps the file as
    // name in the folder open as toFolderFd (replacing a file of that name),
    // to be adopted later.  Returns 0, or the errno of the failed step; the
    // file is gone then.  Either way this object holds no file afterwards.
    int keepAs(int toFolderFd, const QByteArray &name);

    // Gives the file its hidden name if it has none, gives it permissions mode and, unless
    // mtimeMs is negative, that modification time (ms since 1970 UTC),
    // syncs it, closes it and renames it to finalName (relative to the
    // folder), then syncs the folder.  Blocks for as long as the disk
    // needs: not for the event loop.  Returns 0, or the errno of the step *failed names; on failure
    // the file is gone.
    int putInPlace(const QByteArray &finalName, mode_t mode, Step *failed, qint64 mtimeMs = -1);

private:
    void discard();

    int m_fd = -1;
    int m_folderFd = -1;
    QByteArray m_name; // empty while the file has no name
    qint64 m_written = 0;         // bytes written through write()
    qint64 m_startedWriteOut = 0; // of those, how many the disk was asked to write out
};

} // namespace zelvo
