#pragma once

#include <memory>

#include "ReceiveActivity.h"

namespace zelvo {

class StorageWorker;

// Turns the arrivals of one connection into files in the save directory.
// LegacyWireReader tells the messages apart; this class only acts on them.
// Storage gives each file its place (SaveTarget): content goes to a
// temporary file beside the final one as it arrives, written off the event
// loop; a complete file (its size read whole and exactly that many bytes
// before its end message) is handed on to storage, which puts it in
// place under the received name (data on disk first, then one atomic
// rename) off the event loop; fileReceived() follows once it is there.  Any
// other ending discards the file, keeps the existing one of that name and
// reports why.
//
// The received name is split on "\" and "/" into folders below the save
// directory (created as needed, and removed again while empty when the
// file is given up); a name that would lead outside it, or cannot be
// decoded, writes nothing and is reported.  A file larger than the free
// space of the save directory's file system is refused at its size.
class FileReceiver : public ReceiveActivity {
    Q_OBJECT
public:
    // storage writes the files and puts them in place; it must outlive the
    // receiver.
    explicit FileReceiver(StorageWorker &storage, QObject *parent = nullptr);
    ~FileReceiver() override; // discards a file still being received

    // The folder received files go into; a name message takes the folder
    // set at that moment.
    void setSaveDirectory(const QString &folder) override;

    // A file is being received (from its name message to its end).
    bool isReceiving() const override;
    // Name from the last name message (local form) and size from the last
    // size message.
    QString receiveName() const override;
    qint64 expectedSize() const override;
    // Files handed on to be put in place and not yet there.
    int pendingCommits() const override;

    // Handles one arrival as read from the connection.
    void handleArrival(const QByteArray &arrival) override;

    // The stream of this connection ends here (it closed, or the file is
    // given up): the file being received is discarded, the units are freed,
    // and receiveFailed says why: cutOffText followed by the file's name,
    // or what its bytes showed (more than its size, an uncertain boundary).
    // Bytes that came without a file, or a name cut off before it was
    // whole, are reported too; otherwise nothing happens when no file is
    // being received.
    void abandon(const QString &cutOffText) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zelvo
