#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QObject;

namespace zelvo {

class CommitWorker;
class PartFile;

// The place on disk of one received file, from its name until it is put in
// place or given up: the folders of its name below the save directory
// (found or made through descriptors, never leading outside it), and its
// temporary file there, written off the event loop.  Put in place, the
// temporary file is renamed to the final name relative to the folder it was
// made in.  Given up (destroyed before), the temporary file goes and so do
// the folders made for it while they are empty.
//
// Every refusal and failure comes as the text shown to the user.
class SaveTarget {
public:
    // The save directory saveDirectory opened, the name's folders (all but
    // the last of parts) found or made below it and its temporary file
    // made; null with *error set when the name cannot be saved there.
    // commits knows the files on their way into place: a folder of the
    // name cannot take the place of one of them.
    static std::unique_ptr<SaveTarget> open(const QString &saveDirectory, const QStringList &parts,
                                            const CommitWorker &commits, QString *error);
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
    // has failed, and the rest of the content is dropped.
    bool write(QByteArrayView bytes, QString *error);

    // True while the content handed over waits for a slow disk: the caller
    // should read no more until resume is called, once, on context's thread
    // (queued): when the writer has caught up, or when this target is put in
    // place or given up.  False (resume dropped) when nothing waits.
    bool holdUntilCaughtUp(QObject *context, std::function<void()> resume);

    // Hands the file to commits to be put in place; done is called with
    // the commit's id, the file's final path and, when it could not be put
    // in place, why, while context exists.  The folders made for it stay.
    // Returns the id of the commit.
    using Done = std::function<void(quint64 id, const QString &finalPath, const QString &failure)>;
    quint64 putInPlace(CommitWorker &commits, QObject *context, Done done);

private:
    SaveTarget();

    std::unique_ptr<PartFile> m_part;
    QString m_finalPath;
    QString m_finalName;
    QStringList m_madeFolders;
};

} // namespace zelvo
