// libFuzzer target for the lane's frame reader.  The input's first two
// bytes seed where the rest is cut into arrivals; the rest is what a peer
// sent.  The reader must:
//  - hand on the same frames and come to the same verdict (the same error,
//    or none) whether the bytes come whole or cut into arrivals;
//  - hand on only frames that the writer composes back into exactly the
//    bytes they came as (so nothing is read but what the layout allows,
//    and no field is taken from outside its frame);
//  - without an error, have read every byte but the frame still in
//    progress (pendingBytes()), which never exceeds a whole frame.
// A violation prints what went wrong and aborts, which libFuzzer records as
// a crash with the input that caused it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QByteArray>
#include <QList>

#include "LaneFrameReader.h"
#include "LaneFrameWriter.h"

using namespace zelvo;

namespace {

[[noreturn]] void violation(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "lane fuzzer: %s%s%s\n", what, detail.isEmpty() ? "" : ": ", qPrintable(detail));
    std::abort();
}

// Composes every frame it is handed back into bytes.
class Rewriter : public LaneFrameReader::Sink {
public:
    QByteArray bytes;
    int frames = 0;

    void helloRead(const lane::Hello &h) override { add(LaneFrameWriter::hello(h)); }
    void fileHeaderRead(const lane::FileHeader &h) override { add(LaneFrameWriter::fileHeader(h)); }
    void dataRead(quint32 id, QByteArrayView content) override { add(LaneFrameWriter::data(id, content)); }
    void endRead(const lane::End &e) override { add(LaneFrameWriter::end(e)); }
    void resumeQueryRead(const lane::ResumeQuery &q) override { add(LaneFrameWriter::resumeQuery(q)); }
    void resumeAnswerRead(const lane::ResumeAnswer &a) override { add(LaneFrameWriter::resumeAnswer(a)); }
    void errorRead(const lane::Notice &n) override { add(LaneFrameWriter::error(n)); }
    void closeRead(const lane::Notice &n) override { add(LaneFrameWriter::close(n)); }

private:
    void add(const QByteArray &frame)
    {
        if (frame.isEmpty())
            violation("a frame was handed on that the writer refuses");
        bytes += frame;
        ++frames;
    }
};

struct Outcome {
    QByteArray rewritten;
    QString error;
    qsizetype pending = 0;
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
        if (reader.pendingBytes() > lane::HeaderBytes + lane::MaxPayload)
            violation("more kept than a frame");
    }
    return {sink.bytes, reader.errorString(), reader.pendingBytes()};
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
    const Outcome cut = readInPieces(peer, seed);

    if (cut.error != whole.errorString())
        violation("the verdict depends on the cuts", whole.errorString() + QStringLiteral(" / ") + cut.error);
    if (cut.rewritten != sink.bytes)
        violation("the frames depend on the cuts");
    if (!peer.startsWith(sink.bytes))
        violation("a frame read differs from the bytes it came as");
    if (!whole.failed() && sink.bytes.size() + whole.pendingBytes() != peer.size())
        violation("bytes neither read nor kept");
    if (!whole.failed() && cut.pending != whole.pendingBytes())
        violation("a different part kept");
    return 0;
}
