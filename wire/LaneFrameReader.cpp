/*
 * Parses one direction of the lane incrementally. read() walks each arrival and checks every
 * header as soon as its five bytes are in hand. A whole non-data frame then goes to readFrame. Of
 * a data frame only the length, type and id are read; its content is streamed straight to the sink
 * while m_dataLeft counts what is still owed. m_partial holds only a frame cut off by the end of
 * an arrival. Every failure goes through fail(), which sets the error, so each later read returns
 * false at once.
 */
#include "LaneFrameReader.h"

#include <QStringDecoder>
#include <QtEndian>

namespace zelvo {

namespace {

using lane::FrameType;

struct Bounds {
    qsizetype min;
    qsizetype max;
};

// Payload lengths a frame of each type can have; false for an unknown type.
bool boundsOf(quint8 type, Bounds *bounds)
{
    switch (FrameType(type)) {
    case FrameType::Hello: *bounds = {lane::HelloPayloadBytes, lane::HelloPayloadBytes}; return true;
    // 34 fixed bytes (id, size, mtime, mode, offset, path length) plus a path of at least one
    // byte.
    case FrameType::FileHeader: *bounds = {35, 34 + lane::MaxPathBytes}; return true;
    // The id plus at least one content byte.
    case FrameType::Data: *bounds = {5, 4 + lane::MaxChunk}; return true;
    case FrameType::End: *bounds = {4 + lane::HashBytes, 4 + lane::HashBytes}; return true;
    // 22 fixed bytes (id, size, mtime, path length) plus a non-empty path.
    case FrameType::ResumeQuery: *bounds = {23, 22 + lane::MaxPathBytes}; return true;
    case FrameType::ResumeAnswer: *bounds = {12, 12}; return true;
    // Id, code and reason length make 8; an empty reason is allowed.
    case FrameType::Error: *bounds = {8, 8 + lane::MaxReasonBytes}; return true;
    // Code and reason length make 4; a close carries no id.
    case FrameType::Close: *bounds = {4, 4 + lane::MaxReasonBytes}; return true;
    case FrameType::Receipt: *bounds = {4, 4}; return true;
    }
    // Any type byte that is not an enumerator reaches here.
    return false;
}

// Walks a payload whose length was checked against its type's smallest
// length; every read past that is checked by its caller through left().
class Cursor {
public:
    explicit Cursor(QByteArrayView bytes) : m_bytes(bytes) {}
    quint16 u16() { return take<quint16>(); }
    quint32 u32() { return take<quint32>(); }
    quint64 u64() { return take<quint64>(); }
    QByteArrayView bytes(qsizetype n)
    {
        const QByteArrayView b = m_bytes.sliced(m_at, n);
        m_at += n;
        return b;
    }
    qsizetype left() const { return m_bytes.size() - m_at; }

private:
    template <typename T>
    T take()
    {
        const T v = qFromBigEndian<T>(m_bytes.data() + m_at);
        m_at += qsizetype(sizeof(T));
        return v;
    }
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

// Strict UTF-8: no malformed or overlong sequence, no surrogate, and a
// leading byte order mark kept as a character instead of dropped.
bool decodeUtf8(QByteArrayView bytes, QString *text)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    *text = decoder.decode(bytes);
    return !decoder.hasError();
}

QString typeName(FrameType type)
{
    switch (type) {
    case FrameType::Hello: return QStringLiteral("hello");
    case FrameType::FileHeader: return QStringLiteral("file header");
    case FrameType::Data: return QStringLiteral("data");
    case FrameType::End: return QStringLiteral("end");
    case FrameType::ResumeQuery: return QStringLiteral("resume query");
    case FrameType::ResumeAnswer: return QStringLiteral("resume answer");
    case FrameType::Error: return QStringLiteral("error");
    case FrameType::Close: return QStringLiteral("close");
    case FrameType::Receipt: return QStringLiteral("receipt");
    }
    return QStringLiteral("unknown");
}

} // namespace

bool LaneFrameReader::read(QByteArrayView arrival, Sink &sink)
{
    if (failed())
        return false;
    qsizetype p = 0;
    while (p < arrival.size()) {
        // Data content never passes through m_partial. Example: a data frame of length 1004 leaves
        // 1000 bytes owed; an arrival of 600 yields one dataRead of 600, and the next arrival's
        // first 400 bytes finish it before framing resumes.
        if (m_dataLeft > 0) {
            const qsizetype take = qsizetype(qMin<qint64>(m_dataLeft, arrival.size() - p));
            m_dataLeft -= take;
            sink.dataRead(m_dataId, arrival.sliced(p, take));
            p += take;
            continue;
        }
        if (m_partial.isEmpty()) {
            // This catches bytes after a close even when too few of them have come to make a
            // header.
            if (m_closed)
                return fail(QStringLiteral("bytes came after the close frame"));
            // The frame starts in this arrival: read in place when it is all
            // here (a data frame: once its header and id are).
            const QByteArrayView rest = arrival.sliced(p);
            // A frame wholly inside the arrival is read in place without copying.
            if (rest.size() >= lane::HeaderBytes) {
                if (!checkHeader(rest))
                    return false;
                const qsizetype whole = needed(rest);
                if (rest.size() >= whole) {
                    if (!take(rest.first(whole), sink))
                        return false;
                    p += whole;
                    continue;
                }
            }
            // Kept until the rest comes; a header in it was checked above.
            m_partial = rest.toByteArray();
            return true;
        }
        // A frame begun in an earlier arrival.
        if (m_partial.size() < lane::HeaderBytes) {
            // The header is completed first, so its type and length are checked before any payload
            // is kept.
            const qsizetype n = qMin(lane::HeaderBytes - m_partial.size(), arrival.size() - p);
            m_partial.append(arrival.sliced(p, n));
            p += n;
            if (m_partial.size() < lane::HeaderBytes)
                return true;
            if (!checkHeader(m_partial))
                return false;
        }
        const qsizetype whole = needed(m_partial);
        // At most the bytes this frame still lacks are taken, so the next frame's bytes stay in
        // the arrival.
        const qsizetype n = qMin(whole - m_partial.size(), arrival.size() - p);
        m_partial.append(arrival.sliced(p, n));
        p += n;
        if (m_partial.size() < whole)
            return true;
        // m_partial is emptied before take(), so the next loop pass starts a new frame or, after a
        // data head, streams its content.
        const QByteArray frame = std::exchange(m_partial, QByteArray());
        if (!take(frame, sink))
            return false;
    }
    return true;
}

qsizetype LaneFrameReader::needed(QByteArrayView header)
{
    // A data frame is taken as its header and id only; every other frame whole. Example: a receipt
    // of length 4 needs 9 bytes.
    if (FrameType(quint8(header[4])) == FrameType::Data)
        return lane::DataHeadBytes;
    return lane::HeaderBytes + qsizetype(qFromBigEndian<quint32>(header.data()));
}

bool LaneFrameReader::take(QByteArrayView bytes, Sink &sink)
{
    if (FrameType(quint8(bytes[4])) != FrameType::Data)
        return readFrame(bytes, sink);
    m_dataId = qFromBigEndian<quint32>(bytes.data() + lane::HeaderBytes);
    // The length covers the id, so the content is length minus 4; checkHeader guarantees at least
    // 1.
    m_dataLeft = qint64(qFromBigEndian<quint32>(bytes.data())) - 4;
    return true;
}

bool LaneFrameReader::checkHeader(QByteArrayView header)
{
    if (m_closed)
        return fail(QStringLiteral("bytes came after the close frame"));
    // The length field is unsigned, so widening to qint64 keeps it non-negative for the bounds
    // test.
    const quint32 length = qFromBigEndian<quint32>(header.data());
    const quint8 type = quint8(header[4]);
    Bounds bounds{};
    if (!boundsOf(type, &bounds))
        return fail(QStringLiteral("unknown frame type %1").arg(type));
    // Rejected from the header alone, before any of the announced payload is kept.
    if (qint64(length) < bounds.min || qint64(length) > bounds.max)
        return fail(QStringLiteral("%1 frame of %2 bytes (%3 to %4 allowed)")
                        .arg(typeName(FrameType(type)))
                        .arg(length)
                        .arg(bounds.min)
                        .arg(bounds.max));
    // m_helloSeen is set only after a hello's payload passes readFrame, and headers are checked in
    // stream order.
    if (!m_helloSeen && FrameType(type) != FrameType::Hello)
        return fail(QStringLiteral("the first frame is a %1 frame, not a hello").arg(typeName(FrameType(type))));
    if (m_helloSeen && FrameType(type) == FrameType::Hello)
        return fail(QStringLiteral("a second hello frame"));
    return true;
}

bool LaneFrameReader::readFrame(QByteArrayView frame, Sink &sink)
{
    const FrameType type = FrameType(quint8(frame[4]));
    Cursor c(frame.sliced(lane::HeaderBytes));
    const QString what = typeName(type) + QStringLiteral(" frame: ");

    // A u16 length and that many UTF-8 bytes ending the payload exactly.
    auto text = [&](qsizetype maxBytes, bool nonEmpty, QString *out) -> bool {
        // The text must end the payload exactly. Example: a file header of length 40 has 32 bytes
        // of fields before n, leaving 6, so n must be 6.
        const quint16 n = c.u16();
        if (n != c.left())
            return fail(what + QStringLiteral("text of %1 bytes in %2 bytes left").arg(n).arg(c.left()));
        if (n > maxBytes || (nonEmpty && n == 0))
            return fail(what + QStringLiteral("text of %1 bytes").arg(n));
        if (!decodeUtf8(c.bytes(n), out))
            return fail(what + QStringLiteral("text is not valid UTF-8"));
        return true;
    };
    // Values above MaxSize are refused before the cast, so no size or offset becomes negative.
    auto fileSize = [&](quint64 v, const char *field, qint64 *out) -> bool {
        if (v > quint64(lane::MaxSize))
            return fail(what + QStringLiteral("%1 %2 is not a file size").arg(QLatin1String(field)).arg(v));
        *out = qint64(v);
        return true;
    };

    switch (type) {
    case FrameType::Hello: {
        if (c.bytes(4) != QByteArrayView("ZLAN"))
            return fail(what + QStringLiteral("no lane marker"));
        lane::Hello hello;
        hello.version = c.u16();
        if (hello.version != lane::Version)
            return fail(what + QStringLiteral("version %1 is not spoken here (%2 is)").arg(hello.version).arg(lane::Version));
        hello.clientAddress = c.bytes(lane::AddressBytes).toByteArray();
        hello.clientPort = c.u16();
        if (hello.clientPort == 0)
            return fail(what + QStringLiteral("client port 0"));
        // From here on every header must be of another type.
        m_helloSeen = true;
        sink.helloRead(hello);
        return true;
    }
    case FrameType::FileHeader: {
        lane::FileHeader h;
        h.id = c.u32();
        if (!fileSize(c.u64(), "size", &h.size))
            return false;
        // The modification time is taken as it comes, with no bound.
        h.mtimeMs = qint64(c.u64());
        h.permissions = c.u32();
        // Only the permission bits 07777 may be set; the reason prints the mode in octal.
        if (h.permissions > 07777)
            return fail(what + QStringLiteral("mode %1 has bits beyond 07777").arg(h.permissions, 0, 8));
        if (!fileSize(c.u64(), "offset", &h.offset))
            return false;
        if (h.offset > h.size)
            return fail(what + QStringLiteral("offset %1 past the size %2").arg(h.offset).arg(h.size));
        if (!text(lane::MaxPathBytes, true, &h.path))
            return false;
        sink.fileHeaderRead(h);
        return true;
    }
    case FrameType::Data:
        // take() never routes a data frame here, so this break only reaches the final fail.
        break; // read by take() as it comes
    case FrameType::End: {
        lane::End end;
        end.id = c.u32();
        // The length bound fixes the payload at the id plus HashBytes, so no further check is
        // needed.
        end.hash = c.bytes(lane::HashBytes).toByteArray();
        sink.endRead(end);
        return true;
    }
    case FrameType::ResumeQuery: {
        lane::ResumeQuery q;
        q.id = c.u32();
        if (!fileSize(c.u64(), "size", &q.size))
            return false;
        q.mtimeMs = qint64(c.u64());
        if (!text(lane::MaxPathBytes, true, &q.path))
            return false;
        sink.resumeQueryRead(q);
        return true;
    }
    case FrameType::ResumeAnswer: {
        lane::ResumeAnswer a;
        a.id = c.u32();
        if (!fileSize(c.u64(), "held", &a.held))
            return false;
        sink.resumeAnswerRead(a);
        return true;
    }
    case FrameType::Error:
    case FrameType::Close: {
        lane::Notice n;
        // Only an error frame carries an id.
        if (type == FrameType::Error)
            n.id = c.u32();
        n.code = c.u16();
        if (!text(lane::MaxReasonBytes, false, &n.reason))
            return false;
        if (type == FrameType::Close) {
            // After a valid close, any further byte fails the reader.
            m_closed = true;
            sink.closeRead(n);
        } else {
            sink.errorRead(n);
        }
        return true;
    }
    case FrameType::Receipt:
        sink.receiptRead(lane::Receipt{c.u32()});
        return true;
    }
    return fail(QStringLiteral("%1 frame read whole").arg(typeName(type))); // checkHeader and take() let none through
}

bool LaneFrameReader::fail(const QString &reason)
{
    // m_dataLeft is left as it is; failed() stops read() before it is used.
    m_partial.clear();
    m_error = reason;
    return false;
}

} // namespace zelvo
