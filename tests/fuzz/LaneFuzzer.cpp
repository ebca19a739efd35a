// libFuzzer target for the lane's frame reader.  The input's first two
// bytes seed where the rest is cut into arrivals; the rest is what a peer
// sent.  The reader must:
//  - hand on the same frames and come to the same verdict (the same error,
//    or none) whether the bytes come whole or cut into arrivals;
//  - hand on each frame other than data such that the writer composes it
//    back into exactly the bytes it came as, and each data frame's content
//    exactly as it came, so nothing is read but what the layout allows and
//    no field is taken from outside its frame;
//  - without an error, have handed on every whole frame of the input, and
//    of a last frame cut off, the content that came of a data frame;
//  - never keep more than the largest frame other than data.
// A violation prints what went wrong and aborts, which libFuzzer records as
// a crash with the input that caused it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QByteArray>
#include <QList>
#include <QtEndian>

#include "LaneFrameReader.h"
#include "LaneFrameWriter.h"

using namespace zelvo;

namespace {

[[noreturn]] void violation(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "lane fuzzer: %s%s%s\n", what, detail.isEmpty() ? "" : ": ", qPrintable(detail));
    std::abort();
}

// What a reader hands on, as tokens: each frame other than data as its
// bytes, and data as "D", the id and the content, consecutive content of
// one id joined (so one frame handed on in pieces is one token, as are
// several frames of one id in a row).
class Tokens {
public:
    QList<QByteArray> list;

    void frame(const QByteArray &bytes)
    {
        list.append(bytes);
        m_dataId = -1;
    }
    void data(quint32 id, QByteArrayView content)
    {
        if (m_dataId != qint64(id)) {
            QByteArray head("D", 1);
            head.append(4, '\0');
            qToBigEndian(id, head.data() + 1);
            list.append(head);
            m_dataId = id;
        }
        list.last().append(content);
    }

private:
    qint64 m_dataId = -1;
};

// Composes every frame it is handed back into bytes.
class Rewriter : public LaneFrameReader::Sink {
public:
    Tokens tokens;

    void helloRead(const lane::Hello &h) override { add(LaneFrameWriter::hello(h)); }
    void fileHeaderRead(const lane::FileHeader &h) override { add(LaneFrameWriter::fileHeader(h)); }
    void dataRead(quint32 id, QByteArrayView content) override
    {
        if (content.isEmpty())
            violation("empty content handed on");
        tokens.data(id, content);
    }
    void endRead(const lane::End &e) override { add(LaneFrameWriter::end(e)); }
    void resumeQueryRead(const lane::ResumeQuery &q) override { add(LaneFrameWriter::resumeQuery(q)); }
    void resumeAnswerRead(const lane::ResumeAnswer &a) override { add(LaneFrameWriter::resumeAnswer(a)); }
    void errorRead(const lane::Notice &n) override { add(LaneFrameWriter::error(n)); }
    void closeRead(const lane::Notice &n) override { add(LaneFrameWriter::close(n)); }
    void receiptRead(const lane::Receipt &r) override { add(LaneFrameWriter::receipt(r)); }

private:
    void add(const QByteArray &frame)
    {
        if (frame.isEmpty())
            violation("a frame was handed on that the writer refuses");
        tokens.frame(frame);
    }
};

// The input split by its length fields alone, nothing checked: what a
// reader hands on when every frame is valid.
Tokens split(QByteArrayView peer)
{
    Tokens tokens;
    qsizetype at = 0;
    while (peer.size() - at >= lane::HeaderBytes) {
        const qsizetype length = qsizetype(qFromBigEndian<quint32>(peer.data() + at));
        const bool data = quint8(peer[at + 4]) == quint8(lane::FrameType::Data);
        if (data && length >= 4 && peer.size() - at >= lane::HeaderBytes + 4) {
            const quint32 id = qFromBigEndian<quint32>(peer.data() + at + lane::HeaderBytes);
            const QByteArrayView content = peer.sliced(at + lane::HeaderBytes + 4).first(
                qMin(length - 4, peer.size() - at - lane::HeaderBytes - 4));
            if (!content.isEmpty())
                tokens.data(id, content);
        } else if (!data && peer.size() - at >= lane::HeaderBytes + length) {
            tokens.frame(peer.sliced(at, lane::HeaderBytes + length).toByteArray());
        }
        at += lane::HeaderBytes + length;
    }
    return tokens;
}

struct Outcome {
    QList<QByteArray> tokens;
    QString error;
};

Outcome readInPieces(QByteArrayView peer, quint32 seed)
{
    LaneFrameReader reader;
    Rewriter sink;
    qsizetype at = 0;
    while (at < peer.size()) {
        // A small generator: cuts from 1 byte to a little over a frame.
        seed = seed * 1103515245u + 12345u;
        const quint32 r = seed >> 8;
        const qsizetype n = (r & 3) == 0 ? 1 + qsizetype(r % (lane::MaxPayload + 64)) : 1 + qsizetype(r % 64);
        const QByteArrayView piece = peer.sliced(at, qMin(n, peer.size() - at));
        at += piece.size();
        if (!reader.read(piece, sink))
            break;
        if (reader.keptBytes() > lane::HeaderBytes + 34 + lane::MaxPathBytes)
            violation("more kept than the largest frame other than data");
    }
    return {sink.tokens.list, reader.errorString()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const quint32 seed = quint32(data[0]) << 8 | data[1];
    const QByteArrayView peer(reinterpret_cast<const char *>(data) + 2, qsizetype(size) - 2);

    LaneFrameReader whole;
    Rewriter sink;
    whole.read(peer, sink);
    const QList<QByteArray> &read = sink.tokens.list;
    const Outcome cut = readInPieces(peer, seed);

    if (cut.error != whole.errorString())
        violation("the verdict depends on the cuts", whole.errorString() + QStringLiteral(" / ") + cut.error);
    if (cut.tokens != read)
        violation("the frames depend on the cuts");

    const QList<QByteArray> expected = split(peer).list;
    if (!whole.failed() && read != expected)
        violation("valid frames read otherwise than they came");
    // Up to an error, what was read is what came; the last data token may
    // have been cut short by it.
    if (read.size() > expected.size())
        violation("more read than came");
    for (qsizetype i = 0; i < read.size(); ++i) {
        const bool last = i == read.size() - 1;
        if (last ? !expected[i].startsWith(read[i]) : read[i] != expected[i])
            violation("a frame read differs from the bytes it came as");
    }
    return 0;
}
