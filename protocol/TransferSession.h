#pragma once

#include <QHostAddress>
#include <QObject>
#include <QStringList>

#include <memory>

#include "Peer.h"
#include "TransferProgress.h"

namespace zelvo {

class Clock;
class ReceiveActivity;
class FileSender;
class LaneLink;
class SendQueueModel;
class TickTimer;
class TransferLink;

// One program's transfer session: the send queue, the sender working it off
// and the receivers, towards the peers (one per program on the other side:
// its legacy connection and its lane), sending to one of them at a time.  It is the only thing a
// front end (a window, a terminal) talks to: it hands in paths to send, the
// save directory and the connection, and shows what the signals report.
// Nothing here touches a widget or a socket.
class TransferSession : public QObject {
    Q_OBJECT
public:
    enum class State { WaitingForPeer, Idle, Sending, Receiving, SendingAndReceiving };
    Q_ENUM(State)

    // What became of paths handed to offer().
    enum class Offer {
        Queued,       // every file found was queued (problems may list what was not)
        NotConnected, // refused: there is no connection to send over
        Receiving,    // refused: a file is being received
    };
    Q_ENUM(Offer)

    // When a file under way has lost its connection and another one takes
    // it: send it again from its start (the new peer has seen nothing of
    // it), or let it go on where it was.  A file whose connection is still
    // there finishes on it whatever the destination does.
    enum class Resume { RestartFile, ContinueFile };

    // A receive that gets no byte for this long is given up.
    static constexpr int ReceiveIdleLimitMs = 60000;

    // queueTimer ticks the queue (100 ms), chunkTimer the chunks (200 ms).
    TransferSession(Clock &clock, TickTimer &queueTimer, TickTimer &chunkTimer, QObject *parent = nullptr);
    ~TransferSession() override;

    SendQueueModel &queue();
    FileSender &sender();

    // Where received files go.  The first folder set is swept at once of
    // kept content of cut files older than a day, and the save directory is
    // swept again every hour from then on (and when a lane from a known
    // peer comes up, see addLane()).
    void setSaveDirectory(const QString &folder);
    QString saveDirectory() const;
    void setFastPace(bool fast);

    // A connection to a peer is up: the session makes the peer (address
    // and port: its end of the connection), its arrivals get a receive
    // state of their own, so files from different peers never mix, and it
    // becomes the destination (the newest peer is) from the next file on: a
    // file under way to an older peer finishes there, end message included.
    // The link must stay valid until removeConnection().
    void addConnection(TransferLink *link, Resume resume = Resume::RestartFile, const QHostAddress &address = {},
                       quint16 port = 0);
    // The connection is gone: a file still coming on it is given up (its
    // temporary file discarded, the existing file intact) and reported as
    // cutOffText followed by the file's name.  When it was the destination,
    // the newest connection left takes its place (none: the queue waits).
    // A file under way to it goes again from its start to the destination.
    // Its lane, if it has one, goes first, and the peer closes (both its
    // connections) and goes.
    void removeConnection(TransferLink *link, const QString &cutOffText);
    // The legacy connection legacyLink (added before) has a lane: its peer
    // takes it, and from now on sends to that destination go over the lane
    // (a run already going on the legacy wire finishes there first, unless
    // it has not begun a file yet), and the lane's arrivals (handed to
    // handleArrival with the lane's link) are read by it.  The lane's link
    // must stay valid until removeLane() or removeConnection(legacyLink).
    //
    // peerKey: the peer's certificate's SHA-256 fingerprint, what makes it
    // the same peer for resuming; empty: nothing is resumed.  With a key, a
    // file cut off on the lane is kept in the save directory for a day
    // (older kept files are removed here), and the first file sent over
    // the next lane to a peer whose lane was cut is asked about first.
    void addLane(TransferLink *legacyLink, std::unique_ptr<LaneLink> lane, const QByteArray &peerKey = {});
    // The lane is gone: a file coming on it is given up (cutOffText and its
    // name reported; with a peer key what came of it is kept), a file being
    // sent over it stays at the head of the queue and goes again from its
    // start over the legacy connection.  Its peer closes: a legacy
    // connection whose lane went goes too.
    void removeLane(TransferLink *laneLink, const QString &cutOffText);
    // The peer one of whose connections (legacy or lane) link is; nullptr
    // for none.
    Peer *peerOf(const TransferLink *link) const;
    // While held, no file begins, whatever the sender is doing when the
    // hold starts: no queue run starts, a legacy run stands back before its
    // next file, a file that would go again from its start waits at the
    // head of the queue; a file under way finishes.  Entries are queued and
    // wait, drops are taken, arrivals are read.  A client holds its sends
    // until it knows whether a lane comes, so that nothing goes out on the
    // legacy wire to a peer that turns out to be another one; a server
    // while a new client's lane is on its way.  Released, a run starts when
    // there is something to send.
    void setSendsHeld(bool held);
    // A lane has handed bytes on: its sender sends more.
    void linkDrained(TransferLink *link);
    // Where sends go (a peer of this session) from the next file on;
    // nullptr: nowhere, the queue run waits.
    void setDestination(Peer *peer, Resume resume);
    Peer *destination() const;
    // One arrival from a connection.
    void handleArrival(TransferLink *from, const QByteArray &arrival);

