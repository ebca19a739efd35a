#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "LaneFrames.h"

namespace zelvo {

// Reads the lane's frames of one direction: arrivals in, whole frames out.
//
// Payloads (after the 5-byte header, numbers big-endian):
//   Hello         "ZLAN", u16 version, 16-byte client address (IPv4 as
//                 IPv4-mapped IPv6), u16 client port          (24 bytes)
//   FileHeader    u32 id, u64 size, u64 mtime ms, u32 mode, u64 offset,
//                 u16 n, path (n bytes UTF-8)            (34 + n bytes)
//   Data          u32 id, content                    (5 .. 4 + MaxChunk)
//   End           u32 id, 16-byte XXH3-128                  (20 bytes)
//   ResumeQuery   u32 id, u64 size, u64 mtime ms, u16 n, path (22 + n)
//   ResumeAnswer  u32 id, u64 held                          (12 bytes)
//   Error         u32 id, u16 code, u16 n, reason (n bytes UTF-8)
//   Close         u16 code, u16 n, reason
//   Receipt       u32 id                                     (4 bytes)
//
// Every frame is checked: its type must be known and its length must fit
// that type, which is decided from the 5 header bytes alone, before any of
// the payload is kept; the payload's fields must agree with its length
// exactly; texts must be valid UTF-8 within their bounds; sizes and offsets
// must be file sizes.  The first frame must be the hello of this version,
// and nothing may follow a close.  Anything else stops the reader with a
// reason: the peer broke the framing, and nothing more is read.
//
// Memory: a data frame's content is handed on as it comes, in views into
// the arrivals, never kept; of any other frame only the part cut off by the
// end of an arrival is kept (at most a file header, 64 KiB and a little),
// and it grows with the bytes that came, never with the length the peer
// announced.
class LaneFrameReader {
public:
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void helloRead(const lane::Hello &hello) = 0;
        virtual void fileHeaderRead(const lane::FileHeader &header) = 0;
        // Content of a file, valid during the call only.  A data frame's
        // content may come in several calls, as its bytes arrive.
        virtual void dataRead(quint32 id, QByteArrayView content) = 0;
        virtual void endRead(const lane::End &end) = 0;
        virtual void resumeQueryRead(const lane::ResumeQuery &query) = 0;
        virtual void resumeAnswerRead(const lane::ResumeAnswer &answer) = 0;
        virtual void errorRead(const lane::Notice &notice) = 0;
        virtual void closeRead(const lane::Notice &notice) = 0;
        virtual void receiptRead(const lane::Receipt &receipt) = 0;
    };

    // Reads one arrival.  False when the bytes broke the framing (now or
    // before): errorString() says how; the frames before it were handed on.
    bool read(QByteArrayView arrival, Sink &sink);

    bool failed() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    // A frame has begun and is not complete (the connection closing now
    // would cut it).
    bool midFrame() const { return !m_partial.isEmpty() || m_dataLeft > 0; }
    // Bytes kept of a frame that is not complete.
    qsizetype keptBytes() const { return m_partial.size(); }

private:
    // Checks a frame's header; false (with the error set) when no payload of
    // that length can be a frame of that type.
    bool checkHeader(QByteArrayView header);
    // Reads a whole frame other than data.
    bool readFrame(QByteArrayView frame, Sink &sink);
    // How many bytes of a frame with this (checked) header are read at once:
    // all of it, or of a data frame its header and id.
    static qsizetype needed(QByteArrayView header);
    // Reads those bytes: a whole frame, or starts a data frame.
    bool take(QByteArrayView bytes, Sink &sink);

    bool fail(const QString &reason);

    QByteArray m_partial; // a frame (of data: its header and id) cut off by the end of an arrival
    quint32 m_dataId = 0;
    qint64 m_dataLeft = 0; // content of the current data frame still to come
    bool m_helloSeen = false;
    bool m_closed = false;
    QString m_error;
};

} // namespace zelvo
