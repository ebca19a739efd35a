#pragma once

#include <memory>

#include "LaneFrames.h"
#include "TransferActivity.h"

namespace zelvo {

class LaneLink;
class SendQueue;
class StorageWorker;

// The outbound side of a lane: works off the send queue over it, while
// sends go over this lane (setActive()): for each head entry a file
// header (the queue name with '/' between folders, size, modification
// time, permission bits), its content in data frames of up to 1 MiB read
// from disk and hashed by storage a few frames ahead, and an end frame with
// the content's XXH3-128; the next file follows at once, with no pause and
// no answer awaited.
//
// A file counts as sent only when the peer's receipt for it comes (it has
// put the file in place, durably).  Until then it is in flight: it stays in
// the queue, ahead of the file being sent, and when sends leave the lane
// (setActive(false), a cut lane) every file in flight goes again from the
// queue's head, in its order, wherever sends go next.  A receipt this
// sender did not await (an unknown id, a second one) is refused:
// takeReceipt().
//
// It sends only while the lane's connection holds fewer than PendingBound
// bytes not yet handed on, and at most PendingBound bytes per turn of the
// event loop; the owner calls pump() when the connection has handed bytes
// on, so memory stays flat whatever the size and number of files.
//
// Resuming (only towards a peer known by its key, see setResumable()): a
// file is asked about first (a resume query, and nothing more goes out
// until its answer) when it is the first file after a lane to the same peer
// was cut (askBeforeNextFile()), or when it is at least AskFromBytes long,
// where one round trip is nothing against its own time; every other file
// goes at once, pipelined.  The answer says how many bytes the peer holds:
// the header then starts there, the bytes before it are only read for the
// whole file's hash, and the rest goes as usual.
//
// A wrong hash (the peer's error frame HashMismatch: it has discarded what
// it held and what came): the file is queued once more, behind what is
// queued, to go whole and without a resume query.  A second wrong hash for
// it gives it up (fileFailed) and the run goes on with the next file, so a
// peer that finds every hash wrong never has a file sent more than twice.
//
// Progress tells files done once they have left the queue: receipted,
// given up or skipped.
//
// An entry that cannot be opened is removed with a report and nothing goes
// out for it.  A file that cannot be read to its announced size is given
// up with an error frame (ReadFailed), and the peer discards it.  A file
// the peer refuses (an error frame naming it) is given up and reported.
class LaneSender : public TransferActivity {
    Q_OBJECT
public:
    static constexpr qint64 PendingBound = 8 * 1024 * 1024;
    static constexpr qint64 AskFromBytes = 64 * 1024 * 1024;

    // storage reads the files, lane carries the frames; both must outlive
    // the sender.
    LaneSender(StorageWorker &storage, SendQueue &queue, LaneLink &lane, QObject *parent = nullptr);
    ~LaneSender() override;

    // Whether sends go over this lane (off until set).  Off, a run going
    // on ends (the queue keeps what is left): a file half sent is given up
    // with an error frame and stays in the queue, to go again from its
    // start wherever sends go next, as do the files in flight.
    void setActive(bool active);
    // Entries were appended: starts a queue run unless one is going on or
    // sends do not go over this lane.
    void startQueueRun();
    bool isQueueActive() const;
    // A file has been announced and its end frame is not yet sent (files in
    // flight do not count).
    bool isSendingFile() const;
    // The lane's connection has handed bytes on: sends more while there
    // is room.
    void pump();
    // Whether the peer can hold cut-off files for a resume
    // (it is known by its key); off until set.
    void setResumable(bool resumable);
    // The next file begun is asked about first, whatever its size: a lane
    // to this peer was cut.
    void askBeforeNextFile();
    // The peer's receipt for file id came: the file is sent.  Also true
    // for a file that was in flight when sends left this lane (it goes
    // again all the same).  False for any other id: the peer broke the
    // lane's rules.
    bool takeReceipt(quint32 id);
    // The peer answered a resume query.  False when no such answer was
    // awaited (another file, no query) or it holds more than the file's
    // size: the peer broke the lane's rules.
    bool takeAnswer(const lane::ResumeAnswer &answer);
    // The peer refused or gave up file id (an error frame about a file sent
    // from here) with code; reason is its text.
    void peerRefused(quint32 id, quint16 code, const QString &reason);

Q_SIGNALS:
    // The peer's receipt for a file came (name is its queue name).
    void fileSent(const QString &name);
    // An entry was removed without being sent; text says why.
    void entrySkipped(const QString &name, const QString &reason);
    // A file was given up after it began (unreadable, refused by the peer,
    // its hash wrong twice).
    void fileFailed(const QString &name, const QString &reason);
    // The queue is empty: the run is over.
    void queueRunFinished();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zelvo
