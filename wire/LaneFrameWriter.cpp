/*
 * Serialises lane frames for sending. Each function returns one whole frame, or an empty
 * QByteArray when a field would break a rule the reader enforces: path length, sizes, offsets,
 * mode bits, hash and address lengths, or chunk size. Frame appends big-endian fields after a
 * five-byte header whose length is written in finish() from the bytes actually present. A reason
 * that is too long is cut rather than refused, so error and close frames are never empty.
 */
#include "LaneFrameWriter.h"

#include <QtEndian>

namespace zelvo {

namespace {

// Builds one frame: the header is written first with a placeholder length,
// fixed once the payload is complete.
class Frame {
public:
    Frame(lane::FrameType type, qsizetype payloadGuess)
    {
        m_bytes.reserve(lane::HeaderBytes + payloadGuess);
        // Four zero bytes hold the place of the length, then the type byte follows.
        m_bytes.append(4, '\0');
        m_bytes.append(char(type));
    }
    void u16(quint16 v) { put(qToBigEndian(v)); }
    void u32(quint32 v) { put(qToBigEndian(v)); }
    void u64(quint64 v) { put(qToBigEndian(v)); }
    void bytes(QByteArrayView b) { m_bytes.append(b); }
    // n more payload bytes, left for the caller to write; cut() gives back
    // the end of them that was not written.
    char *extend(qsizetype n)
    {
        m_bytes.resize(m_bytes.size() + n);
        return m_bytes.data() + m_bytes.size() - n;
    }
    void cut(qsizetype n) { m_bytes.chop(n); }
    // A u16 length and the bytes.
    void text(const QByteArray &utf8)
    {
        u16(quint16(utf8.size()));
        bytes(utf8);
    }
    QByteArray finish()
    {
        // The length counts the payload only. Example: a receipt is 9 bytes with length 4.
        qToBigEndian(quint32(m_bytes.size() - lane::HeaderBytes), m_bytes.data());
        return m_bytes;
    }

private:
    template <typename T>
    void put(T v)
    {
        // v is already big-endian, so its bytes are appended as they lie in memory.
        m_bytes.append(reinterpret_cast<const char *>(&v), sizeof v);
    }
    QByteArray m_bytes;
};

bool validPath(const QByteArray &utf8)
{
    return !utf8.isEmpty() && utf8.size() <= lane::MaxPathBytes;
}

bool validSize(qint64 size)
{
    return size >= 0 && size <= lane::MaxSize;
}

// The reason's UTF-8, cut to MaxReasonBytes without splitting a character.
QByteArray reasonBytes(const QString &reason)
{
    QByteArray utf8 = reason.toUtf8();
    if (utf8.size() <= lane::MaxReasonBytes)
        return utf8;
    qsizetype cut = lane::MaxReasonBytes;
    // utf8[cut] is the first byte dropped; moving back over continuation bytes (10xxxxxx) lands on
    // a lead byte, so a split character is dropped whole.
    while (cut > 0 && (quint8(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    utf8.truncate(cut);
    return utf8;
}

QByteArray notice(lane::FrameType type, const lane::Notice &n, bool withId)
{
    const QByteArray reason = reasonBytes(n.reason);
    Frame f(type, 8 + reason.size());
    if (withId)
        f.u32(n.id);
    f.u16(n.code);
    f.text(reason);
    return f.finish();
}

} // namespace

QByteArray LaneFrameWriter::hello(const lane::Hello &hello)
{
    Frame f(lane::FrameType::Hello, 24);
    f.bytes("ZLAN");
    f.u16(hello.version);
    // The frame begun above is discarded whenever the address or port would fail the reader's
    // checks.
    if (hello.clientAddress.size() != lane::AddressBytes || hello.clientPort == 0)
        return {};
    f.bytes(hello.clientAddress);
    f.u16(hello.clientPort);
    return f.finish();
}

QByteArray LaneFrameWriter::fileHeader(const lane::FileHeader &h)
{
    const QByteArray path = h.path.toUtf8();
    // These are the same checks the reader applies to a file header; the mtime is not checked.
    if (!validPath(path) || !validSize(h.size) || h.offset < 0 || h.offset > h.size || h.permissions > 07777)
        return {};
    Frame f(lane::FrameType::FileHeader, 34 + path.size());
    f.u32(h.id);
    f.u64(quint64(h.size));
    f.u64(quint64(h.mtimeMs));
    f.u32(h.permissions);
    f.u64(quint64(h.offset));
    f.text(path);
    return f.finish();
}

QByteArray LaneFrameWriter::data(quint32 id, qsizetype maxBytes, const std::function<qint64(char *into)> &fill)
{
    // The reader accepts 1 to MaxChunk content bytes per data frame.
    if (maxBytes <= 0 || maxBytes > lane::MaxChunk)
        return {};
    Frame f(lane::FrameType::Data, 4 + maxBytes);
    f.u32(id);
    // fill writes into the maxBytes reserved after the id and returns how many it wrote.
    const qint64 got = fill(f.extend(maxBytes));
    // Zero, a negative count or an overrun gives no frame, since a data frame must carry at least
    // one byte.
    if (got <= 0 || got > maxBytes)
        return {};
    // The unused tail of the reserved space is removed, so the length written by finish() counts
    // only the bytes filled.
    f.cut(maxBytes - got);
    return f.finish();
}

QByteArray LaneFrameWriter::end(const lane::End &end)
{
    if (end.hash.size() != lane::HashBytes)
        return {};
    Frame f(lane::FrameType::End, 4 + lane::HashBytes);
    f.u32(end.id);
    f.bytes(end.hash);
    return f.finish();
}

QByteArray LaneFrameWriter::resumeQuery(const lane::ResumeQuery &q)
{
    const QByteArray path = q.path.toUtf8();
    if (!validPath(path) || !validSize(q.size))
        return {};
    Frame f(lane::FrameType::ResumeQuery, 22 + path.size());
    f.u32(q.id);
    f.u64(quint64(q.size));
    f.u64(quint64(q.mtimeMs));
    f.text(path);
    return f.finish();
}

QByteArray LaneFrameWriter::resumeAnswer(const lane::ResumeAnswer &a)
{
    if (!validSize(a.held))
        return {};
    Frame f(lane::FrameType::ResumeAnswer, 12);
    f.u32(a.id);
    f.u64(quint64(a.held));
    return f.finish();
}

QByteArray LaneFrameWriter::error(const lane::Notice &n)
{
    return notice(lane::FrameType::Error, n, true);
}

QByteArray LaneFrameWriter::close(const lane::Notice &n)
{
    return notice(lane::FrameType::Close, n, false);
}

QByteArray LaneFrameWriter::receipt(const lane::Receipt &r)
{
    Frame f(lane::FrameType::Receipt, 4);
    f.u32(r.id);
    return f.finish();
}

} // namespace zelvo