    // Queues every file the paths name (a folder gives every file below
    // it, keeping its tree) and starts a queue run, unless the session is
    // not connected or is receiving.  Paths that gave nothing are described
    // in *problems.  The paths are one drop: a file from one of its folders
    // that goes where there is no lane goes under its own name, numbered
    // where that name repeats within the drop, and notice() says once for
    // the drop that its folders were not kept; over a lane the tree goes
    // whole.
    Offer offer(const QStringList &paths, QStringList *problems = nullptr);
    // Queues every file the paths name, whatever the state: without a
    // connection the entries wait, and the queue run starts once one is up.
    void enqueue(const QStringList &paths, QStringList *problems = nullptr);

    State state() const;
    // There is a destination to send to.
    bool isConnected() const;
    // A file is coming in on any connection.
    bool isReceiving() const;
    // The receive on show (the newest in progress, else the last one): its
    // file name and announced size.
    QString receiveName() const;
    qint64 expectedSize() const;
    bool isQueueActive() const;
    // Received files are still on their way into place.
    bool isCommitting() const;
    // Waits (blocking, bounded) until every received file is in place;
    // false when the time ran out.  For the end of the program.
    bool waitForCommits(int timeoutMs);
    bool isSendingFile() const;

Q_SIGNALS:
    void stateChanged(zelvo::TransferSession::State state);
    // Sends go to peer from now on; nullptr: there is no connection.
    void destinationChanged(zelvo::Peer *peer);
    // A file starts moving (name is its queue name or the received name).
    void transferStarted(zelvo::TransferDirection direction, const QString &name);
    void progressChanged(const zelvo::TransferProgress &progress);
    void progressReset(zelvo::TransferDirection direction);
    // The transfer status goes back to empty (a run or a received file ended).
    void statusCleared(zelvo::TransferDirection direction);
    // The units a transfer holds are locked or free again.  Both directions
    // write it; the last one decides.
    void lockChanged(bool locked);
    // Something the user must see: a skipped entry, a refused name, a
    // failed write, a file given up.
    void problem(const QString &text);
    // Something the user should know that is no failure: a drop whose
    // folders are not kept on the other side.
    void notice(const QString &text);
    void fileSent(const QString &name);
    void fileReceived(const QString &path);
    void entrySkipped(const QString &name, const QString &reason);
    void queueRunFinished();

private:
    void updateState();
    void wireReceiver(TransferLink *link, ReceiveActivity *receiver);
    template <typename Sender>
    void wireSender(Sender *sender);
    void dropIncoming(Peer::Incoming incoming, const QString &cutOffText);
    void watchIdleReceives();

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zelvo
