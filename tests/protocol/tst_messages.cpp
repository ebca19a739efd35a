#include <QTest>

#include "GbkCodec.h"
#include "TransferMessages.h"

using namespace zelvo;

Q_DECLARE_METATYPE(zelvo::MessageKind)

namespace {

QByteArray gbk(const char *hex)
{
    return QByteArray::fromHex(hex);
}

} // namespace

class TestMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void composesMessages()
    {
        QCOMPARE(TransferMessages::nameMessage(gbk("b1a8b8e62e646f63")), QByteArray("wjm12345") + gbk("b1a8b8e62e646f63"));
        QCOMPARE(TransferMessages::sizeMessage(0), QByteArray("sjcd123450"));
        QCOMPARE(TransferMessages::sizeMessage(150000), QByteArray("sjcd12345150000"));
        QCOMPARE(TransferMessages::sizeMessage(3221225472LL), QByteArray("sjcd123453221225472"));
        QCOMPARE(TransferMessages::endMessage(), QByteArray("fswb12345"));
    }

    void classifies_data()
    {
        QTest::addColumn<QByteArray>("arrival");
        QTest::addColumn<MessageKind>("kind");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<qint64>("size");
        using K = MessageKind;
        const QByteArray z("\0", 1);

        QTest::newRow("name GBK") << QByteArray("wjm12345") + gbk("b1a8b8e62e646f63") << K::Name << gbk("b1a8b8e62e646f63") << 0LL;
        QTest::newRow("name empty") << QByteArray("wjm12345") << K::Name << QByteArray() << 0LL;
        QTest::newRow("name cut at zero") << QByteArray("wjm12345a.txt") + z + "junk" << K::Name << QByteArray("a.txt") << 0LL;
        QTest::newRow("name joined with size") << QByteArray("wjm12345a.txtsjcd123450") << K::Name << QByteArray("a.txtsjcd123450") << 0LL;
        QTest::newRow("name before size marker") << QByteArray("wjm12345sjcd1234512") << K::Name << QByteArray("sjcd1234512") << 0LL;
        QTest::newRow("size") << QByteArray("sjcd12345150000") << K::Size << QByteArray() << 150000LL;
        QTest::newRow("size alone is 0") << QByteArray("sjcd12345") << K::Size << QByteArray() << 0LL;
        QTest::newRow("size no digits") << QByteArray("sjcd12345abc") << K::Size << QByteArray() << 0LL;
        QTest::newRow("size blanks and sign") << QByteArray("sjcd12345 \t -42xyz") << K::Size << QByteArray() << -42LL;
        QTest::newRow("size plus") << QByteArray("sjcd12345+7") << K::Size << QByteArray() << 7LL;
        QTest::newRow("size sign then blank") << QByteArray("sjcd12345- 5") << K::Size << QByteArray() << 0LL;
        QTest::newRow("size digits up to non-digit") << QByteArray("sjcd1234512ab34") << K::Size << QByteArray() << 12LL;
        QTest::newRow("size full-width digits") << QByteArray("sjcd12345") + gbk("a3b1a3b2a3b3") << K::Size << QByteArray() << 123LL;
        QTest::newRow("size mixed widths") << QByteArray("sjcd123451") + gbk("a3b2") + "3" << K::Size << QByteArray() << 123LL;
        QTest::newRow("size full-width minus and space") << QByteArray("sjcd12345") + gbk("a1a1a3ada3b9") << K::Size << QByteArray() << -9LL;
        QTest::newRow("size other GBK char stops") << QByteArray("sjcd123454") + gbk("b1a8") + "5" << K::Size << QByteArray() << 4LL;
        QTest::newRow("size cut lead byte") << QByteArray("sjcd123457") + gbk("a3") << K::Size << QByteArray() << 7LL;
        QTest::newRow("size over 2 GiB") << QByteArray("sjcd123453000000000") << K::Size << QByteArray() << 3000000000LL;
        QTest::newRow("size over 4 GiB") << QByteArray("sjcd1234510000000000") << K::Size << QByteArray() << 10000000000LL;
        QTest::newRow("size beyond 64 bits") << QByteArray("sjcd1234599999999999999999999") << K::Size << QByteArray() << std::numeric_limits<qint64>::max();
        QTest::newRow("size lowest") << QByteArray("sjcd12345-9223372036854775808") << K::Size << QByteArray() << std::numeric_limits<qint64>::min();
        QTest::newRow("size joined with end") << QByteArray("sjcd1234510fswb12345") << K::Size << QByteArray() << 10LL;
        QTest::newRow("end") << QByteArray("fswb12345") << K::End << QByteArray() << 0LL;
        QTest::newRow("end then zero and more") << QByteArray("fswb12345") + z + "xyz" << K::End << QByteArray() << 0LL;
        QTest::newRow("end with a byte more") << QByteArray("fswb123456") << K::Data << QByteArray() << 0LL;
        QTest::newRow("data joined with end") << QByteArray("abcfswb12345") << K::Data << QByteArray() << 0LL;
        QTest::newRow("short end") << QByteArray("fswb1234") << K::Data << QByteArray() << 0LL;
        QTest::newRow("short name") << QByteArray("wjm1234") << K::Data << QByteArray() << 0LL;
        QTest::newRow("short size") << QByteArray("sjcd1234") << K::Data << QByteArray() << 0LL;
        QTest::newRow("marker not at start") << QByteArray("xwjm12345a") << K::Data << QByteArray() << 0LL;
        QTest::newRow("marker after zero") << z + "wjm12345a" << K::Data << QByteArray() << 0LL;
        QTest::newRow("case matters") << QByteArray("WJM12345a") << K::Data << QByteArray() << 0LL;
        QTest::newRow("empty") << QByteArray() << K::Data << QByteArray() << 0LL;
    }
    void classifies()
    {
        QFETCH(QByteArray, arrival);
        QFETCH(MessageKind, kind);
        QFETCH(QByteArray, name);
        QFETCH(qint64, size);
        const ClassifiedArrival result = TransferMessages::classify(arrival);
        QCOMPARE(result.kind, kind);
        QCOMPARE(result.name, name);
        QCOMPARE(result.size, size);
    }

    void gbkRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("report") << QStringLiteral("报告.doc") << gbk("b1a8b8e62e646f63");
        QTest::newRow("data") << QStringLiteral("数据") << gbk("cafdbedd");
        QTest::newRow("second byte 0x5C") << QStringLiteral("乗") << gbk("815c");
        QTest::newRow("euro") << QStringLiteral("€") << gbk("80");
        QTest::newRow("full-width digit") << QStringLiteral("１") << gbk("a3b1");
        QTest::newRow("ascii") << QStringLiteral("a b.txt") << QByteArray("a b.txt");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void gbkRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(GbkCodec::encode(text), std::optional<QByteArray>(bytes));
        QCOMPARE(GbkCodec::decode(bytes), std::optional<QString>(text));
    }

    void gbkRefuses()
    {
        QVERIFY(!GbkCodec::encode(QStringLiteral("a😀.txt")));
        QVERIFY(!GbkCodec::encode(QString(QChar(0xD800)) + QStringLiteral("x"))); // lone surrogate
        QVERIFY(!GbkCodec::encode(QStringLiteral("한")));                        // Hangul syllable: not in GBK
        QVERIFY(!GbkCodec::decode(gbk("ff41")));   // 0xFF is never a lead byte
        QVERIFY(!GbkCodec::decode(gbk("b1")));     // lead byte without its second byte
        QVERIFY(!GbkCodec::decode(gbk("b17f")));   // 0x7F is never a second byte
        QVERIFY(!GbkCodec::decode(QByteArray("a.txt") + gbk("b1")));
        QVERIFY(!GbkCodec::decodeForDisplay(gbk("ff41")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
