#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace zelvo {

// The frames of the lane, the encrypted connection between two copies of
// these programs on the port after the legacy one.  Every frame is
//
//   u32 payload length (big-endian, the 5 header bytes not counted)
//   u8  type
//   payload
//
// and every number in a payload is big-endian.  LaneFrameWriter composes
// them, LaneFrameReader reads them back; the payloads are described there.
namespace lane {

enum class FrameType : quint8 {
    Hello = 1,
    FileHeader = 2,
    Data = 3,
    End = 4,
    ResumeQuery = 5,
    ResumeAnswer = 6,
    Error = 7,
    Close = 8,
    Receipt = 9,
};

// Why a file was refused (Error) or the lane ends (Close).  Codes this copy
// does not know are passed on as numbers.
enum class Code : quint16 {
    Done = 0,         // Close: nothing more to send
    BadFrame = 1,     // the peer broke the framing
    Refused = 2,      // the file is not taken (its name, a rule of the receiver)
    NoSpace = 3,      // not enough free space for the file
    ReadFailed = 4,   // the sender could not read the file
    WriteFailed = 5,  // the receiver could not write the file
    HashMismatch = 6, // the content's hash differs from the end frame's
    NotBound = 7,     // Close: the lane could not be tied to a legacy connection
};

constexpr quint16 Version = 1;
constexpr qsizetype HeaderBytes = 5;
// A data frame's bytes before its content: the header and the file's id.
constexpr qsizetype DataHeadBytes = HeaderBytes + 4;
// Most content bytes in one data frame.
constexpr qsizetype MaxChunk = 1024 * 1024;
// Most bytes of a path (UTF-8) and of a reason text.
constexpr qsizetype MaxPathBytes = 65535;
constexpr qsizetype MaxReasonBytes = 1024;
// Largest payload of any frame (a full data frame).
constexpr qsizetype MaxPayload = 4 + MaxChunk;
// Sizes, offsets and counts beyond this are not file sizes.
constexpr qint64 MaxSize = qint64(1) << 62;
constexpr int HashBytes = 16; // XXH3-128, canonical (big-endian) bytes
constexpr int AddressBytes = 16;
// A hello's payload (marker, version, address, port) and its whole frame.
constexpr qsizetype HelloPayloadBytes = 24;
constexpr qsizetype HelloFrameBytes = HeaderBytes + HelloPayloadBytes;

// First frame each way: which version speaks and which legacy connection
// the lane belongs to, named by the client's end of it.
struct Hello {
    quint16 version = Version;
    // 16 bytes in network order: an IPv6 address, or an IPv4 address in
    // its IPv4-mapped form (::ffff:a.b.c.d), as QHostAddress takes it.
    QByteArray clientAddress;
    quint16 clientPort = 0;
};

// A file begins.  Its data frames carry `size - offset` bytes, then its end
// frame comes.  offset: where the content starts, agreed through a resume
// query and answer; 0 for a whole file.
struct FileHeader {
    quint32 id = 0;
    QString path;        // relative, '/' between parts
    qint64 size = 0;
    qint64 mtimeMs = 0;  // modification time, ms since 1970 UTC
    quint32 permissions = 0; // mode bits, at most 07777
    qint64 offset = 0;   // at most size
};

// The whole file's XXH3-128 (also over the bytes held from before a resume).
// A fast non-cryptographic hash is enough: TLS already guards every byte
// of the lane, so it only has to catch a read or write gone wrong on either
// side, or held bytes that are not the file's start.
struct End {
    quint32 id = 0;
    QByteArray hash; // HashBytes bytes
};

// The sender asks how much of this file the receiver holds from an earlier,
// cut-off transfer.
struct ResumeQuery {
    quint32 id = 0;
    QString path;
    qint64 size = 0;
    qint64 mtimeMs = 0;
};

// How many bytes the receiver holds of the file asked about (0: none).
struct ResumeAnswer {
    quint32 id = 0;
    qint64 held = 0;
};

// The receiver has put the file with that id in place, durably: only now
// does the sender count it as sent.  A file refused or given up gets an
// error frame instead, never a receipt.
struct Receipt {
    quint32 id = 0;
};

// Error: the file with that id is refused or given up; the lane goes on.
// Close: the lane ends (id unused).
struct Notice {
    quint32 id = 0;
    quint16 code = 0;
    QString reason;
};

} // namespace lane
} // namespace zelvo
