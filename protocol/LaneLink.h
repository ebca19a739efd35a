#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "LaneFrameReader.h"
#include "LaneFrames.h"

namespace zelvo {

class LaneReceiver;
class LaneSender;
class TransferLink;

// One lane: the connection, read as lane frames (LaneFrameReader) and
// written with them, its hello read once, and every other frame handed by
// its type to the side it is for:
//  - the inbound side (LaneReceiver), files coming in: file headers, data,
//    end frames, resume queries, and error frames giving up a file the peer
//    was sending (ReadFailed);
//  - the outbound side (LaneSender), files sent from here: receipts,
//    resume answers, and error frames refusing one of them.
// A receipt or answer the outbound side did not await, or bytes that break
// the framing, break the lane: the inbound side gives up its open file and
// says why, a close frame (BadFrame) goes to the peer, broken() follows and
// nothing more is read.  The peer's close frame stops it as well: closed().
//
// The hello comes first, before the lane belongs anywhere: until the sides
// are attached only the hello is read (helloReceived(); a broken one stops
// the lane with errorString() saying why, and no close frame), and what
// follows it is held unread until readHeld().
class LaneLink : public QObject, private LaneFrameReader::Sink {
    Q_OBJECT
public:
    // link carries the lane; it must outlive this.
    explicit LaneLink(TransferLink &link, QObject *parent = nullptr);
    ~LaneLink() override;

    TransferLink &link() const { return m_link; }
    // Hands one frame to the connection.
    bool send(const QByteArray &frame);

    // One arrival from the connection.
    void handleArrival(const QByteArray &arrival);
    bool hasHello() const { return m_helloRead; }
    // The peer's hello, once hasHello().
    const lane::Hello &hello() const { return m_hello; }
    // Bytes after the hello still unread (the sides not yet attached).
    qsizetype heldBytes() const { return m_held.size(); }
    // Nothing more is read: the lane broke, was closed by its peer or was
    // stopped here.
    bool isStopped() const { return m_stopped; }
    // Why the lane broke; empty while it has not.
    QString errorString() const { return m_error; }

    // Frames go to these sides from now on; both must outlive their use
    // here (until stop() or the lane's end).
    void attach(LaneReceiver &inbound, LaneSender &outbound);
    // Reads what came after the hello before the sides were attached.
    void readHeld();
    // The peer broke the lane's rules (reason says how): see above.
    void breakLane(const QString &reason);
    // The lane's stream ends here: nothing more is read or handed on.
    void stop();

Q_SIGNALS:
    // The peer's hello (the first frame), once.
    void helloReceived(const zelvo::lane::Hello &hello);
    // The lane broke (after the sides were attached); it should close.
    void broken(const QString &reason);
    // The peer closed the lane.
    void closed(const zelvo::lane::Notice &notice);

private:
    void read(const QByteArray &bytes);

    void helloRead(const lane::Hello &hello) override;
    void fileHeaderRead(const lane::FileHeader &header) override;
    void dataRead(quint32 id, QByteArrayView content) override;
    void endRead(const lane::End &end) override;
    void resumeQueryRead(const lane::ResumeQuery &query) override;
    void resumeAnswerRead(const lane::ResumeAnswer &answer) override;
    void errorRead(const lane::Notice &notice) override;
    void closeRead(const lane::Notice &notice) override;
    void receiptRead(const lane::Receipt &receipt) override;

    TransferLink &m_link;
    LaneFrameReader m_reader;
    LaneReceiver *m_inbound = nullptr;
    LaneSender *m_outbound = nullptr;
    // The arrival being read (shared): content read from it reaches the
    // disk writer without a copy.
    QByteArray m_arrival;
    QByteArray m_held; // after the hello, before the sides
    qsizetype m_helloBytesRead = 0;
    bool m_helloRead = false;
    lane::Hello m_hello;
    bool m_stopped = false;
    QString m_error;
};

} // namespace zelvo
