#include "LaneHello.h"

#include <cstring>

#include "Connection.h"
#include "LaneFrameReader.h"
#include "LaneFrameWriter.h"

namespace zelvo {

namespace {

// Takes the hello and nothing else: only the first frame is ever read here.
class HelloSink : public LaneFrameReader::Sink {
public:
    void helloRead(const lane::Hello &seen) override
    {
        read = true;
        hello = seen;
    }
    void fileHeaderRead(const lane::FileHeader &) override {}
    void dataRead(quint32, QByteArrayView) override {}
    void endRead(const lane::End &) override {}
    void resumeQueryRead(const lane::ResumeQuery &) override {}
    void resumeAnswerRead(const lane::ResumeAnswer &) override {}
    void errorRead(const lane::Notice &) override {}
    void closeRead(const lane::Notice &) override {}
    void receiptRead(const lane::Receipt &) override {}

    bool read = false;
    lane::Hello hello;
};

} // namespace

QByteArray LaneHello::frame(const QHostAddress &address, quint16 port)
{
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    lane::Hello hello;
    hello.clientAddress = QByteArray(reinterpret_cast<const char *>(bytes.c), sizeof bytes.c);
    hello.clientPort = port;
    return LaneFrameWriter::hello(hello);
}

LaneHello::Outcome LaneHello::read(const QByteArray &bytes, lane::Hello *hello, QString *error)
{
    LaneFrameReader reader;
    HelloSink sink;
    // The reader refuses a first frame that is not a hello from its header
    // on, so a few bytes already tell a stranger.
    if (!reader.read(QByteArrayView(bytes).first(qMin(bytes.size(), FrameBytes)), sink)) {
        if (error)
            *error = reader.errorString();
        return Outcome::Broken;
    }
    if (!sink.read)
        return Outcome::Incomplete;
    if (hello)
        *hello = sink.hello;
    return Outcome::Read;
}

QHostAddress LaneHello::address(const lane::Hello &hello)
{
    Q_IPV6ADDR bytes;
    if (hello.clientAddress.size() != qsizetype(sizeof bytes.c))
        return {};
    std::memcpy(bytes.c, hello.clientAddress.constData(), sizeof bytes.c);
    return Connection::plainAddress(QHostAddress(bytes));
}

} // namespace zelvo
