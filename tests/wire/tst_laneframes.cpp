/*
 * Checks the lane framing by feeding bytes to a LaneFrameReader in chosen arrival pieces and
 * comparing the lines its sink writes down. Frames come from LaneFrameWriter and laneDataFrame, or
 * are built by hand with rawFrame and the big-endian helpers to probe what the reader refuses. On
 * the wire each frame is a 4-byte big-endian payload length and a 1-byte type, followed by the
 * payload. readAll makes a fresh reader and FrameLog per call, stops feeding at the first refused
 * read, and can hand back the reader's error text. The tests cover round trips under any cutting,
 * the address family, hostile frames, the bytes kept mid-frame, the writer's refusals and the
 * cutting of long reasons.
 */
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

#include "LaneDataFrame.h"
#include "LaneFrameReader.h"
#include "LaneFrameWriter.h"

using namespace zelvo;

namespace {

QByteArray toWire(const QString &address)
{
    const Q_IPV6ADDR v6 = QHostAddress(address).toIPv6Address();
    return QByteArray(reinterpret_cast<const char *>(v6.c), 16);
}

QHostAddress fromWire(const QByteArray &bytes)
{
    Q_IPV6ADDR v6;
    memcpy(v6.c, bytes.constData(), 16);
    QHostAddress address(v6);
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// Writes down every frame the reader hands on, one line each; the content
// of consecutive data frames of one file is joined, so that a frame cut
// anywhere reads the same.
class FrameLog : public LaneFrameReader::Sink {
public:
    // One entry per frame the reader hands on, in arrival order; a data line may grow over several
    // callbacks.
    QStringList lines;

    void helloRead(const lane::Hello &h) override
    {
        // The address goes back through fromWire, so a mapped IPv4 client prints in dotted form.
        lines << QStringLiteral("hello v%1 %2:%3").arg(h.version).arg(fromWire(h.clientAddress).toString()).arg(h.clientPort);
    }
    void fileHeaderRead(const lane::FileHeader &h) override
    {
        // Permissions print in base 8, so 0755 reads "mode=755"; mtime is printed signed, as the
        // -1234 case shows.
        lines << QStringLiteral("file %1 %2 size=%3 mtime=%4 mode=%5 offset=%6")
                     .arg(h.id)
                     .arg(h.path)
                     .arg(h.size)
                     .arg(h.mtimeMs)
                     .arg(h.permissions, 0, 8)
                     .arg(h.offset);
    }
    // Receives content as the reader hands it, which may be a part of a frame.
    void dataRead(quint32 id, QByteArrayView content) override
    {
        const QString head = QStringLiteral("data %1 ").arg(id);
        // The head ends in a space, so "data 7 " never matches a line of id 70. Content of the
        // same id that follows at once is appended as hex, which makes a frame cut into several
        // callbacks, or two back-to-back frames of one id, give a single line.
        if (!lines.isEmpty() && lines.last().startsWith(head))
            lines.last() += QString::fromLatin1(content.toByteArray().toHex());
        else
            lines << head + QString::fromLatin1(content.toByteArray().toHex());
    }
    void endRead(const lane::End &e) override
    {
        lines << QStringLiteral("end %1 %2").arg(e.id).arg(QString::fromLatin1(e.hash.toHex()));
    }
    void resumeQueryRead(const lane::ResumeQuery &q) override
    {
        lines << QStringLiteral("query %1 %2 size=%3 mtime=%4").arg(q.id).arg(q.path).arg(q.size).arg(q.mtimeMs);
    }
    void resumeAnswerRead(const lane::ResumeAnswer &a) override
    {
        lines << QStringLiteral("answer %1 held=%2").arg(a.id).arg(a.held);
    }
    void errorRead(const lane::Notice &n) override
    {
        lines << QStringLiteral("error %1 code=%2 %3").arg(n.id).arg(n.code).arg(n.reason);
    }
    void closeRead(const lane::Notice &n) override
    {
        lines << QStringLiteral("close code=%1 %2").arg(n.code).arg(n.reason);
    }
    void receiptRead(const lane::Receipt &r) override { lines << QStringLiteral("receipt %1").arg(r.id); }
};

// A frame as the wire has it, whatever the payload holds.
QByteArray rawFrame(quint8 type, const QByteArray &payload)
{
    // The length counts only the payload, not the 5 header bytes: rawFrame(9, "abc") is 00000003
    // 09 616263.
    QByteArray f(4, '\0');
    qToBigEndian(quint32(payload.size()), f.data());
    f.append(char(type));
    return f + payload;
}

// Big-endian helpers for composing payload fields by hand, 2, 4 and 8 bytes wide.
QByteArray be16(quint16 v)
{
    QByteArray b(2, '\0');
    qToBigEndian(v, b.data());
    return b;
}
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}
QByteArray be64(quint64 v)
{
    QByteArray b(8, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray hello()
{
    return LaneFrameWriter::hello({lane::Version, toWire(QStringLiteral("192.168.1.20")), 40123});
}

// A file header payload with the given path bytes and numbers.
QByteArray headerPayload(const QByteArray &path, quint64 size = 10, quint64 offset = 0, quint32 mode = 0644,
                         qsizetype pathLength = -1)
{
    // Layout: id 1 (4 bytes), size (8), a fixed mtime (8), mode (4), offset (8), path length (2),
    // then the path, so the fixed part is 34 bytes and an empty path gives a 34-byte payload. A
    // non-negative pathLength lets the announced length disagree with the bytes sent; it is cut to
    // 16 bits.
    return be32(1) + be64(size) + be64(1700000000000) + be32(mode) + be64(offset)
        + be16(quint16(pathLength < 0 ? path.size() : pathLength)) + path;
}

QStringList readAll(const QList<QByteArray> &arrivals, QString *error = nullptr)
{
    LaneFrameReader reader;
    FrameLog log;
    for (const QByteArray &a : arrivals) {
        // A refused read leaves the reader stopped, so feeding stops there and the lines stay as
        // they were at the fault.
        if (!reader.read(a, log))
            break;
    }
    if (error)
        *error = reader.errorString();
    return log.lines;
}

// Every frame type, with texts outside ASCII and the extremes of each field.
QByteArray conversation()
{
    // The largest port and an IPv6 address with no IPv4 form.
    QByteArray all = LaneFrameWriter::hello({lane::Version, toWire(QStringLiteral("fe80::1:2")), 65535});
    // A path outside ASCII and a negative mtime.
    all += LaneFrameWriter::fileHeader({7, QStringLiteral("相册/子/b.jpg"), 5, -1234, 0755, 0});
    all += laneDataFrame(7, "hello");
    all += LaneFrameWriter::end({7, QByteArray(lane::HashBytes, '\xab')});
    // lane::MaxSize as the size; the log line shows it as 4611686018427387904, that is 2^62.
    all += LaneFrameWriter::resumeQuery({8, QStringLiteral("big.iso"), lane::MaxSize, 1700000000123});
    all += LaneFrameWriter::resumeAnswer({8, 4096});
    // The UTF-8 BOM bytes stay part of the path, with every bit of 07777 set and the offset equal
    // to the size.
    all += LaneFrameWriter::fileHeader({8, QStringLiteral("\xef\xbb\xbf" "bom"), lane::MaxSize, 0, 07777, lane::MaxSize});
    // A full lane::MaxChunk of content, large enough that the random cuts below split it.
    all += laneDataFrame(9, QByteArray(lane::MaxChunk, 'x'));
    all += LaneFrameWriter::error({9, quint16(lane::Code::NoSpace), QStringLiteral("磁盘已满")});
    // A code with no name and an empty reason still read back.
    all += LaneFrameWriter::error({10, 999, QString()});
    all += LaneFrameWriter::receipt({7});
    // The largest id a receipt can carry.
    all += LaneFrameWriter::receipt({0xffffffffu});
    all += LaneFrameWriter::close({0, quint16(lane::Code::Done), QStringLiteral("bye")});
    return all;
}

} // namespace

class LaneFramesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What is written reads back the same, whole, a byte at a time and cut
    // at random places.
    void roundTripWhateverTheCuts()
    {
        const QByteArray all = conversation();
        const QStringList whole = readAll({all});
        // One line per frame written by conversation().
        QCOMPARE(whole.size(), 13);
        QCOMPARE(whole.first(), QStringLiteral("hello v1 fe80::1:2:65535"));
        QCOMPARE(whole[1], QStringLiteral("file 7 相册/子/b.jpg size=5 mtime=-1234 mode=755 offset=0"));
        QCOMPARE(whole[2], QStringLiteral("data 7 68656c6c6f"));
        QCOMPARE(whole[3], QStringLiteral("end 7 abababababababababababababababab"));
        QVERIFY(whole[6].startsWith(QStringLiteral("file 8 \xef\xbb\xbf" "bom size=4611686018427387904")));
        QCOMPARE(whole[8], QStringLiteral("error 9 code=3 磁盘已满"));
        QCOMPARE(whole.mid(10, 2), (QStringList{QStringLiteral("receipt 7"), QStringLiteral("receipt 4294967295")}));
        // An end frame is its header, the id and the 16 hash bytes as given.
        QCOMPARE(LaneFrameWriter::end({7, QByteArray::fromHex("00112233445566778899aabbccddeeff")}),
                 QByteArray::fromHex("000000140400000007" "00112233445566778899aabbccddeeff"));
        // A receipt is its header and the id, nothing more.
        QCOMPARE(LaneFrameWriter::receipt({7}), QByteArray::fromHex("000000040900000007"));
        QCOMPARE(whole.last(), QStringLiteral("close code=0 bye"));

        // Byte by byte over the frames without the large chunk.
        const QByteArray small = all.first(all.indexOf(laneDataFrame(9, QByteArray(lane::MaxChunk, 'x'))));
        QList<QByteArray> bytes;
        for (char ch : small)
            bytes.append(QByteArray(1, ch));
        // Each byte arrives as its own read, so every field is split at every possible place.
        QCOMPARE(readAll(bytes), whole.first(7));

        // A fixed seed makes the cuts repeat from run to run. Pieces run from 1 to 299999 bytes,
        // so the 1 MiB chunk always arrives in several reads and FrameLog's joining must give back
        // the same line.
        QRandomGenerator random(2026);
        for (int round = 0; round < 20; ++round) {
            QList<QByteArray> pieces;
            for (qsizetype at = 0; at < all.size();) {
                const qsizetype n = qMin(all.size() - at, qsizetype(random.bounded(1, 300000)));
                pieces.append(all.mid(at, n));
                at += n;
            }
            QCOMPARE(readAll(pieces), whole);
        }
    }

    void helloKeepsTheAddressFamily()
    {
        // IPv4 in, IPv4 out.
        QCOMPARE(readAll({hello()}), QStringList{QStringLiteral("hello v1 192.168.1.20:40123")});
        // Sent in the mapped form, it reads back as plain IPv4 through fromWire.
        const QByteArray v6 = LaneFrameWriter::hello({lane::Version, toWire(QStringLiteral("::ffff:10.0.0.1")), 1});
        QCOMPARE(readAll({v6}), QStringList{QStringLiteral("hello v1 10.0.0.1:1")});
    }

    // A peer that breaks the framing stops the reader with a reason; the
    // frames before the fault are still handed on, nothing after it.
    void hostileFrames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // A hello payload is a 4-byte marker, a 2-byte version, the 16-byte address and a 2-byte
        // port, 24 bytes in all; the rows below cut it with mid() after skipping the 5 header
        // bytes.
        const QByteArray h = hello();
        const QByteArray close = LaneFrameWriter::close({0, 0, QString()});

        QTest::newRow("unknown type 0") << h + rawFrame(0, "") << "unknown frame type 0";
        QTest::newRow("unknown type 10") << h + rawFrame(10, "abcd") << "unknown frame type 10";
        QTest::newRow("unknown type 255") << h + rawFrame(255, "") << "unknown frame type 255";
        QTest::newRow("first frame not a hello") << laneDataFrame(1, "x") << "not a hello";
        QTest::newRow("second hello") << h + h << "second hello";
        // One byte short of the 24.
        QTest::newRow("hello short") << rawFrame(1, h.mid(5, 23)) << "hello frame of 23 bytes";
        // Skips the header and the marker, then puts in a different marker.
        QTest::newRow("hello without marker") << rawFrame(1, "ZLAM" + h.mid(9)) << "no lane marker";
        // Skips the header, marker and version, then puts in version 2.
        QTest::newRow("hello of a later version") << rawFrame(1, "ZLAN" + be16(2) + h.mid(11)) << "version 2";
        // Keeps all but the port and sends port 0.
        QTest::newRow("hello with port 0") << rawFrame(1, h.mid(5, 22) + be16(0)) << "client port 0";
        // The announced length is refused from the 5 header bytes alone, before any payload
        // arrives.
        QTest::newRow("length 4 GiB") << h + QByteArray("\xff\xff\xff\xff\x03") << "data frame of 4294967295 bytes";
        // The reason names MaxPayload + 1, that is 1048581, so MaxPayload is 1048580.
        QTest::newRow("data one byte too long") << h + be32(lane::MaxPayload + 1) + "\x03" << "data frame of 1048581";
        // A data payload of only the 4-byte id, with no content.
        QTest::newRow("data without content") << h + rawFrame(3, be32(1)) << "data frame of 4 bytes";
        // An end payload must be exactly 4 id bytes plus 16 hash bytes, 20 in all.
        QTest::newRow("end with a short hash") << h + rawFrame(4, be32(1) + QByteArray(15, 'h')) << "end frame of 19";
        QTest::newRow("end with a long hash") << h + rawFrame(4, be32(1) + QByteArray(32, 'h'))
                                              << "end frame of 36 bytes (20 to 20 allowed)";
        // Announces 2 path bytes while 3 remain.
        QTest::newRow("path longer than announced") << h + rawFrame(2, headerPayload("abc", 10, 0, 0644, 2))
                                                    << "text of 2 bytes in 3 bytes left";
        QTest::newRow("path shorter than announced") << h + rawFrame(2, headerPayload("abc", 10, 0, 0644, 9))
                                                     << "text of 9 bytes in 3 bytes left";
        // 34 fixed bytes plus 65536 path bytes make 65570, a length the 16-bit field cannot
        // announce.
        QTest::newRow("path over 64 KiB") << h + rawFrame(2, headerPayload(QByteArray(65536, 'a'), 10, 0, 0644, 0))
                                          << "file header frame of 65570 bytes";
        // A 34-byte payload is the fixed part with an empty path.
        QTest::newRow("empty path") << h + rawFrame(2, headerPayload("") + "") << "file header frame of 34 bytes";
        QTest::newRow("overlong UTF-8") << h + rawFrame(2, headerPayload("a\xc0\xaf" "b")) << "not valid UTF-8";
        QTest::newRow("UTF-16 surrogate") << h + rawFrame(2, headerPayload("\xed\xa0\x80")) << "not valid UTF-8";
        QTest::newRow("cut UTF-8 sequence") << h + rawFrame(2, headerPayload("ab\xe7\x9b")) << "not valid UTF-8";
        // Size 2^63 is above lane::MaxSize and is refused.
        QTest::newRow("size 2^63") << h + rawFrame(2, headerPayload("a", quint64(1) << 63)) << "size 9223372036854775808";
        // One byte of offset past the size is refused.
        QTest::newRow("offset past size") << h + rawFrame(2, headerPayload("a", 10, 11)) << "offset 11 past the size 10";
        QTest::newRow("mode beyond 07777") << h + rawFrame(2, headerPayload("a", 10, 0, 010000)) << "mode 10000";
        // 4 id + 8 size + 8 mtime + 2 length = 22 bytes, so the path is empty.
        QTest::newRow("resume query, empty path") << h + rawFrame(5, be32(1) + be64(1) + be64(1) + be16(0))
                                                  << "resume query frame of 22 bytes";
        // quint64(-1) held is more than any file may have.
        QTest::newRow("answer holds more than a file") << h + rawFrame(6, be32(1) + be64(quint64(-1)))
                                                       << "held 18446744073709551615";
        // 4 id + 2 code + 2 length + 1025 reason bytes make 1033.
        QTest::newRow("reason over 1 KiB") << h + rawFrame(7, be32(1) + be16(1) + be16(1025) + QByteArray(1025, 'r'))
                                           << "error frame of 1033 bytes";
        // A close payload has no id: a 2-byte code, a 2-byte length and the text.
        QTest::newRow("reason not UTF-8") << h + rawFrame(8, be16(1) + be16(1) + "\xff") << "not valid UTF-8";
        QTest::newRow("receipt short") << h + rawFrame(9, "abc") << "receipt frame of 3 bytes (4 to 4 allowed)";
        QTest::newRow("receipt long") << h + rawFrame(9, be32(1) + "x") << "receipt frame of 5 bytes (4 to 4 allowed)";
        QTest::newRow("receipt of 4 GiB") << h + QByteArray("\xff\xff\xff\xff\x09") << "receipt frame of 4294967295";
        QTest::newRow("receipt before the hello") << LaneFrameWriter::receipt({1}) << "a receipt frame, not a hello";
        // Once the close frame is read, any later byte, even a lone zero, is refused.
        QTest::newRow("receipt after close") << h + close + LaneFrameWriter::receipt({1}) << "after the close frame";
        QTest::newRow("a frame after close") << h + close + laneDataFrame(1, "x") << "after the close frame";
        QTest::newRow("one byte after close") << h + close + QByteArray(1, '\0') << "after the close frame";
    }
    void hostileFrames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        // Whole, and a byte at a time: the same verdict.
        for (bool byByte : {false, true}) {
            QList<QByteArray> arrivals{bytes};
            if (byByte) {
                arrivals.clear();
                for (char ch : bytes)
                    arrivals.append(QByteArray(1, ch));
            }
            QString error;
            const QStringList lines = readAll(arrivals, &error);
            QVERIFY2(error.contains(reason), qPrintable(error));
            // Only what came before the fault was handed on.
            for (const QString &line : lines)
                QVERIFY(line.startsWith(QLatin1String("hello")) || line.startsWith(QLatin1String("close")));
        }
    }

    // A frame is judged by its 5 header bytes; a data frame's content is
    // handed on as it comes, and what is kept of any other frame grows with
    // the bytes that came, not with the length announced.
    void keepsOnlyWhatCame()
    {
        // Traces what the reader holds while a frame is incomplete.
        LaneFrameReader reader;
        FrameLog log;
        QVERIFY(reader.read(hello(), log));
        QVERIFY(!reader.midFrame());
        const QByteArray header = be32(lane::MaxPayload) + "\x03";
        // Only 3 of the 5 header bytes; the frame is judged once the rest come.
        QVERIFY(reader.read(header.first(3), log));
        // The id and "abc" are handed on at once, so nothing stays kept.
        QVERIFY(reader.read(header.mid(3) + be32(5) + "abc", log));
        QCOMPARE(reader.keptBytes(), 0);
        // Content keeps flowing through without being stored.
        QVERIFY(reader.read(QByteArray(1000, 'z'), log));
        QCOMPARE(reader.keptBytes(), 0);
        QVERIFY(reader.midFrame());
        QCOMPARE(log.lines.last(), QStringLiteral("data 5 616263") + QString::fromLatin1(QByteArray(1000, 'z').toHex()));
        // The rest of the announced content, then a header announcing a
        // path of 64 KiB of which 10 bytes came.
        QVERIFY(reader.read(QByteArray(lane::MaxChunk - 1003, 'y') + be32(34 + 65535) + "\x02" + "0123456789", log));
        QCOMPARE(reader.keptBytes(), 15);
        QVERIFY(reader.midFrame());

        // A header with too long a length is refused on its own; nothing is kept and every later
        // read fails.
        LaneFrameReader refused;
        QVERIFY(refused.read(hello(), log));
        QVERIFY(!refused.read(be32(lane::MaxPayload + 1) + "\x03", log));
        QCOMPARE(refused.keptBytes(), 0);
        QVERIFY(!refused.read(laneDataFrame(1, "x"), log)); // stays stopped
    }

    // The writer composes no frame that the reader would refuse.
    void writerRefusesWhatCannotBeRead_data()
    {
        QTest::addColumn<QByteArray>("frame");
        // Each row composes a frame the reader would refuse; the writer gives an empty array for
        // each.
        QTest::newRow("empty path") << LaneFrameWriter::fileHeader({1, QString(), 1, 0, 0644, 0});
        QTest::newRow("path over 64 KiB") << LaneFrameWriter::fileHeader({1, QString(65536, QLatin1Char('a')), 1, 0, 0644, 0});
        QTest::newRow("negative size") << LaneFrameWriter::fileHeader({1, QStringLiteral("a"), -1, 0, 0644, 0});
        QTest::newRow("offset past size") << LaneFrameWriter::fileHeader({1, QStringLiteral("a"), 1, 0, 0644, 2});
        QTest::newRow("mode bits") << LaneFrameWriter::fileHeader({1, QStringLiteral("a"), 1, 0, 010000, 0});
        QTest::newRow("empty chunk") << laneDataFrame(1, {});
        // One byte more than lane::MaxChunk.
        QTest::newRow("chunk over 1 MiB") << laneDataFrame(1, QByteArray(lane::MaxChunk + 1, 'x'));
        QTest::newRow("short hash") << LaneFrameWriter::end({1, QByteArray(lane::HashBytes - 1, 'h')});
        QTest::newRow("long hash") << LaneFrameWriter::end({1, QByteArray(lane::HashBytes + 1, 'h')});
        QTest::newRow("query size") << LaneFrameWriter::resumeQuery({1, QStringLiteral("a"), lane::MaxSize + 1, 0});
        QTest::newRow("answer size") << LaneFrameWriter::resumeAnswer({1, -1});
    }
    void writerRefusesWhatCannotBeRead()
    {
        QFETCH(QByteArray, frame);
        // An empty result is the writer's refusal.
        QVERIFY(frame.isEmpty());
    }

    // A long reason is cut at a character boundary and still reads.
    void longReasonIsCut()
    {
        // 400 characters of 3 UTF-8 bytes each make 1200 bytes, above the 1024-byte limit.
        const QString reason = QString(400, QChar(0x6587)); // 1200 bytes of UTF-8
        const QStringList lines = readAll({hello(), LaneFrameWriter::error({3, 1, reason})});
        QCOMPARE(lines.size(), 2);
        // 341 characters are 1023 bytes; 342 would be 1026, so the cut falls at the last whole
        // character within 1024.
        QCOMPARE(lines[1], QStringLiteral("error 3 code=1 ") + QString(341, QChar(0x6587)));
    }
};

QTEST_GUILESS_MAIN(LaneFramesTest)
#include "tst_laneframes.moc"
