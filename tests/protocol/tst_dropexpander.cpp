/*
 * Tests DropExpander::expand, which turns dropped paths into a queue of QueueEntry items. Each
 * test builds a tree on disk, expands it, and compares the entries' names, absolute paths, flat
 * names, sizes and flattening flags with the problem lines collected in the optional QStringList.
 * initTestCase builds one shared tree under m_tmp holding a pipe, a socket, dangling, looping and
 * outward links and a folder with no permissions. The data-driven reportsWhatIsLeftOut expands
 * that tree once per row, while the other tests make their own temporary folders. cleanupTestCase
 * must give the locked folder its mode back so m_tmp can be deleted.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "DropExpander.h"

using namespace zelvo;

namespace {

// Creates or truncates a one-byte file, and aborts the whole run if it cannot, since every later
// check rests on the tree being complete.
void touch(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
    file.write("x");
}

// A Unix socket's file at path, left behind by a closed socket.
bool makeSocketFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the name plus a terminating zero, which the zero-initialised address
    // supplies, so a name that fills the whole array is refused.
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // Binding creates the socket's file entry on disk, and closing the descriptor leaves that
    // entry behind, which is what the tree needs.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Queue names in queue order, for comparing whole lists at once.
QStringList names(const QList<QueueEntry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out.append(e.name);
    return out;
}

// Absolute source paths in queue order.
QStringList paths(const QList<QueueEntry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out.append(e.path);
    return out;
}

} // namespace

// Shares one fixture tree (m_tmp) across the data-driven rows and builds a private tree in each
// other test.
class TestDropExpander : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One folder holding every kind of entry that is not sent, beside
    // regular files and a link to one of them.
    void initTestCase()
    {
        // Every fixture path lives under m_tmp, so an invalid temporary folder would make all
        // later steps meaningless.
        QVERIFY(m_tmp.isValid());
        const QDir root(m_tmp.path());
        QVERIFY(root.mkpath(QStringLiteral("tree/sub")));
        QVERIFY(root.mkpath(QStringLiteral("tree/locked")));
        QVERIFY(root.mkpath(QStringLiteral("outdir")));
        touch(root.filePath(QStringLiteral("tree/keep.txt")));
        touch(root.filePath(QStringLiteral("tree/sub/deep.txt")));
        touch(root.filePath(QStringLiteral("tree/locked/hidden.txt")));
        touch(root.filePath(QStringLiteral("secret.txt")));
        touch(root.filePath(QStringLiteral("outdir/x.txt")));
        // The named pipe gets mode 0600, and mkfifo returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(root.filePath(QStringLiteral("tree/pipe"))).constData(), 0600), 0);
        QVERIFY(makeSocketFile(root.filePath(QStringLiteral("tree/sock"))));
        // Stores the target exactly as given, so relative targets resolve from the link's own
        // folder: "../secret.txt" placed in tree/ reaches m_tmp/secret.txt, outside the dropped
        // tree.
        const auto link = [&root](const char *target, const char *at) {
            return ::symlink(target, QFile::encodeName(root.filePath(QString::fromUtf8(at))).constData()) == 0;
        };
        QVERIFY(link("nowhere", "tree/dangling"));
        // The link names itself, so resolving it can never end.
        QVERIFY(link("loop", "tree/loop"));
        // tree/sub/back resolves to tree, a folder that holds the link.
        QVERIFY(link("..", "tree/sub/back"));
        QVERIFY(link("../secret.txt", "tree/outside"));
        QVERIFY(link("../outdir", "tree/outdir"));
        // alias.txt resolves to tree/keep.txt, inside the tree; the expected names below list
        // keep.txt only once.
        QVERIFY(link("../keep.txt", "tree/sub/alias.txt"));
        // Empty permissions: only the superuser can still list tree/locked.
        QVERIFY(QFile::setPermissions(root.filePath(QStringLiteral("tree/locked")), QFileDevice::Permissions()));
        // Root lists any folder whatever its mode.
        m_lockedReadable = !QDir(root.filePath(QStringLiteral("tree/locked"))).entryList(QDir::Files).isEmpty();
    }

    void cleanupTestCase()
    {
        // Gives the owner read, write and search back so m_tmp can delete hidden.txt and the
        // folder when the test object is destroyed.
        QFile::setPermissions(m_tmp.filePath(QStringLiteral("tree/locked")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The regular files still go, and each entry left out is told once with
    // its path and why; a link to a file inside says nothing.
    void reportsWhatIsLeftOut_data()
    {
        QTest::addColumn<QString>("entry");  // below the folder
        QTest::addColumn<QString>("reason"); // "": not told
        QTest::newRow("unreadable sub-folder") << "locked" << QStringLiteral("无法读取的文件夹，已跳过（没有权限）：");
        QTest::newRow("named pipe") << "pipe" << QStringLiteral("命名管道，已跳过：");
        QTest::newRow("socket") << "sock" << QStringLiteral("套接字，已跳过：");
        QTest::newRow("link to nothing") << "dangling" << QStringLiteral("指向不存在目标的符号链接，已跳过：");
        QTest::newRow("link to itself") << "loop" << QStringLiteral("循环的符号链接，已跳过：");
        QTest::newRow("link to a folder holding it") << "sub/back" << QStringLiteral("循环的符号链接，已跳过：");
        QTest::newRow("link to a file outside") << "outside" << QStringLiteral("指向文件夹外的符号链接，已跳过：");
        QTest::newRow("link to a folder outside") << "outdir" << QStringLiteral("指向文件夹外的符号链接，已跳过：");
        // An empty reason makes the row check that no problem line mentions this path at all.
        QTest::newRow("link to a file inside") << "sub/alias.txt" << QString();
    }
    void reportsWhatIsLeftOut()
    {
        QFETCH(QString, entry);
        QFETCH(QString, reason);
        const QString tree = m_tmp.filePath(QStringLiteral("tree"));
        // Problems are matched by this absolute path with '/' separators.
        const QString path = tree + QLatin1Char('/') + entry;

        QStringList problems;
        // The whole tree is expanded in every row; only the path being checked changes.
        const QList<QueueEntry> entries = DropExpander::expand({tree}, &problems);

        // Names are relative to the dropped folder's parent, use backslash separators and come in
        // name order; the pipe, the socket and every link are absent.
        QStringList expected{"tree\\keep.txt", "tree\\sub\\deep.txt"};
        if (m_lockedReadable)
            expected.insert(1, QStringLiteral("tree\\locked\\hidden.txt"));
        QCOMPARE(names(entries), expected);
        // filter keeps each problem line that contains path, so exactly one matching line means
        // the entry is told once.
        const QStringList told = problems.filter(path);
        // The skip comes after the name check, so under root the queue with hidden.txt is still
        // verified.
        if (entry == QLatin1String("locked") && m_lockedReadable)
            QSKIP("this user reads a folder whatever its mode (root), so nothing in it is left out");
        if (reason.isEmpty())
            QVERIFY2(told.isEmpty(), qPrintable(told.join(QLatin1Char('\n'))));
        else
            QCOMPARE(told, QStringList{reason + path});
    }

    // Drops a lone file, a folder given with a trailing slash and a path that does not exist, in
    // that order; the empty sub-folder and the three links must add nothing to the queue.
    void expandsFoldersAndFiles()
    {
        QTemporaryDir tmp;
        QDir root(tmp.path());
        root.mkpath(QStringLiteral("photos/2024"));
        root.mkpath(QStringLiteral("photos/empty"));
        root.mkpath(QStringLiteral("outdir"));
        touch(root.filePath(QStringLiteral("photos/b.jpg")));
        touch(root.filePath(QStringLiteral("photos/a.jpg")));
        touch(root.filePath(QStringLiteral("photos/2024/c.jpg")));
        touch(root.filePath(QStringLiteral("photos/2024/.hidden")));
        touch(root.filePath(QStringLiteral("outdir/secret.txt")));
        touch(root.filePath(QStringLiteral("outside.txt")));
        touch(root.filePath(QStringLiteral("乗.txt")));
        // link.txt leads out of photos to a file, dirlink out of photos to a folder, and
        // inside.jpg stays within photos.
        QVERIFY(QFile::link(root.filePath(QStringLiteral("outside.txt")), root.filePath(QStringLiteral("photos/link.txt"))));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("outdir")), root.filePath(QStringLiteral("photos/dirlink"))));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("photos/a.jpg")), root.filePath(QStringLiteral("photos/2024/inside.jpg"))));

        QStringList problems;
        // The trailing slash on photos/ must not change the names: they still begin with photos\\.
        const QList<QueueEntry> entries = DropExpander::expand(
            {root.filePath(QStringLiteral("乗.txt")), root.filePath(QStringLiteral("photos/")), root.filePath(QStringLiteral("missing"))},
            &problems);

        // Dropped items keep drop order; a folder's files come in name order with hidden ones
        // included, so photos\\2024\\... precede photos\\a.jpg.
        QCOMPARE(names(entries), (QStringList{QStringLiteral("乗.txt"), "photos\\2024\\.hidden", "photos\\2024\\c.jpg",
                                              "photos\\a.jpg", "photos\\b.jpg"}));
        QCOMPARE(paths(entries), (QStringList{root.filePath(QStringLiteral("乗.txt")), root.filePath("photos/2024/.hidden"),
                                              root.filePath("photos/2024/c.jpg"), root.filePath("photos/a.jpg"),
                                              root.filePath("photos/b.jpg")}));
        // The links out of the folder are told; the one to a file inside is
        // not, that file goes anyway.
        QCOMPARE(problems, (QStringList{QStringLiteral("指向文件夹外的符号链接，已跳过：") + root.filePath("photos/dirlink"),
                                        QStringLiteral("指向文件夹外的符号链接，已跳过：") + root.filePath("photos/link.txt"),
                                        QStringLiteral("找不到：") + root.filePath(QStringLiteral("missing"))}));
    }

    // One drop of two folders, one of them deep, and a file on its own:
    // the folders' files get flat names numbered across the whole drop (in
    // queue order), the file on its own none, and every entry its size.
    void flatNamesSpanTheDrop()
    {
        // A private folder keeps this test's names from clashing with the shared tree.
        QTemporaryDir tmp;
        const QDir root(tmp.path());
        QString deep = QStringLiteral("a");
        // Forty levels give a 151-character folder path: "a", then ten "/dN" of 3 characters and
        // thirty "/dNN" of 4 (1 + 30 + 120).
        for (int level = 0; level < 40; ++level)
            deep += QStringLiteral("/d%1").arg(level);
        QVERIFY(root.mkpath(deep));
        QVERIFY(root.mkpath(QStringLiteral("a/q")));
        QVERIFY(root.mkpath(QStringLiteral("c")));
        // Each file gets a distinct size, so the sizes list shows which file each entry came from.
        const auto write = [&root](const QString &relative, int size) {
            QFile file(root.filePath(relative));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(size, 'x'));
        };
        write(QStringLiteral("a/b.jpg"), 1);
        // A folder file whose own name is already "b (2).jpg" takes that flat name, so numbered
        // names must skip it.
        write(QStringLiteral("a/q/b (2).jpg"), 2);
        write(deep + QStringLiteral("/b.jpg"), 3);
        write(QStringLiteral("c/b.jpg"), 4);
        write(QStringLiteral("b.jpg"), 5);

        const QList<QueueEntry> entries = DropExpander::expand(
            {root.filePath(QStringLiteral("a")), root.filePath(QStringLiteral("c")), root.filePath(QStringLiteral("b.jpg"))});

        QStringList flat;
        QList<qint64> sizes;
        for (const QueueEntry &entry : entries) {
            flat.append(entry.flatName);
            sizes.append(entry.size);
        }
        QString deepName = deep + QStringLiteral("/b.jpg");
        deepName.replace(QLatin1Char('/'), QLatin1Char('\\'));
        // Inside a, b.jpg sorts before d0 and d0 before q, which puts the deep file second.
        QCOMPARE(names(entries), (QStringList{"a\\b.jpg", deepName, "a\\q\\b (2).jpg", "c\\b.jpg", "b.jpg"}));
        // The lone b.jpg keeps the plain name and "b (2).jpg" is taken, so a\b.jpg gets 3, the
        // deep file 4 and c\b.jpg 5; the lone file itself has no flat name.
        QCOMPARE(flat, (QStringList{"b (3).jpg", "b (4).jpg", "b (2).jpg", "b (5).jpg", QString()}));
        // Sizes 1, 3, 2, 4, 5 follow the queue order above, so each entry carries its own file's
        // size.
        QCOMPARE(sizes, (QList<qint64>{1, 3, 2, 4, 5}));
    }

    // A file whose own name holds "\\", dropped on its own or found in a
    // folder, gets a flat name with "_" in its place, numbered against the
    // drop's other names; its queue name stays as it is.
    void backslashNamesGetStorableFlatNames()
    {
        QTemporaryDir tmp;
        const QDir root(tmp.path());
        QVERIFY(root.mkpath(QStringLiteral("f")));
        // On Linux a backslash is an ordinary character, so "a\\b.txt" is one file name and not a
        // folder.
        for (const QString &relative : {QStringLiteral("a\\b.txt"), QStringLiteral("a_b.txt"), QStringLiteral("f/x\\y.txt"),
                                        QStringLiteral("f/plain.txt")}) {
            QFile file(root.filePath(relative));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QList<QueueEntry> entries = DropExpander::expand(
            {root.filePath(QStringLiteral("a\\b.txt")), root.filePath(QStringLiteral("a_b.txt")), root.filePath(QStringLiteral("f"))});
        // Queue names keep the backslash, so f's x\y.txt reads as "f\\x\\y.txt", like a two-level
        // path.
        QCOMPARE(names(entries), (QStringList{"a\\b.txt", "a_b.txt", "f\\plain.txt", "f\\x\\y.txt"}));
        QStringList flat;
        QList<int> why;
        for (const QueueEntry &entry : entries) {
            flat.append(entry.flatName);
            why.append(entry.flattening);
        }
        // "a\\b.txt" flattens to "a_b.txt", which the dropped a_b.txt already holds, so it becomes
        // "a_b (2).txt"; the lone a_b.txt needs no flat name.
        QCOMPARE(flat, (QStringList{"a_b (2).txt", QString(), "plain.txt", "x_y.txt"}));
        // flattening is a bit set: FromFolder for folder content, BackslashInName when "_"
        // replaced a backslash, both for x\y.txt, and 0 when there is no flat name.
        QCOMPARE(why, (QList<int>{QueueEntry::BackslashInName, 0, QueueEntry::FromFolder,
                                  QueueEntry::FromFolder | QueueEntry::BackslashInName}));
    }

    // A folder holding only empty folders counts as empty: one problem for the dropped folder and
    // none for sub.
    void emptyFolderQueuesNothing()
    {
        QTemporaryDir tmp;
        QDir(tmp.path()).mkpath(QStringLiteral("empty/sub"));
        const QString folder = tmp.filePath(QStringLiteral("empty"));
        QStringList problems;
        QVERIFY(DropExpander::expand({folder}, &problems).isEmpty());
        QCOMPARE(problems, QStringList{QStringLiteral("文件夹是空的：") + folder});
    }

private:
    // Holds the shared tree built in initTestCase for the whole test case.
    QTemporaryDir m_tmp;
    // True when this user can list tree/locked despite its empty mode, which changes the expected
    // queue.
    bool m_lockedReadable = false;
};

// Runs the tests under a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestDropExpander)
#include "tst_dropexpander.moc"
