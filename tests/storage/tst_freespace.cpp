// A file larger than the free space of the save folder's file system is
// refused before anything is written.  The save folder is a small tmpfs in
// a mount namespace of the test's own: the test runs itself again under
// unshare with "--receive-into DIR", where the receiving happens and what
// came of it is printed as JSON.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "StorageWorker.h"
#include "FileReceiver.h"

using namespace zelvo;

namespace {

// This argument switches main() from running the tests to the receiving run inside the namespace.
const char ProbeArgument[] = "--receive-into";
// The tmpfs is 4 MiB, far below the 16,384,000 bytes announced for big.bin.
constexpr qint64 FileSystemBytes = 4 * 1024 * 1024;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // Returning a marker instead of empty bytes lets a missing file be told apart from an empty
    // one in the JSON.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// In the namespace: an existing big.bin, then a 16 MiB file of that name
// sent in full, then a small file.
int probe(int argc, char **argv)
{
    // The event loop is needed so that commit results can be delivered while qWaitFor() below
    // spins.
    QCoreApplication app(argc, argv);
    // argv[2] is the mount point, which the shell passes as "$1".
    const QString dir = QString::fromLocal8Bit(argv[2]);
    {
        // big.bin is given 11 bytes of old content, which must survive the refused transfer.
        QFile old(dir + QStringLiteral("/big.bin"));
        if (!old.open(QIODevice::WriteOnly) || old.write("old content") != 11)
            return 2;
    }
    StorageWorker storage;
    FileReceiver receiver(storage);
    receiver.setSaveDirectory(dir);
    QStringList problems;
    QObject::connect(&receiver, &FileReceiver::receiveFailed, [&](const QString &text) { problems.append(text); });
    // 160 chunks of 102400 bytes make 16,384,000 bytes, the size announced on the next line.
    const QByteArray chunk(102400, 'b');
    receiver.handleArrival("wjm12345big.bin");
    receiver.handleArrival("sjcd12345" + QByteArray::number(160 * chunk.size()));
    for (int i = 0; i < 160; ++i)
        receiver.handleArrival(chunk);
    receiver.handleArrival("fswb12345");
    receiver.handleArrival("wjm12345small.txt");
    receiver.handleArrival("sjcd123455");
    receiver.handleArrival("hello");
    receiver.handleArrival("fswb12345");
    // Exit codes 2 and 3 tell a setup failure apart from a wait that ran out after 10 s.
    if (!QTest::qWaitFor([&] { return receiver.pendingCommits() == 0; }, 10000))
        return 3;

    QJsonObject out{
        {QStringLiteral("problems"), QJsonArray::fromStringList(problems)},
        {QStringLiteral("big"), QString::fromLatin1(readAll(dir + QStringLiteral("/big.bin")))},
        {QStringLiteral("small"), QString::fromLatin1(readAll(dir + QStringLiteral("/small.txt")))},
        {QStringLiteral("entries"),
         QJsonArray::fromStringList(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))},
        {QStringLiteral("receiving"), receiver.isReceiving()},
    };
    const QByteArray json = QJsonDocument(out).toJson(QJsonDocument::Compact);
    // Only this JSON may go to standard output, because the parent parses all of it as one
    // document.
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    return 0;
}

} // namespace

class TestFreeSpace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileLargerThanTheFreeSpaceIsRefused()
    {
        // Mounting a tmpfs requires root.
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            QSKIP("unshare is not installed");
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        QProcess child;
        // Private propagation keeps the tmpfs inside the new mount namespace. The shell mounts it
        // at "$1" and then execs this same binary with the probe argument, and the extra "sh"
        // becomes $0.
        child.start(unshare, {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                              QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("mount -t tmpfs -o size=%1 tmpfs \"$1\" && exec \"$2\" %3 \"$1\"")
                                  .arg(FileSystemBytes)
                                  .arg(QLatin1String(ProbeArgument)),
                              QStringLiteral("sh"), mountPoint.path(), QCoreApplication::applicationFilePath()});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray errors = child.readAllStandardError();
        // A failed mount skips the test, but any other nonzero exit counts as a failure.
        if (child.exitCode() != 0 && errors.contains("mount"))
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + QString::fromLocal8Bit(errors)));
        QCOMPARE(child.exitCode(), 0);
        const QJsonObject out = QJsonDocument::fromJson(child.readAllStandardOutput()).object();

        const QStringList problems = out.value(QStringLiteral("problems")).toVariant().toStringList();
        QCOMPARE(problems.size(), 1);
        // 16,384,000 / 1,048,576 = 15.625, which is shown rounded as 15.63 MiB.
        QVERIFY2(problems.first().startsWith(QStringLiteral("磁盘空间不足：需要 15.63 MiB，可用 ")), qPrintable(problems.first()));
        QVERIFY2(problems.first().endsWith(QStringLiteral("，未接收：big.bin")), qPrintable(problems.first()));
        QCOMPARE(out.value(QStringLiteral("big")).toString(), QStringLiteral("old content"));
        QCOMPARE(out.value(QStringLiteral("small")).toString(), QStringLiteral("hello"));
        // Only the two final names are present, so no temporary part file was left behind.
        QCOMPARE(out.value(QStringLiteral("entries")).toVariant().toStringList(), (QStringList{"big.bin", "small.txt"}));
        // After the refusal and the small file, the receiver is no longer in the middle of a
        // transfer.
        QCOMPARE(out.value(QStringLiteral("receiving")).toBool(), false);
    }
};

int main(int argc, char **argv)
{
    // Probe mode is chosen only for exactly two arguments, the probe flag followed by the folder.
    if (argc == 3 && std::strcmp(argv[1], ProbeArgument) == 0)
        return probe(argc, argv);
    QCoreApplication app(argc, argv);
    TestFreeSpace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_freespace.moc"
