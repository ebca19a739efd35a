#include <QTest>

#include <algorithm>

#include "ContentHash.h"

using namespace zelvo;

namespace {

// Bytes that repeat only every 251, so that a piece put in the wrong place
// changes the digest.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7) % 251);
    return bytes;
}

} // namespace

// The lane's content hash: XXH3-128 in its canonical (big-endian) bytes, the
// digests worked out with another XXH3-128 (xxhsum -H2), for inputs of each
// length class the algorithm treats apart (up to 16 bytes, up to 240, long).
class ContentHashTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void knownDigests_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("empty") << QByteArray() << QByteArray("99aa06d3014798d86001c324468d497f");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("06b05ab6733a618578af5f94892f3950");
        QTest::newRow("200 bytes") << pattern(200) << QByteArray("5451071ed36ad47079ad90815b45bbd9");
        QTest::newRow("100000 bytes") << pattern(100000) << QByteArray("70227b16fd5f74ef17a701075a95b432");
    }
    void knownDigests()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, hex);
        QCOMPARE(ContentHash::of(content).toHex(), hex);
    }

    // Added in pieces of any size, the digest is the same as in one piece;
    // finish() starts afresh.
    void piecesGiveTheWholeDigest_data()
    {
        QTest::addColumn<int>("piece");
        for (int piece : {1, 7, 240, 241, 1024, 65537})
            QTest::addRow("pieces of %d", piece) << piece;
    }
    void piecesGiveTheWholeDigest()
    {
        QFETCH(int, piece);
        const QByteArray content = pattern(100000);
        ContentHash hash;
        hash.add("left over from an earlier file");
        QCOMPARE(hash.finish(), ContentHash::of("left over from an earlier file"));
        for (qsizetype at = 0; at < content.size(); at += piece) {
            hash.add(QByteArrayView(content).sliced(at, std::min<qsizetype>(piece, content.size() - at)));
            hash.add(QByteArrayView());
        }
        const QByteArray digest = hash.finish();
        QCOMPARE(digest.size(), ContentHash::Bytes);
        QCOMPARE(digest.toHex(), QByteArray("70227b16fd5f74ef17a701075a95b432"));
        QCOMPARE(hash.finish(), ContentHash::of(QByteArray()));
    }
};

QTEST_GUILESS_MAIN(ContentHashTest)
#include "tst_contenthash.moc"
