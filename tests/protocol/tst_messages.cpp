/*
 * Checks the legacy wire's messages three ways: composing the name, size and end messages; reading
 * them back from arrivals split or joined in any way; and converting file names to and from GBK
 * bytes. ReadLog is the reader's sink and turns each callback into a short item, so a whole read
 * can be compared as one string. readsArrivals feeds one row's arrivals in order to a single
 * reader. readsAFileCutAnywhere splits one stream at every point. readsFloods hands over one 1 MiB
 * arrival and checks only counters and the last item.
 */
#include <QTest>

#include "GbkCodec.h"
#include "LegacyWireReader.h"
#include "TransferMessages.h"

using namespace zelvo;

namespace {

// Turns hex text into raw bytes, so GBK test data can be written without putting non-ASCII bytes
// in the source.
QByteArray gbk(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// Writes down what the reader hands out: N(name) S<size> C(content) E for a
// complete file, E:<why> otherwise.  Content pieces of one file are joined.
class ReadLog : public LegacyWireReader::Sink {
public:
    // With keep false, only last and the counters change and no items are stored, so a flood of
    // items handed out does not fill memory.
    explicit ReadLog(bool keep = true) : m_keep(keep) {}

    void nameRead(const QByteArray &wireName, bool tooLong) override
    {
        // Updated even when tooLong is set, so readsFloods can check that the reader never hands
        // out more than MaxNameBytes of a name.
        longestName = std::max(longestName, wireName.size());
        // Latin-1 maps each byte to one character, so names print byte for byte; a name reported
        // as too long shows no bytes.
        add(tooLong ? QStringLiteral("N(too long)") : QStringLiteral("N(%1)").arg(QString::fromLatin1(wireName)));
    }
    void sizeRead(qint64 size) override { add(QStringLiteral("S%1").arg(size)); }
    void contentRead(QByteArrayView bytes) override
    {
        // Joins a piece to a content item that directly precedes it: "01234" then "56789" gives
        // "C(01234)", which is chopped to "C(01234" and becomes "C(0123456789)". Without keep,
        // last holds only the latest piece.
        if (m_keep && m_items.isEmpty() == false && m_items.last().startsWith(QLatin1String("C("))) {
            m_items.last().chop(1);
            m_items.last() += QString::fromLatin1(bytes) + QLatin1Char(')');
            return;
        }
        add(QStringLiteral("C(%1)").arg(QString::fromLatin1(bytes)));
    }
    void fileEnded(const FileEnd &end) override
    {
        // Counts every end, whatever its kind, so a flood of end messages can be counted.
        ++ends;
        using K = FileEnd::Kind;
        switch (end.kind) {
        case K::Complete: add(QStringLiteral("E")); break;
        // unplaced is the number of bytes that came outside any file; for the row "content without
        // a name", "abc" and "de" give nofile(5).
        case K::NoFile: add(QStringLiteral("E:nofile(%1)").arg(end.unplaced)); break;
        case K::NoSize: add(QStringLiteral("E:nosize")); break;
        case K::SenderFailed: add(QStringLiteral("E:sender")); break;
        case K::BadSize: add(QStringLiteral("E:badsize")); break;
        case K::Short: add(QStringLiteral("E:short")); break;
        case K::Long: add(QStringLiteral("E:long")); break;
        case K::Uncertain: add(QStringLiteral("E:uncertain")); break;
        case K::NoEnd: add(QStringLiteral("E:noend")); break;
        case K::CutOff: add(QStringLiteral("E:cutoff")); break;
        }
    }

    // last is set whether or not items are kept, so a test that keeps no items can still see the
    // final one.
    void add(const QString &item)
    {
        last = item;
        if (m_keep)
            m_items.append(item);
    }
    // Items are joined with single spaces, the form the expected strings use.
    QString text() const { return m_items.join(QLatin1Char(' ')); }

    int ends = 0;
    qsizetype longestName = 0;
    QString last;

private:
    bool m_keep;
    QStringList m_items;
};

} // namespace

class TestMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void composesMessages()
    {
        // The name bytes follow the marker exactly as given, with no length and no terminator.
        QCOMPARE(TransferMessages::nameMessage(gbk("b1a8b8e62e646f63")), QByteArray("wjm12345") + gbk("b1a8b8e62e646f63"));
        // The size is written in plain decimal with no padding, so 0 gives one digit, and
        // 3221225472, which does not fit in 32 bits, keeps all ten digits.
        QCOMPARE(TransferMessages::sizeMessage(0), QByteArray("sjcd123450"));
        QCOMPARE(TransferMessages::sizeMessage(150000), QByteArray("sjcd12345150000"));
        QCOMPARE(TransferMessages::sizeMessage(3221225472LL), QByteArray("sjcd123453221225472"));
        QCOMPARE(TransferMessages::endMessage(), QByteArray("fswb12345"));
    }

