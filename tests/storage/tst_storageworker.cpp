#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PartFile.h"
#include "StorageWorker.h"
#include "SystemErrorText.h"

using namespace zelvo;

namespace {

constexpr qsizetype MiB = 1024 * 1024;

int openFolder(const QTemporaryDir &dir)
{
    return ::open(QFile::encodeName(dir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// A received file's content, handed over to be written, as the receiver
// leaves it when the end message comes.
StorageWorker::FileId writtenFile(StorageWorker &worker, const QTemporaryDir &dir, const QByteArray &content)
{
    auto part = std::make_unique<PartFile>();
    if (!part->open(openFolder(dir)))
        return 0;
    const StorageWorker::FileId file = worker.add(std::move(part));
    return worker.write(file, content, content) ? file : 0;
}

// The results a worker delivered, in order.
struct Results {
    QList<StorageWorker::Result> done;
    QList<StorageWorker::Result> failed;
    QObject context;

    // Commits file as name in its folder, which is at dir.
    quint64 commit(StorageWorker &worker, StorageWorker::FileId file, const QTemporaryDir &dir, const QString &name,
                   mode_t mode, std::function<bool()> check = {})
    {
        return worker.commit(file, name, dir.filePath(name), mode, -1, std::move(check), &context,
                             [this](const StorageWorker::Result &result) { (result.ok() ? done : failed).append(result); });
    }
};

// Distinct content of the given size, so one file cannot pass for another.
QByteArray content(char tag, qsizetype size)
{
    QByteArray bytes(size, tag);
    bytes.replace(0, 1, QByteArray(1, char(tag + 1))).append(tag);
    return bytes;
}

QStringList leftovers(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList({QStringLiteral(".zelvo-part-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

constexpr int ResultTimeoutMs = 60000; // syncing tens of MiB on a busy disk

} // namespace

class TestStorageWorker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Commits end in the order asked for, each with its own permissions, and
    // the later of two commits to one name leaves its content there.  A
    // large commit returns at once: its result comes through the event loop.
    void commitsInOrder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        StorageWorker worker;
        Results results;
        const QList<StorageWorker::Result> &done = results.done;
        const QList<StorageWorker::Result> &failed = results.failed;

        const QString same = dir.filePath(QStringLiteral("same.bin"));
        const QString other = dir.filePath(QStringLiteral("other name.txt"));
        const QByteArray first = content('a', 64 * MiB);
        const QByteArray second = content('b', 1000);
        const QByteArray third = content('c', 3);

        QList<quint64> ids;
        auto file = writtenFile(worker, dir, first);
        QVERIFY(file);
        ids << results.commit(worker, file, dir, QStringLiteral("same.bin"), 0644);
        QCOMPARE(done.count(), 0);
        file = writtenFile(worker, dir, second);
        QVERIFY(file);
        ids << results.commit(worker, file, dir, QStringLiteral("same.bin"), 0600);
        file = writtenFile(worker, dir, third);
        QVERIFY(file);
        ids << results.commit(worker, file, dir, QStringLiteral("other name.txt"), 0640);
        QCOMPARE(done.count(), 0); // never from inside commit()

        QCOMPARE(ids.size(), 3);
        QVERIFY(ids[0] < ids[1] && ids[1] < ids[2]);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 3, ResultTimeoutMs);
        QCOMPARE(failed.count(), 0);
        const QStringList finals{same, same, other};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(done.at(i).id, ids.at(i));
            QCOMPARE(done.at(i).finalPath, finals.at(i));
        }
        QCOMPARE(readAll(same), second);
        QCOMPARE(modeOf(same), 0600);
        QCOMPARE(readAll(other), third);
        QCOMPARE(modeOf(other), 0640);
        QCOMPARE(leftovers(dir), QStringList());
        QCOMPARE(worker.pendingCommits(), 0);
    }

    void failureLeavesNoTemporaryFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("finalName");
        QTest::addColumn<int>("error");
        QTest::newRow("folder missing") << "part" << "missing/file.txt" << ENOENT;
        QTest::newRow("a folder with content has the name") << "part" << "full" << EISDIR;
        QTest::newRow("descriptor not usable") << "bad descriptor" << "file.txt" << EBADF;
        QTest::newRow("file never opened") << "unopened part" << "file.txt" << EBADF;
        QTest::newRow("content could not be written") << "too large" << "file.txt" << EFBIG;
        QTest::newRow("content found wrong") << "rejected" << "file.txt" << 0;
    }

    // A failed commit reports the system's reason, removes its temporary
    // file and leaves the final name alone; the next commit goes ahead.
    void failureLeavesNoTemporaryFile()
    {
        QFETCH(QString, how);
        QFETCH(QString, finalName);
        QFETCH(int, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("full/inside")));
        const QString finalPath = dir.filePath(finalName);
        StorageWorker worker;
        Results results;
        const QList<StorageWorker::Result> &done = results.done;
        const QList<StorageWorker::Result> &failed = results.failed;

        StorageWorker::FileId file = 0;
        std::function<bool()> check;
        // Writes past 64 KiB fail, as on a full disk, until the results are in.
        struct rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const auto restore = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);
        });
        if (how == QLatin1String("too large")) {
            struct rlimit small = saved;
            small.rlim_cur = 64 * 1024;
            ::setrlimit(RLIMIT_FSIZE, &small);
            file = writtenFile(worker, dir, content('x', 256 * 1024)); // written later, by the worker
            QVERIFY(file);
        } else if (how == QLatin1String("part")) {
            file = writtenFile(worker, dir, content('x', 4096));
            QVERIFY(file);
        } else if (how == QLatin1String("rejected")) {
            file = writtenFile(worker, dir, content('x', 4096));
            QVERIFY(file);
            check = [] { return false; };
        } else if (how == QLatin1String("bad descriptor")) {
            auto part = std::make_unique<PartFile>();
            QVERIFY(!part->open(-1));
            file = worker.add(std::move(part));
        } else {
            file = worker.add(nullptr);
        }
        const quint64 id = results.commit(worker, file, dir, finalName, 0644, check);
        const QString laterPath = dir.filePath(QStringLiteral("later.txt"));
        auto later = writtenFile(worker, dir, content('y', 5));
        QVERIFY(later);
        const quint64 laterId = results.commit(worker, later, dir, QStringLiteral("later.txt"), 0644);

        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, ResultTimeoutMs);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).id, id);
        QCOMPARE(failed.at(0).finalPath, finalPath);
        QCOMPARE(failed.at(0).reason, error ? SystemErrorText::describe(error) : QString());
        QCOMPARE(failed.at(0).rejected, error == 0);
        QCOMPARE(done.at(0).id, laterId);
        QCOMPARE(readAll(laterPath), content('y', 5));
        QCOMPARE(leftovers(dir), QStringList());
        QVERIFY(!QFileInfo(finalPath).isFile());
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("full/inside"))));
    }

    // Before delivery the results wait for the event loop; the files are in
    // place as soon as waitForAll() returns.
    void waitForAllFinishesOnDisk()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        StorageWorker worker;
        QVERIFY(worker.waitForAll(0)); // nothing asked for
        Results results;
        const QList<StorageWorker::Result> &done = results.done;
        for (int i = 0; i < 3; ++i) {
            auto file = writtenFile(worker, dir, content(char('a' + i), 8 * MiB));
            QVERIFY(file);
            results.commit(worker, file, dir, QString::number(i), 0644);
        }
        QVERIFY(worker.waitForAll(ResultTimeoutMs));
        QCOMPARE(worker.pendingCommits(), 0);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(readAll(dir.filePath(QString::number(i))), content(char('a' + i), 8 * MiB));
        QCOMPARE(leftovers(dir), QStringList());
        QCOMPARE(done.count(), 0);
        QTRY_COMPARE(done.count(), 3);
    }

    // Destroyed with commits pending, the worker finishes them first; their
    // results are no longer delivered.
    void destructionFinishesPendingCommits()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto worker = std::make_unique<StorageWorker>();
        Results results;
        // Handed over in one burst, so the commits are still pending when
        // the worker goes.
        for (int i = 0; i < 4; ++i) {
            const auto file = writtenFile(*worker, dir, content(char('a' + i), 16 * MiB));
            QVERIFY(file);
            results.commit(*worker, file, dir, QString::number(i), 0644);
        }
        worker.reset();
        for (int i = 0; i < 4; ++i)
            QCOMPARE(readAll(dir.filePath(QString::number(i))), content(char('a' + i), 16 * MiB));
        QCOMPARE(leftovers(dir), QStringList());
        QCoreApplication::processEvents(); // results posted before the end are dropped, not run
        QCOMPARE(results.done.size() + results.failed.size(), 0);
    }

    // When the wait at destruction runs out, commits that have not started
    // are dropped with their temporary files, and the one running finishes:
    // every name ends up with whole content or not at all.
    void destructionAfterWaitDropsUnstarted()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        constexpr int Count = 6;
        {
            Results results;
            StorageWorker worker(nullptr, 0);
            for (int i = 0; i < Count; ++i) {
                const auto file = writtenFile(worker, dir, content(char('a' + i), 8 * MiB));
                QVERIFY(file);
                results.commit(worker, file, dir, QString::number(i), 0644);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(leftovers(dir), QStringList(), ResultTimeoutMs);
        for (int i = 0; i < Count; ++i) {
            const QString path = dir.filePath(QString::number(i));
            if (QFileInfo::exists(path))
                QCOMPARE(readAll(path), content(char('a' + i), 8 * MiB));
        }
    }

    // Once HoldAt bytes wait, a writer told to hold hears exactly once that
    // the writes caught up, and only while its context exists; a writer
    // asked while nothing is behind is told no.
    void caughtUpComesOnce_data()
    {
        QTest::addColumn<bool>("contextGoes");
        QTest::newRow("context stays") << false;
        QTest::newRow("context gone first") << true;
    }
    void caughtUpComesOnce()
    {
        QFETCH(bool, contextGoes);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        StorageWorker worker;
        int calls = 0;
        auto context = std::make_unique<QObject>();
        QVERIFY(!worker.whenCaughtUp(context.get(), [&calls] { ++calls; })); // nothing written yet
        auto part = std::make_unique<PartFile>();
        QVERIFY(part->open(openFolder(dir)));
        const auto file = worker.add(std::move(part));
        // Blocks larger than the bound are handed over until one is still
        // waiting when asked.
        const QByteArray block(StorageWorker::HoldAt + 1, 'p');
        bool behind = false;
        for (int attempt = 0; attempt < 50 && !behind; ++attempt) {
            QVERIFY(worker.write(file, block, block));
            behind = worker.whenCaughtUp(context.get(), [&calls] { ++calls; });
        }
        QVERIFY(behind);
        if (contextGoes)
            context.reset();
        m_results.commit(worker, file, dir, QStringLiteral("done.bin"), 0644);
        QVERIFY(worker.waitForAll(ResultTimeoutMs));
        QTRY_COMPARE(m_results.done.count(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(calls, contextGoes ? 0 : 1);
    }

    // Bytes handed over with the array they lie in are written as they were
    // then, whether the array was kept or copied: the caller changing its
    // array, or the buffer under a fromRawData() array, afterwards changes
    // nothing.  A large block first keeps the worker busy while they change.
    // The tap sees them in the same order.
    void writtenAsHandedOver()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        StorageWorker worker;
        auto part = std::make_unique<PartFile>();
        QVERIFY(part->open(openFolder(dir)));
        const auto file = worker.add(std::move(part));
        QByteArray tapped;
        const StorageWorker::Tap tap = [&tapped](QByteArrayView bytes) { tapped += bytes; };
        const QByteArray first(StorageWorker::HoldAt, 'f');
        QVERIFY(worker.write(file, first, first, tap));

        QByteArray owned("0123456789");
        QVERIFY(worker.write(file, QByteArrayView(owned).sliced(2), owned, tap)); // most of it: kept
        owned[2] = 'X';
        QByteArray large(100, 'L');
        large.replace(10, 3, "abc");
        QVERIFY(worker.write(file, QByteArrayView(large).sliced(10, 3), large, tap)); // a small part: copied
        large[10] = 'X';
        char buffer[] = "raw";
        const QByteArray raw = QByteArray::fromRawData(buffer, 3);
        QVERIFY(worker.write(file, raw, raw, tap)); // not its own bytes: copied
        buffer[0] = 'X';
        QVERIFY(worker.write(file, "-elsewhere", owned, tap)); // not within the array: copied

        m_results.commit(worker, file, dir, QStringLiteral("done.bin"), 0644);
        QVERIFY(worker.waitForAll(ResultTimeoutMs));
        const QByteArray expected = first + "23456789abcraw-elsewhere";
        QCOMPARE(readAll(dir.filePath(QStringLiteral("done.bin"))), expected);
        QCOMPARE(tapped, expected);
    }

    // Content kept under a name is taken over by a later file and read back
    // through its tap; what follows goes after it.  Kept content that does
    // not fit, or is not fresh, is removed instead.
    void keptContentTakenOver_data()
    {
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<bool>("fresh");
        QTest::addColumn<bool>("taken");
        QTest::newRow("fits") << qint64(MiB) << true << true;
        QTest::newRow("larger than the file") << qint64(100) << true << false;
        QTest::newRow("too old") << qint64(MiB) << false << false;
    }
    void keptContentTakenOver()
    {
        QFETCH(qint64, maxBytes);
        QFETCH(bool, fresh);
        QFETCH(bool, taken);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        StorageWorker worker;
        const QByteArray head = content('k', 3000);
        const auto cut = writtenFile(worker, dir, head);
        QVERIFY(cut);
        worker.keep(cut, openFolder(dir), ".kept", dir.filePath(QStringLiteral(".kept")));

        auto part = std::make_unique<PartFile>();
        QVERIFY(part->open(openFolder(dir)));
        const auto file = worker.add(std::move(part));
        QByteArray readBack;
        qint64 held = -1;
        worker.takeKept(file, openFolder(dir), openFolder(dir), ".kept", dir.filePath(QStringLiteral(".kept")),
                        maxBytes, [fresh](const struct stat &) { return fresh; },
                        [&readBack](QByteArrayView bytes) { readBack += bytes; }, &m_results.context,
                        [&held](qint64 bytes) { held = bytes; });
        QTRY_VERIFY(held >= 0);
        QCOMPARE(held, taken ? head.size() : 0);
        QCOMPARE(readBack, taken ? head : QByteArray());
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral(".kept"))));
        QVERIFY(worker.write(file, "tail"));
        m_results.commit(worker, file, dir, QStringLiteral("whole.bin"), 0644);
        QVERIFY(worker.waitForAll(ResultTimeoutMs));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("whole.bin"))), (taken ? head : QByteArray()) + "tail");
        QCOMPARE(leftovers(dir), QStringList());
    }

    // A file is read in pieces, in order, the first bytes for the tap only
    // where asked; a file shorter than the end asked for ends the reading
    // without an error, one read to its end too.
    void readAheadInPieces_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("endAt");
        QTest::addColumn<qint64>("tapOnly");
        QTest::newRow("to the end") << qint64(5 * 1000 + 7) << qint64(-1) << qint64(0);
        QTest::newRow("to its size") << qint64(5 * 1000 + 7) << qint64(5 * 1000 + 7) << qint64(0);
        QTest::newRow("the first bytes held") << qint64(5 * 1000 + 7) << qint64(5 * 1000 + 7) << qint64(2500);
        QTest::newRow("shorter than announced") << qint64(3000) << qint64(5000) << qint64(0);
        QTest::newRow("empty") << qint64(0) << qint64(0) << qint64(0);
    }
    void readAheadInPieces()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, endAt);
        QFETCH(qint64, tapOnly);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("source.bin"));
        const QByteArray bytes = content('r', size).left(size);
        {
            QFile source(path);
            QVERIFY(source.open(QIODevice::WriteOnly) && source.write(bytes) == size);
        }
        StorageWorker worker;
        QByteArray tapped;
        ReadAhead::Plan plan;
        plan.pieceBytes = 1000;
        plan.aheadBytes = 2000;
        plan.endAt = endAt;
        plan.tapOnly = tapOnly;
        plan.tap = [&tapped](QByteArrayView piece) { tapped += piece; };
        int readies = 0;
        auto reader = worker.readAhead(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC), plan,
                                       &m_results.context, [&readies] { ++readies; });
        QByteArray pieces;
        for (;;) {
            QVERIFY(reader->waitReady(ResultTimeoutMs));
            ReadAhead::Piece piece;
            if (!reader->take(&piece))
                break;
            QVERIFY(piece.bytes.size() <= 1000);
            QCOMPARE(piece.content, piece.bytes.size());
            pieces += piece.bytes;
        }
        QVERIFY(reader->ended());
        QCOMPARE(reader->error(), 0);
        QCOMPARE(pieces, bytes.mid(tapOnly));
        QCOMPARE(reader->taken(), size);
        QCOMPARE(tapped, bytes);
        QTRY_VERIFY(readies > 0);
    }

private:
    Results m_results;
};

QTEST_GUILESS_MAIN(TestStorageWorker)
#include "tst_storageworker.moc"
