#pragma once

#include <QObject>

#include "TransferProgress.h"

namespace zelvo {

// What the sender and the receiver report about the file in progress, so a
// front end (a window, a terminal) can show it.  Nothing here names a unit
// or a caption: the front end decides how to show it.
class TransferActivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // A file starts (its name message goes out or came in).
    void fileStarted(const QString &name);
    // The file in progress has moved on.
    void progressChanged(const zelvo::TransferProgress &progress);
    // The progress display goes back to its resting state.
    void progressReset();
    // The transfer status goes back to empty (the run or the file is over).
    void statusCleared();
    // The units a transfer holds (browse, connect) are locked or free again.
    void unitsLocked(bool locked);
};

} // namespace zelvo
