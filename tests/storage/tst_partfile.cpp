#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "PartFile.h"

using namespace zelvo;

// The writer's catching up as the one who reads the content sees it: a
// callback kept while the writer is behind comes exactly once, whichever
// way the file ends.
class PartFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void caughtUpComesOnce_data();
    void caughtUpComesOnce();
    void nothingKeptWhileNotBehind();
    void writtenAsHandedOver();

private:
    // A part file whose writer is behind: blocks larger than the bound are
    // handed over until one is still waiting when asked.
    static bool makeBehind(PartFile &part, const std::function<void()> &caughtUp)
    {
        const QByteArray block(PartFile::MaxUnwritten + 1, 'p');
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (!part.write(block))
                return false;
            if (part.whenCaughtUp(caughtUp))
                return true;
        }
        return false;
    }

    static int openFolder(const QTemporaryDir &dir)
    {
        return ::open(QFile::encodeName(dir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
};

void PartFileTest::caughtUpComesOnce_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("writer catches up") << "wait";
    QTest::newRow("released by the caller") << "release";
    QTest::newRow("file given up") << "destroy";
    QTest::newRow("file put in place") << "commit";
}

void PartFileTest::caughtUpComesOnce()
{
    QFETCH(QString, ending);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto part = std::make_unique<PartFile>();
    QVERIFY(part->open(openFolder(dir)));
    std::atomic<int> calls = 0;
    QVERIFY(makeBehind(*part, [&calls] { ++calls; }));

    if (ending == QLatin1String("release")) {
        part->releaseWaiter();
        QCOMPARE(calls.load(), 1);
        part->releaseWaiter();
    } else if (ending == QLatin1String("destroy")) {
        part.reset();
    } else if (ending == QLatin1String("commit")) {
        PartFile::Step failed = PartFile::Step::None;
        QCOMPARE(part->putInPlace("done.bin", 0644, &failed), 0);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("done.bin"))));
    }
    QTRY_COMPARE(calls.load(), 1);
    part.reset();
    QCOMPARE(calls.load(), 1);
}

void PartFileTest::nothingKeptWhileNotBehind()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PartFile part;
    QVERIFY(part.open(openFolder(dir)));
    bool called = false;
    QVERIFY(!part.whenCaughtUp([&called] { called = true; })); // nothing written yet
    QVERIFY(part.write("small"));
    QVERIFY(!part.whenCaughtUp([&called] { called = true; }));
    part.releaseWaiter();
    QVERIFY(!called);
}

// Bytes handed over with the array they lie in are written as they were
// then, whether the array was kept or copied: the caller changing its
// array, or the buffer under a fromRawData() array, afterwards changes
// nothing.  A large block first keeps the writer busy while they change.
void PartFileTest::writtenAsHandedOver()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PartFile part;
    QVERIFY(part.open(openFolder(dir)));
    const QByteArray first(PartFile::MaxUnwritten, 'f');
    QVERIFY(part.write(first, first));

    QByteArray owned("0123456789");
    QVERIFY(part.write(QByteArrayView(owned).sliced(2), owned)); // most of it: kept
    owned[2] = 'X';
    QByteArray large(100, 'L');
    large.replace(10, 3, "abc");
    QVERIFY(part.write(QByteArrayView(large).sliced(10, 3), large)); // a small part: copied
    large[10] = 'X';
    char buffer[] = "raw";
    const QByteArray raw = QByteArray::fromRawData(buffer, 3);
    QVERIFY(part.write(raw, raw)); // not its own bytes: copied
    buffer[0] = 'X';
    QVERIFY(part.write("-elsewhere", owned)); // not within the array: copied

    PartFile::Step failed = PartFile::Step::None;
    QCOMPARE(part.putInPlace("done.bin", 0644, &failed), 0);
    QFile done(dir.filePath(QStringLiteral("done.bin")));
    QVERIFY(done.open(QIODevice::ReadOnly));
    QCOMPARE(done.read(first.size()), first);
    QCOMPARE(done.readAll(), QByteArray("23456789abcraw-elsewhere"));
}

QTEST_GUILESS_MAIN(PartFileTest)
#include "tst_partfile.moc"