    // Each row: the arrivals as they come, and the messages read from them.
    void readsArrivals_data()
    {
        QTest::addColumn<QList<QByteArray>>("arrivals");
        QTest::addColumn<QString>("messages");
        // The explicit length is needed; without it the zero would end the string and z would be
        // empty.
        const QByteArray z("\0", 1);
        const QByteArray name("wjm12345a.txt");
        const QByteArray end("fswb12345");
        // 9 bytes of end message plus 21 bytes of "x" make 30, the size announced in the row that
        // uses it.
        const QByteArray thirty = end + QByteArray(21, 'x');
        // 13 + 10 + 5 + 9 = 37 bytes, a complete stream for one 5-byte file.
        const QByteArray file = name + "sjcd123455" + "hello" + end;
        using L = QList<QByteArray>;

        QTest::newRow("one message per arrival") << L{name, "sjcd123455", "hello", end} << "N(a.txt) S5 C(hello) E";
        QTest::newRow("empty file") << L{name, "sjcd123450", end} << "N(a.txt) S0 E";
        QTest::newRow("content in chunks") << L{name, "sjcd1234510", "01234", "56789", end} << "N(a.txt) S10 C(0123456789) E";
        QTest::newRow("whole file in one arrival") << L{file} << "N(a.txt) S5 C(hello) E";
        QTest::newRow("two files in one arrival") << L{file + file} << "N(a.txt) S5 C(hello) E N(a.txt) S5 C(hello) E";
        QTest::newRow("name joined to size") << L{name + "sjcd123455", "hello", end} << "N(a.txt) S5 C(hello) E";
        QTest::newRow("size joined to content") << L{name, "sjcd123455hello", end} << "N(a.txt) S5 C(hello) E";
        QTest::newRow("last content joined to end") << L{name, "sjcd123455", "hel", "lo" + end} << "N(a.txt) S5 C(hello) E";
        QTest::newRow("end joined to the next name") << L{name, "sjcd123455", "hello", end + name, "sjcd123451", "x", end}
                                                     << "N(a.txt) S5 C(hello) E N(a.txt) S1 C(x) E";
        QTest::newRow("end cut over two arrivals") << L{name, "sjcd123455", "hellofsw", "b12345"} << "N(a.txt) S5 C(hello) E";
        QTest::newRow("end then zero and more") << L{name, "sjcd123455", "hello", end + z + "xyz"} << "N(a.txt) S5 C(hello) E";
        QTest::newRow("end then zero padding") << L{name, "sjcd123455", "hello", end + z + z + z, file}
                                               << "N(a.txt) S5 C(hello) E N(a.txt) S5 C(hello) E";
        // The 38 unplaced bytes are the zero byte plus the 37-byte file after it; they are
        // reported only once the next arrival's name comes.
        QTest::newRow("end then zero and a file, told before the next name")
            << L{name, "sjcd123455", "hello", end + z + file, file}
            << "N(a.txt) S5 C(hello) E E:nofile(38) N(a.txt) S5 C(hello) E";
        QTest::newRow("name cut over two arrivals") << L{"wjm12345a.t", "xtsjcd123455", "hello", end} << "N(a.txt) S5 C(hello) E";
        QTest::newRow("name cut in its marker") << L{"wjm1", "2345a.txt", "sjcd123455", "hello", end} << "N(a.txt) S5 C(hello) E";
        QTest::newRow("size cut in its marker") << L{name + "sjcd12", "3455", "hello", end} << "N(a.txt) S5 C(hello) E";
        QTest::newRow("size cut after its marker") << L{name + "sjcd12345", "5", "hello", end} << "N(a.txt) S5 C(hello) E";
        QTest::newRow("name cut at a zero byte") << L{"wjm12345a.txt" + z + "junk", "sjcd123451", "x", end} << "N(a.txt) S1 C(x) E";
        QTest::newRow("name holding the size marker's letters") << L{"wjm12345sjcd12345x", "sjcd123451", "x", end}
                                                                << "N(sjcd12345x) S1 C(x) E";
        // A size marker inside a name: the bytes after it in the name's own
        // arrival rule out every size it could stand for (size 2 puts the end
        // message on "df", size -1 right after it), and the real size message
        // comes after the sender's pause, also when a lossy link joins them.
        QTest::newRow("name holding the size marker and a digit")
            << L{"wjm12345report_sjcd123452.pdf", "sjcd123452", "ab", end} << "N(report_sjcd123452.pdf) S2 C(ab) E";
        QTest::newRow("name holding the size marker and -1")
            << L{"wjm12345sjcd12345-1.txt", "sjcd123452", "ab", end} << "N(sjcd12345-1.txt) S2 C(ab) E";
        QTest::newRow("name holding the size marker, joined to its size")
            << L{"wjm12345report_sjcd123452.pdfsjcd123452", "ab", end} << "N(report_sjcd123452.pdf) S2 C(ab) E";
        QTest::newRow("name holding the size marker, one arrival")
            << L{"wjm12345sjcd12345-1.txtsjcd123452ab" + end} << "N(sjcd12345-1.txt) S2 C(ab) E";
        QTest::newRow("name holding a size marker whose end fits")
            << L{"wjm12345a_sjcd123450" + end + "wjm12345b", "sjcd123451", "x", end} << "N(a_) S0 E N(b) S1 C(x) E";
        // The reader takes "report_" as the name and 2 as the size, so ".p" becomes content and
        // the bytes after it make the file long.
        QTest::newRow("name cut right after a size marker it holds")
            << L{"wjm12345report_sjcd123452", ".pdf", "sjcd123452", "ab", end} << "N(report_) S2 C(.p) E:long";
        QTest::newRow("name cut right before a size marker it holds")
            << L{"wjm12345report_", "sjcd123452.pdf", "sjcd123452", "ab", end} << "N(report_) S2 C(.p) E:long";
        QTest::newRow("content starting with the end marker, more after it")
            << L{name, "sjcd1234530" + thirty, end} << "N(a.txt) S30 C(" + QString::fromLatin1(thirty) + ") E";
        QTest::newRow("markers at the start of content arrivals")
            << L{name, "sjcd1234529", "wjm12345b", "sjcd123451", "fswb123456", end}
            << "N(a.txt) S29 C(wjm12345bsjcd123451fswb123456) E";
        QTest::newRow("content past the announced size") << L{name, "sjcd123455", "hello!", end} << "N(a.txt) S5 C(hello) E:long";
        // The end marker lies past the announced size, so no end is reported; readsArrivals adds
        // "…" for a file still open.
        QTest::newRow("end marker inside content past the size") << L{name, "sjcd123455", "hello!" + end} << "N(a.txt) S5 C(hello) …";
        QTest::newRow("content short of the size") << L{name, "sjcd123459", "hello", end} << "N(a.txt) S9 C(hello) E:short";
        // The size read was 1, but the digit that came next could have belonged to it, so the file
        // ends uncertain.
        QTest::newRow("size split over two arrivals") << L{name + "sjcd123451", "2", "0123456789ab", end}
                                                      << "N(a.txt) S1 C(2) E:uncertain";
        // Adjacent literals join to "sjcd123453123": every digit is read as size 3123, and the end
        // comes long before that many bytes, so the file ends uncertain.
        QTest::newRow("content starting with digits joined to the size") << L{name, "sjcd12345" "3" "123", end}
                                                                         << "N(a.txt) S3123 E:uncertain";
        QTest::newRow("size -1: the sender could not read the file") << L{name, "sjcd12345-1", end} << "N(a.txt) E:sender";
        QTest::newRow("size -1 joined to its end") << L{name + "sjcd12345-1" + end} << "N(a.txt) E:sender";
        // Ten thousand digits cannot be a file size, so no S item is reported, only badsize.
        QTest::newRow("size beyond any file") << L{name, "sjcd12345" + QByteArray(10000, '7'), "abc", end} << "N(a.txt) E:badsize";
        QTest::newRow("name then end, no size") << L{name, end} << "N(a.txt) E:nosize";
        QTest::newRow("name then another name") << L{name, "wjm12345b", "sjcd123451", "x", end} << "N(a.txt) E:nosize N(b) S1 C(x) E";
        QTest::newRow("name cut over two arrivals where the end message belongs")
            << L{name, "sjcd123451", "x!", "wjm1234", "5b", "sjcd123451", "y", end} << "N(a.txt) S1 C(x) E:long N(b) S1 C(y) E";
        // "312%..." is size 3 and "12%" as much as size 312 and "%...":
        // with an end message where either reading puts it, neither holds.
        QTest::newRow("size joined to digits, an end message for each reading")
            << L{name, "sjcd12345312%" + end, "wjm12345" + QByteArray(295, 'x'), end}
            << "N(a.txt) S312 C(%fswb12345wjm12345" + QString(294, QLatin1Char('x')) + ") E:uncertain";
        QTest::newRow("content that is the end marker, alone") << L{name, "sjcd123459", end, end} << "N(a.txt) S9 C(fswb12345) E";
        QTest::newRow("content that starts with the end marker and a name")
            << L{name, "sjcd1234522", end + "wjm12345b.txt", end} << "N(a.txt) S22 C(fswb12345wjm12345b.txt) E";
        QTest::newRow("name instead of the end message") << L{name, "sjcd123451", "x", "wjm12345b", "sjcd123450", end}
                                                         << "N(a.txt) S1 C(x) E:noend N(b) S0 E";
        QTest::newRow("end without a name") << L{end} << "E:nofile(0)";
        QTest::newRow("content without a name") << L{"abc", "de", end} << "E:nofile(5)";
        QTest::newRow("size without a name") << L{"sjcd123455", end} << "E:nofile(10)";
        QTest::newRow("content without a name, then a file") << L{"abc", name, "sjcd123451", "x", end}
                                                             << "E:nofile(3) N(a.txt) S1 C(x) E";
        QTest::newRow("ends joined") << L{end + end + end} << "E:nofile(0) E:nofile(0) E:nofile(0)";
        // After a zero byte the marker is not taken as a name: 1 + 9 bytes stay unplaced.
        QTest::newRow("marker after a zero byte") << L{z + "wjm12345a", end} << "E:nofile(10)";
        // Markers match case-sensitively, so all 9 bytes stay unplaced.
        QTest::newRow("case matters") << L{"WJM12345a", end} << "E:nofile(9)";
    }
    void readsArrivals()
    {
        QFETCH(QList<QByteArray>, arrivals);
        QFETCH(QString, messages);
        ReadLog log;
        LegacyWireReader reader;
        // One reader and one log take every arrival, so a message cut across arrivals must be
        // carried over in the reader's state.
        for (const QByteArray &arrival : arrivals)
            reader.read(arrival, log);
        // A file still open after the last arrival is marked with "…" so a row can expect it.
        if (reader.inFile())
            log.add(QStringLiteral("…"));
        QCOMPARE(log.text(), messages);
    }

