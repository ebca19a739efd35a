#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include "FileEnd.h"

namespace zelvo {

// Reads the legacy wire of one connection: arrivals in, whole messages out.
//
// The wire has no framing: a file is "wjm12345" + name, "sjcd12345" + size
// in decimal, exactly that many content bytes and "fswb12345", and only the
// sender's pauses keep the messages apart.  A slow or lossy link joins
// messages into one arrival or splits one over two, so arrival boundaries
// are taken as hints and the bytes decide:
//
// - a name lasts until the size marker that follows it (a size marker
//   followed by a digit or "-"), however many arrivals it takes, and stops
//   at its first zero byte; a size marker inside an arrival whose every
//   reading as a size the bytes after it in that arrival rule out is part
//   of the name ("report_sjcd123452.pdf"), one that begins an arrival is
//   the size, since the sender pauses before the size message;
// - the size is the run of digits after its marker, in the arrival where
//   the run ends; the content is the next `size` bytes, whatever they hold;
// - the end message is taken where the announced content ends when what
//   follows it agrees (nothing, a zero byte, or the next name message), or
//   at the start of an arrival, where the sender's pause before it puts it;
// - a file whose end message comes anywhere else, or whose bytes also fit
//   another reading of its size, is reported as such, never as complete.
//
// Every byte is looked at once: an arrival is walked by offsets, content is
// handed on as views into it, and at most the nine bytes of a marker cut
// off by the end of an arrival are kept for the next one.
class LegacyWireReader {
public:
    // Receives the messages in the order the bytes give them.
    class Sink {
    public:
        virtual ~Sink() = default;
        // A file's name, complete.  tooLong: the name ran past MaxNameBytes
        // (wireName holds its start); no file can be made from it.
        virtual void nameRead(const QByteArray &wireName, bool tooLong) = 0;
        // The file's size, when it is one a file can have.
        virtual void sizeRead(qint64 size) = 0;
        // Content of the file, in order; valid during the call only.
        virtual void contentRead(QByteArrayView bytes) = 0;
        // The file (or an end message without one) is over.
        virtual void fileEnded(const FileEnd &end) = 0;
    };

    // Longer than any path a file system takes.
    static constexpr qsizetype MaxNameBytes = 65536;
    // Sizes beyond this are not file sizes.
    static constexpr qint64 MaxSize = qint64(1) << 62;

    // Reads one arrival as it came from the connection.
    void read(QByteArrayView arrival, Sink &sink);
    // The stream stops here (the connection closed, or the file is given
    // up): how the file in it ended, CutOff when nothing is wrong with its
    // bytes so far; NoSize with the part of the name that came when the
    // name was not whole yet; NoFile when bytes that belonged to no file
    // came since the last message.  The reader starts afresh.
    FileEnd cutOff();
    // A file's name has begun and its end has not come.
    bool inFile() const { return m_state != State::Idle; }

private:
    enum class State { Idle, Name, Size, Content };

    qsizetype readIdle(QByteArrayView data, qsizetype p, Sink &sink);
    qsizetype readName(QByteArrayView data, qsizetype p, Sink &sink);
    qsizetype readSize(QByteArrayView data, qsizetype p, Sink &sink);
    qsizetype readContent(QByteArrayView data, qsizetype p, Sink &sink);
    // What the start of an arrival decides for a file in progress; returns
    // where reading goes on.
    qsizetype readArrivalStart(QByteArrayView data, qsizetype start, Sink &sink);

    void startName();
    void appendName(QByteArrayView bytes);
    void startSize(Sink &sink);
    void fixSize(bool joined, Sink &sink);
    void noteTail(QByteArrayView bytes);
    // Ends the file with this verdict and goes back to idle; returns the
    // position after the end message and whatever its zero byte hides.
    qsizetype endFile(const FileEnd &end, QByteArrayView data, qsizetype after, Sink &sink);
    FileEnd verdict() const;
    FileEnd endWithoutEndMessage() const;
    bool anotherSizeFits() const;
    void reset();

    State m_state = State::Idle;
    QByteArray m_pending; // start of a marker cut off by the end of the last arrival
    qsizetype m_arrivalStart = 0; // where the arrival being read begins, after m_pending

    qint64 m_unplaced = 0; // bytes that belonged to no file since the last message

    QByteArray m_name;
    bool m_nameCut = false; // its zero byte came: the rest is not name
    bool m_nameTooLong = false;

    // Counted from the end of the size marker ("tail" bytes).
    qint64 m_tail = 0;
    QByteArray m_head;         // the first tail bytes: sign and digits, then content
    bool m_negative = false;
    qsizetype m_digits = 0;    // length of the digit run read as the size
    bool m_sizeFixed = false;  // the size's digits are decided
    bool m_sizeUsable = false; // a size a file can have
    qint64 m_size = 0;
    qint64 m_contentStart = 0;
    qint64 m_contentEnd = 0;   // tail position where the end message belongs
    bool m_overrun = false;    // bytes came past m_contentEnd that were not the end message
    // Where a shorter reading of the digits (the content joined to them and
    // starting with digits) would put the end message, and the bytes seen
    // there: an end message followed by the next name at one of them makes
    // the file uncertain.
    struct OtherEnd {
        qint64 at = 0;
        QByteArray seen;
    };
    QList<OtherEnd> m_otherEnds;
};

} // namespace zelvo
