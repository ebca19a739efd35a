#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

namespace zelvo::fuzz {

// A fuzz input read as what the senders wrote: on each connection a
// sequence of well-formed files (serialized as a sender does) and junk,
// the places where the byte stream is cut into arrivals, and connections
// opening and closing.  The result is the list of events the receiving
// side is fed, and what each sender file is: whether its arrivals are
// exactly its messages, with no junk beside it, and every file before it
// on its connection is certain too, which makes it certain on the wire.
//
// The input is a sequence of operations; the first byte of each picks one
// (its value modulo 8):
//   0 file:   a flags byte, the name, the content, then the extra cuts.
//             Flags bit 0..4: a cut before the name, after the name
//             message, after the size message, after the content, after
//             the end message; bits 5..7: how many extra cuts follow, each
//             a number (see below) taken modulo the file's length plus one
//             as an offset into the file's bytes, where a lossy link cuts.
//   1 junk:   bytes that belong to no file.
//   2 cut:    what the current connection wrote since the last cut
//             arrives.
//   3 open:   a new connection in the lowest free slot becomes the current
//             one (nothing when the eight slots are taken).
//   4 close:  what the current connection wrote arrives, then it closes;
//             the slot stays current, and what is written on a closed slot
//             is lost with it.
//   5 select: the next byte modulo 8 is the slot that becomes current.
//   6 abort:  the name, the content and a number: the sender wrote that
//             many bytes of the file (modulo its length), everything
//             written arrives and the connection closes.
//   7 marker: junk made of the start of a marker: the next byte picks the
//             marker (modulo 3) and how much of it (the rest divided by 3,
//             modulo the marker's length, plus one).
// A number is written low seven bits first, the high bit set on every byte
// but the last, at most four bytes.  Bytes (name, content, junk) start with
// a byte L: below 0x80 the L bytes that follow; from 0x80 on a pattern of
// (L & 0x3f) + 1 bytes repeated to (n + 1) * 16 bytes (at most 1 MiB), n
// being the two bytes after L (low byte first), the pattern after them.
// An input that ends early ends its last operation with what it has.
//
// Slot 0 holds a connection from the start.  At the end of the input what
// each open connection wrote arrives (slot by slot); closing them is left
// to the caller.
//
// Some bytes cannot be carried by the wire, so the script changes them as
// it reads them: a name has no zero byte and no name marker in it (it would
// start another name), a size marker only where the name itself rules out
// every size it could stand for (elsewhere it would end the name), and junk
// never holds a whole name marker (it would start a file no sender wrote).
class SenderScript {
public:
    static constexpr int Slots = 8;
    static constexpr qsizetype MaxRepeat = qsizetype(1) << 20;
    // All the bytes an input may make the senders write; beyond that its
    // bytes are cut short.
    static constexpr qsizetype MaxTotal = qsizetype(8) << 20;

    // A well-formed file a sender wrote.
    struct File {
        int connection = 0; // counts the connections opened in the input, 0: the first
        QByteArray name;    // as written (GBK bytes)
        QByteArray content;
        // Its arrivals are exactly its messages (every message boundary
        // is a cut, and nothing inside it is) and no junk is right before
        // or after it: it must be put in place unless its name is refused.
        bool certain = false;
    };

    struct Mark {
        enum Kind {
            NameStart, // the file's name message begins in this arrival
            EndDone,   // the last byte of its end message is in this arrival
        };
        Kind kind = NameStart;
        int file = 0;
    };

    struct Event {
        enum Kind { Arrival, Open, Close };
        Kind kind = Arrival;
        int slot = 0;
        int connection = 0;
        QByteArray bytes;  // Arrival
        QList<Mark> marks; // Arrival: in the order of the bytes
        // Everything the connection delivered so far, this arrival
        // included, is whole files, each cut at every message boundary,
        // with no junk and no other cut; then phase says which message of
        // file this arrival is.
        bool clean = false;
        enum Phase { NameMessage, SizeMessage, Content, EndMessage };
        Phase phase = NameMessage;
        int file = -1;
    };

    QList<File> files;
    QList<Event> events;

    static SenderScript read(const uint8_t *data, size_t size);

    // Writes inputs (for the seed corpus).
    class Writer {
    public:
        enum Cut { BeforeName = 1, AfterName = 2, AfterSize = 4, AfterContent = 8, AfterEnd = 16, EveryBoundary = 31 };
        Writer &file(const QByteArray &name, const QByteArray &content, int cuts = EveryBoundary,
                     const QList<size_t> &extraCuts = {});
        // A file whose content is pattern repeated to length bytes.
        Writer &repeatedFile(const QByteArray &name, const QByteArray &pattern, qsizetype length,
                             int cuts = EveryBoundary);
        Writer &junk(const QByteArray &bytes);
        Writer &repeatedJunk(const QByteArray &pattern, qsizetype length);
        Writer &marker(int which, int length);
        Writer &cut();
        Writer &open();
        Writer &close();
        Writer &select(int slot);
        Writer &abort(const QByteArray &name, const QByteArray &content, size_t written);
        QByteArray bytes() const { return m_out; }

    private:
        void literal(const QByteArray &bytes); // at most 127 bytes
        void repeat(const QByteArray &pattern, qsizetype length);
        void number(size_t value);
        QByteArray m_out;
    };
};

} // namespace zelvo::fuzz