    // Every place a lossy link can cut a file's stream, and every byte in
    // an arrival of its own.
    void readsAFileCutAnywhere()
    {
        // 37 bytes; cuts 1 to 36 cover every split into two non-empty arrivals.
        const QByteArray stream = QByteArray("wjm12345a.txt") + "sjcd123455" + "hello" + "fswb12345";
        const QString whole = QStringLiteral("N(a.txt) S5 C(hello) E");
        for (qsizetype cut = 1; cut < stream.size(); ++cut) {
            ReadLog log;
            LegacyWireReader reader;
            // first and sliced are views into stream, each half of the same bytes.
            reader.read(QByteArrayView(stream).first(cut), log);
            reader.read(QByteArrayView(stream).sliced(cut), log);
            QVERIFY2(log.text() == whole, qPrintable(QString::number(cut) + QStringLiteral(": ") + log.text()));
        }
        ReadLog log;
        LegacyWireReader reader;
        // Finally each of the 37 bytes comes in an arrival of its own.
        for (const char c : stream)
            reader.read(QByteArrayView(&c, 1), log);
        QCOMPARE(log.text(), whole);
    }

    // Floods in one arrival: every byte is looked at once, whatever the
    // bytes repeat.
    void readsFloods_data()
    {
        QTest::addColumn<QByteArray>("arrival");
        QTest::addColumn<int>("ends");
        QTest::addColumn<QString>("last");
        // 1 << 20 = 1048576 bytes.
        const int mib = 1 << 20;
        // Only whole units fit: 1048576 / 9 = 116508 end messages, filling 1048572 bytes.
        const auto repeat = [mib](const QByteArray &unit) { return unit.repeated(mib / unit.size()); };
        // Each end message outside a file is its own nofile(0) end, so ends equals mib / 9.
        QTest::newRow("end messages") << repeat("fswb12345") << mib / 9 << "E:nofile(0)";
        // An empty last means the sink was given nothing at all.
        QTest::newRow("names") << repeat("wjm12345") << 0 << "";
        // Each size marker but the last is ruled out by the "w" after it: one
        // name, too long, whose size the arrival's end leaves open.
        QTest::newRow("name and size pairs") << repeat("wjm12345asjcd123451") << 0 << "S1";
        QTest::newRow("zero bytes") << QByteArray(mib, '\0') << 0 << "";
        QTest::newRow("marker soup") << repeat("wjm12345sjcd12345fswb12345sjcd12345wjm") << 0 << "";
        // The name is handed out as too long, still within MaxNameBytes, then size 0 and a
        // complete end.
        QTest::newRow("a name of 1 MiB") << QByteArray("wjm12345") + QByteArray(mib, 'n') + "sjcd123450fswb12345" << 1 << "E";
    }
    void readsFloods()
    {
        QFETCH(QByteArray, arrival);
        QFETCH(int, ends);
        QFETCH(QString, last);
        // Keeps no items: only ends, longestName and last matter here.
        ReadLog log(false);
        LegacyWireReader reader;
        reader.read(arrival, log);
        QCOMPARE(log.ends, ends);
        QCOMPARE(log.last, last);
        // Holds for every row, the 1 MiB name included.
        QVERIFY(log.longestName <= LegacyWireReader::MaxNameBytes);
    }

