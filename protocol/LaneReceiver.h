#pragma once

#include <memory>

#include "LaneFrames.h"
#include "ReceiveActivity.h"

namespace zelvo {

class LaneLink;
class StorageWorker;

// The inbound side of a lane: the frames of files coming in, as its
// LaneLink reads and hands them over, turned into files in the save
// directory, by the legacy receiver's rules:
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
// out of sequence breaks the lane (LaneLink::breakLane()): the open file is
// discarded and the lane says why; nothing more is read.
//
// A file put in place (its commit done, durably) is told to the peer with
// a receipt frame; one this side refuses or cannot put in place, with an
// error frame.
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
    // storage writes the files and puts them in place, lane carries the
    // answers to the peer; both must outlive the receiver while its lane is
    // up (once abandoned, it sends nothing more).
    LaneReceiver(StorageWorker &storage, LaneLink &lane, QObject *parent = nullptr);
    ~LaneReceiver() override;

    // The peer's key (its certificate's SHA-256 fingerprint); empty: no
    // resuming.
    void setPeerKey(const QByteArray &key);

    void setSaveDirectory(const QString &folder) override;
    // Arrivals on the lane are read by its LaneLink, which hands this side
    // the frames it is for.
    void handleArrival(const QByteArray &arrival) override;
    bool isReceiving() const override;
    QString receiveName() const override;
    qint64 expectedSize() const override;
    int pendingCommits() const override;
    void abandon(const QString &cutOffText) override;

    // The frames of files coming in, from the lane.  content points into
    // arrival (shared), which the disk writer keeps instead of a copy.
    void takeHeader(const lane::FileHeader &header);
    void takeData(quint32 id, QByteArrayView content, const QByteArray &arrival);
    void takeEnd(const lane::End &end);
    void takeResumeQuery(const lane::ResumeQuery &query);
    // The peer gave up the file it was sending (an error frame, ReadFailed).
    void takeSenderGaveUp(const lane::Notice &notice);
    // The lane broke (reason says how): the open file is discarded.
    void laneLost(const QString &reason);
    // The peer closed the lane: the open file is cut off (kept for a
    // resume when the peer is known).
    void peerClosed();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zelvo
