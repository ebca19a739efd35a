#pragma once

#include <memory>

#include "LaneFrames.h"
#include "ReceiveActivity.h"

namespace zelvo {

class StorageWorker;
class LaneSender;
class TransferLink;

// Reads everything that comes in on a lane (LaneFrameReader) and turns its
// files into files in the save directory, by the legacy receiver's rules:
// the path (UTF-8, '/' or '\' between folders) checked by ReceivedName and
// placed below the save directory by storage (SaveTarget: folders made as
// needed, a temporary file, free space checked at the size), content
// written and hashed off the event loop.  A file is put in place only when
// exactly its announced size came and the XXH3-128 of its content matches
// its end frame; anything else discards it and reports why.
//
// Every frame must fit the sequence: a file header only when no file is
// open (or the open one was refused), data and end only for the open file's
// id, data never beyond its size, no offset that was not agreed.  A frame
// out of sequence, or bytes that break the framing, stop the lane: the
// open file is discarded, a close frame (BadFrame) goes to the peer and
// laneBroken() says why; nothing more is read.
//
// A file put in place (its commit done, durably) is told to the peer with
// a receipt frame; one this side refuses or cannot put in place, with an
// error frame.  Error frames about files sent from here, receipts for them
// and answers to this side's resume queries go to the sender set with
// setSender(), naming this lane's link; a receipt or answer it did not
// await breaks the lane.
//
// Resuming, with the peer known by its key (setPeerKey()): a file cut off
// by the lane's end (abandon(), or a close frame in the middle of it) keeps
// what came of it in the save directory (SaveTarget::keep()) under a tag
// made from the peer's key, the file's name, size and modification time.
// A resume query for the same file finds it: its content is read back and
// hashed by storage, then the answer says how many bytes are held, and a header starting there continues the file.  The
// end frame's hash covers the whole file, what was held included; a
// mismatch discards all of it (the peer sends the file again).  Without a
// key, every answer is 0 and nothing is kept.
class LaneReceiver : public ReceiveActivity {
    Q_OBJECT
public:
    // storage writes the files and puts them in place, link carries the
    // answers to the peer; both must outlive the receiver.
    LaneReceiver(StorageWorker &storage, TransferLink &link, QObject *parent = nullptr);
    ~LaneReceiver() override;

    // The peer's key (its certificate's SHA-256 fingerprint); empty: no
    // resuming.
    void setPeerKey(const QByteArray &key);
    // The sender whose resume queries this lane's peer answers.
    void setSender(LaneSender *sender);

    void setSaveDirectory(const QString &folder) override;
    void handleArrival(const QByteArray &arrival) override;
    bool isReceiving() const override;
    QString receiveName() const override;
    qint64 expectedSize() const override;
    int pendingCommits() const override;
    void abandon(const QString &cutOffText) override;

    // The lane stopped reading (broken framing or sequence, or a close).
    bool isStopped() const;

Q_SIGNALS:
    // The peer's hello (the first frame).
    void helloReceived(const zelvo::lane::Hello &hello);
    // The peer broke the framing or the sequence; the lane should close.
    void laneBroken(const QString &reason);
    // The peer closed the lane.
    void laneClosed(const zelvo::lane::Notice &notice);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zelvo
