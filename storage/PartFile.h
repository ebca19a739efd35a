#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <memory>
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
// Content handed to write() is written by a thread of this file's own, so
// a disk that stalls (a full write-out queue, a journal commit) does not
// hold the caller: write() copies the bytes (or keeps the caller's array)
// and returns.  Once MaxUnwritten bytes wait, the caller is told so
// (whenCaughtUp) and is expected to stop reading more until the thread has
// caught up; write() itself waits only beyond twice that, so memory stays
// flat even for a caller that cannot stop.  Every 8 MiB written, the thread
// asks the disk to start writing them out, so the sync before the file
// takes its name has little left.
class PartFile {
public:
    static constexpr char NamePrefix[] = ".zelvo-part-";
    // Memory kept for bytes handed to write() and not yet written (whole
    // arrays, where kept) from which the writer is behind, and beyond which
    // write() waits.
    static constexpr qint64 MaxUnwritten = 8 * 1024 * 1024;
    static constexpr qint64 WaitBeyond = 2 * MaxUnwritten;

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

    // Hands bytes to the writing thread.  False with errno set once a write
    // has failed (the rest is dropped then); the failure is also what
    // putInPlace() reports.  When the bytes lie within holder, the thread
    // may keep holder (shared, not copied) until they are written.
    bool write(QByteArrayView bytes, const QByteArray &holder = QByteArray());
    // While at least MaxUnwritten bytes wait to be written: keeps caughtUp
    // and returns true.  caughtUp is then called once: on the writing thread
    // when the bytes waiting have fallen to half of that, or at the latest
    // when the file is given up or releaseWaiter() is called.  It must not
    // block or touch this file.  False (caughtUp dropped) when the writer is
    // not behind; a callback kept earlier is replaced.
    bool whenCaughtUp(std::function<void()> caughtUp);
    // Calls a callback kept by whenCaughtUp() now, on this thread.
    void releaseWaiter();

    // Bytes free for an unprivileged user on the file's file system; -1
    // when that cannot be told.
    qint64 availableBytes() const;

    // Takes over a file kept from an earlier, cut-off transfer instead of
    // making a new one: fromName in the folder open as fromFolderFd (not a
    // symbolic link, a regular file) is moved under a fresh hidden name into
    // the folder open as folderFd (which now belongs to this object), and
    // content written from now on goes after its own.  On failure returns
    // false with errno set; folderFd is closed then and the kept file stays
    // where it was.
    bool adopt(int folderFd, int fromFolderFd, const QByteArray &fromName);
    // Bytes the file holds on disk; -1 when that cannot be told.  Content
    // still on its way to the writing thread is not counted.
    qint64 sizeOnDisk() const;
    // Reads back up to size bytes at offset, before anything is handed to
    // write(); the bytes read, or -1 with errno set.
    qint64 readAt(qint64 offset, char *buffer, qint64 size) const;
    // Waits until every byte handed over is written and keeps the file as
    // name in the folder open as toFolderFd (replacing a file of that name),
    // to be adopted later.  Returns 0, or the errno of the failed step; the
    // file is gone then.  Either way this object holds no file afterwards.
    int keepAs(int toFolderFd, const QByteArray &name);

    // Waits until every byte handed over is written, gives the file its
    // hidden name if it has none, gives it permissions mode and, unless
    // mtimeMs is negative, that modification time (ms since 1970 UTC),
    // syncs it, closes it and renames it to finalName (relative to the
    // folder).  Blocks for as long as the disk needs: not for the event
    // loop.  Returns 0, or the errno of the step *failed names; on failure
    // the file is gone.
    int putInPlace(const QByteArray &finalName, mode_t mode, Step *failed, qint64 mtimeMs = -1);

private:
    struct Writer;
    void discard();

    int m_fd = -1;
    int m_folderFd = -1;
    QByteArray m_name; // empty while the file has no name
    std::unique_ptr<Writer> m_writer;
};

} // namespace zelvo