    void gbkRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // Each row must encode to exactly these bytes and decode back to exactly this text.
        QTest::newRow("report") << QStringLiteral("报告.doc") << gbk("b1a8b8e62e646f63");
        QTest::newRow("data") << QStringLiteral("数据") << gbk("cafdbedd");
        // The second byte has the same value as ASCII backslash, so decoding must not split the
        // pair there.
        QTest::newRow("second byte 0x5C") << QStringLiteral("乗") << gbk("815c");
        QTest::newRow("euro") << QStringLiteral("€") << gbk("80");
        QTest::newRow("full-width digit") << QStringLiteral("１") << gbk("a3b1");
        QTest::newRow("ascii") << QStringLiteral("a b.txt") << QByteArray("a b.txt");
        // An empty string encodes to an engaged optional holding empty bytes, not to nullopt, and
        // the same holds the other way.
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void gbkRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        // Comparing optionals also requires the value to be present: a nullopt result fails the
        // check.
        QCOMPARE(GbkCodec::encode(text), std::optional<QByteArray>(bytes));
        QCOMPARE(GbkCodec::decode(bytes), std::optional<QString>(text));
    }

    void gbkRefuses()
    {
        // A character outside GBK makes the whole encode fail; no partial bytes come back.
        QVERIFY(!GbkCodec::encode(QStringLiteral("a😀.txt")));
        QVERIFY(!GbkCodec::encode(QString(QChar(0xD800)) + QStringLiteral("x"))); // lone surrogate
        QVERIFY(!GbkCodec::encode(QStringLiteral("한")));                        // Hangul syllable: not in GBK
        QVERIFY(!GbkCodec::decode(gbk("ff41")));   // 0xFF is never a lead byte
        QVERIFY(!GbkCodec::decode(gbk("b1")));     // lead byte without its second byte
        QVERIFY(!GbkCodec::decode(gbk("b17f")));   // 0x7F is never a second byte
        // Valid ASCII before a cut-off lead byte does not save the decode.
        QVERIFY(!GbkCodec::decode(QByteArray("a.txt") + gbk("b1")));
        // decodeForDisplay still gives non-empty text for bytes that decode refuses.
        QVERIFY(!GbkCodec::decodeForDisplay(gbk("ff41")).isEmpty());
    }
};

// The tests need no GUI, so a core application runs them.
QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
