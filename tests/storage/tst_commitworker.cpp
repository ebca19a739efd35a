#include <QDir>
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

#include "CommitWorker.h"
#include "PartFile.h"
#include "SystemErrorText.h"

using namespace zelvo;

namespace {

constexpr qsizetype MiB = 1024 * 1024;

// A received file's content, handed over to be written, as the receiver
// leaves it when the end message comes.
std::unique_ptr<PartFile> writtenPart(const QTemporaryDir &dir, const QByteArray &content)
{
    auto part = std::make_unique<PartFile>();
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (!part->open(folder) || !part->write(content))
        return nullptr;
    return part;
}

// The results a worker delivered, in order.
struct Results {
    QList<CommitWorker::Result> done;
    QList<CommitWorker::Result> failed;
    QObject context;

    // Commits part as name in its folder, which is at dir.
    quint64 commit(CommitWorker &worker, std::unique_ptr<PartFile> part, const QTemporaryDir &dir, const QString &name,
                   mode_t mode)
    {
        return worker.commit(std::move(part), name, dir.filePath(name), mode, &context,
                             [this](const CommitWorker::Result &result) { (result.ok() ? done : failed).append(result); });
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

class TestCommitWorker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Commits end in the order asked for, each with its own permissions, and
    // the later of two commits to one name leaves its content there.  A
    // large commit returns at once: its result comes through the event loop.
    void commitsInOrder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        CommitWorker worker;
        Results results;
        const QList<CommitWorker::Result> &done = results.done;
        const QList<CommitWorker::Result> &failed = results.failed;

        const QString same = dir.filePath(QStringLiteral("same.bin"));
        const QString other = dir.filePath(QStringLiteral("other name.txt"));
        const QByteArray first = content('a', 64 * MiB);
        const QByteArray second = content('b', 1000);
        const QByteArray third = content('c', 3);

        QList<quint64> ids;
        auto part = writtenPart(dir, first);
        QVERIFY(part);
        ids << results.commit(worker, std::move(part), dir, QStringLiteral("same.bin"), 0644);
        QCOMPARE(done.count(), 0);
        part = writtenPart(dir, second);
        QVERIFY(part);
        ids << results.commit(worker, std::move(part), dir, QStringLiteral("same.bin"), 0600);
        part = writtenPart(dir, third);
        QVERIFY(part);
        ids << results.commit(worker, std::move(part), dir, QStringLiteral("other name.txt"), 0640);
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
        QCOMPARE(worker.pending(), 0);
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
        CommitWorker worker;
        Results results;
        const QList<CommitWorker::Result> &done = results.done;
        const QList<CommitWorker::Result> &failed = results.failed;

        auto part = std::make_unique<PartFile>();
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
            part = writtenPart(dir, content('x', 256 * 1024)); // written later, by the file's own thread
            QVERIFY(part);
        } else if (how == QLatin1String("part")) {
            part = writtenPart(dir, content('x', 4096));
            QVERIFY(part);
        } else if (how == QLatin1String("bad descriptor")) {
            QVERIFY(!part->open(-1));
            QVERIFY(!part->write(content('x', 10)));
        } // else never opened
        const quint64 id = results.commit(worker, std::move(part), dir, finalName, 0644);
        const QString laterPath = dir.filePath(QStringLiteral("later.txt"));
        auto later = writtenPart(dir, content('y', 5));
        QVERIFY(later);
        const quint64 laterId = results.commit(worker, std::move(later), dir, QStringLiteral("later.txt"), 0644);

        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, ResultTimeoutMs);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).id, id);
        QCOMPARE(failed.at(0).finalPath, finalPath);
        QCOMPARE(failed.at(0).reason, SystemErrorText::describe(error));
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
        CommitWorker worker;
        QVERIFY(worker.waitForAll(0)); // nothing asked for
        Results results;
        const QList<CommitWorker::Result> &done = results.done;
        for (int i = 0; i < 3; ++i) {
            auto part = writtenPart(dir, content(char('a' + i), 8 * MiB));
            QVERIFY(part);
            results.commit(worker, std::move(part), dir, QString::number(i), 0644);
        }
        QVERIFY(worker.waitForAll(ResultTimeoutMs));
        QCOMPARE(worker.pending(), 0);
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
        auto worker = std::make_unique<CommitWorker>();
        Results results;
        // All written first, so the commits are asked for in one burst and
        // are still pending when the worker goes.
        std::vector<std::unique_ptr<PartFile>> parts;
        for (int i = 0; i < 4; ++i) {
            parts.push_back(writtenPart(dir, content(char('a' + i), 16 * MiB)));
            QVERIFY(parts.back());
        }
        for (int i = 0; i < 4; ++i)
            results.commit(*worker, std::move(parts.at(i)), dir, QString::number(i), 0644);
        parts.clear();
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
            std::vector<std::unique_ptr<PartFile>> parts;
            for (int i = 0; i < Count; ++i) {
                parts.push_back(writtenPart(dir, content(char('a' + i), 8 * MiB)));
                QVERIFY(parts.back());
            }
            Results results;
            CommitWorker worker;
            worker.setShutdownWait(0);
            for (int i = 0; i < Count; ++i)
                results.commit(worker, std::move(parts.at(i)), dir, QString::number(i), 0644);
            parts.clear();
        }
        QTRY_COMPARE_WITH_TIMEOUT(leftovers(dir), QStringList(), ResultTimeoutMs);
        for (int i = 0; i < Count; ++i) {
            const QString path = dir.filePath(QString::number(i));
            if (QFileInfo::exists(path))
                QCOMPARE(readAll(path), content(char('a' + i), 8 * MiB));
        }
    }
};

QTEST_GUILESS_MAIN(TestCommitWorker)
#include "tst_commitworker.moc"
