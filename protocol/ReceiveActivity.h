#pragma once

#include <QByteArray>
#include <QString>

#include "TransferActivity.h"

namespace zelvo {

class SaveTarget;

// A receiver of one connection as the session drives it, whatever wire the
// connection speaks: arrivals in, files in the save directory out, and what
// became of them reported.
class ReceiveActivity : public TransferActivity {
    Q_OBJECT
public:
    using TransferActivity::TransferActivity;

    // The folder received files go into, for files that begin from now on.
    virtual void setSaveDirectory(const QString &folder) = 0;
    // Handles one arrival as read from the connection.
    virtual void handleArrival(const QByteArray &arrival) = 0;
    // A file is being received.
    virtual bool isReceiving() const = 0;
    // The name and announced size of the file being (or last) received.
    virtual QString receiveName() const = 0;
    virtual qint64 expectedSize() const = 0;
    // Files on their way into place.
    virtual int pendingCommits() const = 0;
    // The connection's stream ends here: a file being received is
    // discarded and reported as cutOffText followed by its name.
    virtual void abandon(const QString &cutOffText) = 0;

protected:
    // After content went to target: while its disk is behind, reading is
    // held until it has caught up (or the target is finished or gone).
    void holdWhileBehind(SaveTarget &target);

private:
    bool m_holding = false;

Q_SIGNALS:
    // Reading from the connection should stop (held) while storage catches
    // up with the content already handed to it, and go on once it has.
    void readingHeld(bool held);
    // A file is in place; path is its final local path.
    void fileReceived(const QString &path);
    // A file could not be taken or was discarded; text says why.
    void receiveFailed(const QString &reason);
};

} // namespace zelvo
