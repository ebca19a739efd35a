#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "StorageWorker.h"

class QObject;

namespace zelvo {

// The place on disk of one received file, from its name until it is put in
// place or given up: the folders of its name below the save directory
// (found or made through descriptors, never leading outside it), and its
// temporary file there, written off the event loop.  Put in place, the
// temporary file is renamed to the final name relative to the folder it was
// made in.  Given up (destroyed before), the temporary file goes and so do
// the folders made for it while they are empty.
//
// A target opened with a kept tag (the receiver's name for one file from
// one peer, lowercase hex) can also keep its content when a transfer is cut
// off, for KeptForMs, and take such kept content over when the same file
// comes again.  Kept content lies in the save directory itself as
// KeptPrefix + tag, a name no received name and no peer text decides.
//
// Every refusal and failure comes as the text shown to the user.
class SaveTarget {
public:
    static constexpr char KeptPrefix[] = ".zelvo-kept-";
    static constexpr qint64 KeptForMs = 24LL * 60 * 60 * 1000;

    // The save directory saveDirectory opened, the name's folders (all but
    // the last of parts) found or made below it and its temporary file
    // made and handed to storage, which does every disk call with it from
    // then on; null with *error set when the name cannot be saved there.
    // storage knows the files on their way into place: a folder of the
    // name cannot take the place of one of them.  storage must outlive the
    // target.
    // keptTag: see above; empty (or not lowercase hex of at most 64
    // characters): nothing is kept or taken over.
    static std::unique_ptr<SaveTarget> open(const QString &saveDirectory, const QStringList &parts,
                                            StorageWorker &storage, QString *error,
                                            const QByteArray &keptTag = {});
    ~SaveTarget();
    SaveTarget(const SaveTarget &) = delete;
    SaveTarget &operator=(const SaveTarget &) = delete;

    // Where the file goes.
    QString finalPath() const;

    // Why a file of size bytes does not fit on the save folder's file
    // system (shownName names it), or an empty text when it fits or the
    // free space cannot be told.
    QString checkFreeSpace(qint64 size, const QString &shownName) const;

    // Hands content over to be written; false with *error set once a write
    // has failed, and the rest of the content is dropped.  holder: the array
    // the bytes lie in (an arrival), kept instead of a copy where that pays.
    // tap sees the content on storage's thread as it is written.
    bool write(QByteArrayView bytes, const QByteArray &holder, QString *error, StorageWorker::Tap tap = {});

    // Before any write: takes over the content kept under the tag when it
    // is younger than KeptForMs and at most maxBytes long, in place of the
    // empty temporary file, reading it back through tap on storage's
    // thread; done gets the bytes taken over on context's thread, 0 when
    // there were none (kept content that does not qualify, or cannot be
    // read, is removed).  False (done dropped) without a tag.
    bool takeKept(qint64 maxBytes, StorageWorker::Tap tap, QObject *context, std::function<void(qint64 held)> done);
    // Keeps the content written so far under the tag, for a later
    // takeKept(), and gives the file up.  False when there is no tag (the
    // content is gone then); content whose writing failed is not kept.
    bool keep();
    // Removes kept content older than KeptForMs from the save directory.
    static void removeOldKept(const QString &saveDirectory);

    // What putInPlace() gives the file besides its content: the peer's
    // permission bits (only those of 0777 count) and modification time
    // (ms since 1970 UTC).  Without a call, the permissions of a new file
    // under the umask and the time of writing.
    void setTimeAndMode(qint64 mtimeMs, quint32 permissions);

    // True while the content handed over (by any target) waits for a slow
    // disk: the caller should read no more until resume is called, once,
    // on context's thread (queued), when storage has caught up.  False
    // (resume dropped) when nothing waits.
    bool holdUntilCaughtUp(QObject *context, std::function<void()> resume);

    // What became of a file handed to be put in place: the commit's id,
    // the file's final path and, when it could not be put in place, why;
    // rejected when the check given found its content wrong (failure is
    // empty then).
    struct Outcome {
        quint64 id = 0;
        QString finalPath;
        QString failure;
        bool rejected = false;
    };
    using Done = std::function<void(const Outcome &outcome)>;
    // Hands the file to storage to be put in place once its content is
    // written; check, when given, runs on storage's thread just before and
    // decides whether it goes in place at all.  done is called while
    // context exists.  The folders made for it stay.  Returns the id of
    // the commit.
    quint64 putInPlace(QObject *context, Done done, std::function<bool()> check = {});

private:
    SaveTarget();

    QByteArray keptName() const;
    QString keptPath() const;

    StorageWorker *m_storage = nullptr;
    StorageWorker::FileId m_file = 0; // the temporary file, with storage; 0 once handed on
    // The file's folder (O_PATH), and with a kept tag the save directory.
    int m_rootFd = -1;
    int m_folderFd = -1;
    QString m_rootPath;
    QByteArray m_keptTag;
    qint64 m_mtimeMs = -1;
    int m_mode = -1;
    QString m_finalPath;
    QString m_finalName;
    QStringList m_madeFolders;
};

} // namespace zelvo
