#pragma once

#include "TransferActivity.h"

namespace zelvo {

// Turns arrivals into files in the save directory.  Content goes to a
// temporary file beside the final one as it arrives; the end message puts
// it in place under the received name with one atomic rename.
//
// The received name is split on "\" and "/" into folders below the save
// directory (created as needed); a name that would lead outside it, or
// cannot be decoded, writes nothing and is reported.  Content that comes
// without a name message (after an end message) is never written.
//
// Arrivals are told apart by their markers, with one rule on top: while a
// file's announced size is not yet reached and the connection has not
// changed since its name message, every arrival is content, also one that
// starts with a marker; only an arrival that is exactly the end message
// still ends the file early (a file that shrank while it was sent).  The
// last chunk joined with the end message is recognised by the end marker
// standing exactly where the announced content ends.
class FileReceiver : public TransferActivity {
    Q_OBJECT
public:
    explicit FileReceiver(QObject *parent = nullptr);
    ~FileReceiver() override; // discards a file still being received

    // The folder received files go into; a name message takes the folder
    // set at that moment.
    void setSaveDirectory(const QString &folder);
    QString saveDirectory() const;

    // A file is being received (from its name message to its end).
    bool isReceiving() const;
    // Name from the last name message (local form) and size from the last
    // size message.
    QString receiveName() const;
    qint64 expectedSize() const;

    // Handles one arrival as read from the connection.
    void handleArrival(const QByteArray &arrival);

    // The connection the arrivals come on has changed (a client entered or
    // left, the client connected or lost its connection).  Until then, an
    // arrival inside a file's announced content is content even when it
    // starts with a message marker: a sender that keeps to the protocol
    // sends no message in the middle of a file on the same connection.
    // Afterwards arrivals are told apart by their markers again, so a new
    // peer can start over with a name message.
    void connectionChanged();

    // Gives up the file being received (its temporary file is discarded),
    // leaves the receiving state, frees the units and reports why through
    // receiveFailed.  Nothing happens when no file is being
    // received.
    void abandon(const QString &reason);

Q_SIGNALS:
    // A file was written; path is its final local path.
    void fileReceived(const QString &path);
    // A name, a write or an end message could not be used; text says why.
    void receiveFailed(const QString &reason);

private:
    struct Private;
    Private *d;
};

} // namespace zelvo
