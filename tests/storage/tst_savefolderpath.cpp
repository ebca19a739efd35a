#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ResolveIn.h"
#include "SaveFolderPath.h"

using namespace zelvo;

namespace {

const QString Refused = QStringLiteral("文件夹不在保存目录之内或不是文件夹，不接收：");
const QString OutsidePlaceholder = QStringLiteral("@OUT");

QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// Lays out entries below root: "d:a/b" a folder (with its parents),
// "f:a/x" an empty file, "l:a/s>target" a symbolic link to target, where
// "@OUT" stands for the folder outside.
bool lay(const QString &root, const QStringList &entries, const QString &outside)
{
    for (const QString &entry : entries) {
        const QString what = entry.mid(2);
        const QString kind = entry.left(2);
        if (kind == QLatin1String("d:")) {
            if (!QDir(root).mkpath(what))
                return false;
        } else if (kind == QLatin1String("f:")) {
            QFile file(root + QLatin1Char('/') + what);
            if (!file.open(QIODevice::WriteOnly))
                return false;
        } else if (kind == QLatin1String("l:")) {
            QString target = what.section(QLatin1Char('>'), 1);
            target.replace(OutsidePlaceholder, outside);
            const QString link = root + QLatin1Char('/') + what.section(QLatin1Char('>'), 0, 0);
            if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Every entry below root in the notation of lay(), without link targets,
// sorted.  Links are listed, never followed.
QStringList listing(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString kind = info.isSymLink() ? QStringLiteral("l:") : info.isDir() ? QStringLiteral("d:") : QStringLiteral("f:");
        entries.append(kind + base.relativeFilePath(info.filePath()));
    }
    entries.sort();
    return entries;
}

bool sameFile(int fd, int otherFd)
{
    struct stat a {};
    struct stat b {};
    return ::fstat(fd, &a) == 0 && ::fstat(otherFd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Makes a file in the folder of dirFd and tells whether it shows up at
// folder + "/made-here"; removes it again.
bool fileMadeThroughFdAppearsAt(int dirFd, const QString &folder)
{
    const int file = ::openat(dirFd, "made-here", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    ::close(file);
    return QFile::remove(folder + QStringLiteral("/made-here"));
}

QStringList repeated(const QString &component, int count)
{
    QStringList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(component);
    return list;
}

// Deep chains of "q" folders are handled through descriptors: their paths
// may pass PATH_MAX.

// Makes `count` more "q" folders below the end of the chain at fd; returns
// the descriptor of the new end (fd is closed), -1 on failure.
int extendChain(int fd, int count)
{
    for (int i = 0; i < count && fd >= 0; ++i) {
        ::mkdirat(fd, "q", 0777);
        const int next = ::openat(fd, "q", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

int openFolder(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// How many "q" folders follow each other below root (links not followed);
// *end gets the descriptor of the deepest (the caller closes it).
int chainDepth(const QString &root, int *end = nullptr)
{
    int fd = openFolder(root);
    int depth = 0;
    for (;;) {
        const int next = ::openat(fd, "q", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            break;
        ::close(fd);
        fd = next;
        ++depth;
    }
    if (end)
        *end = fd;
    else
        ::close(fd);
    return depth;
}

// QDir cannot remove what lies deeper than PATH_MAX; rm can.
void removeTree(const QString &path)
{
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), path});
}

// Mounts made by this test stay in a mount namespace of its own and can
// never show up outside it.
bool inPrivateMountNamespace()
{
    static const bool entered = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return false;
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return entered;
}

} // namespace

class SaveFolderPathTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resolves_data()
    {
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("added"); // entries the call makes

        QTest::newRow("new nested folders") << QStringList() << QStringList{"a", "b", "c"}
                                            << QStringList{"d:a", "d:a/b", "d:a/b/c"};
        QTest::newRow("existing folders reused") << QStringList{"d:a/b", "f:a/b/old"} << QStringList{"a", "b"}
                                                 << QStringList();
        QTest::newRow("existing start, new rest") << QStringList{"d:a"} << QStringList{"a", "b", "c"}
                                                  << QStringList{"d:a/b", "d:a/b/c"};
        QTest::newRow("no folders: the save directory") << QStringList{"d:a"} << QStringList() << QStringList();
        QTest::newRow("spaces, CJK, leading colon and dash")
            << QStringList() << QStringList{"照片 2024", ":res", "-n"}
            << QStringList{"d:照片 2024", "d:照片 2024/:res", "d:照片 2024/:res/-n"};
        QTest::newRow("link beside the path is left alone")
            << QStringList{"d:a", "l:a/s>@OUT"} << QStringList{"a", "b"} << QStringList{"d:a/b"};
        // A link the user made inside the save directory to a folder inside
        // it is followed; one that leads out is refused (below).
        QTest::newRow("link to a folder inside") << QStringList{"d:real", "l:link>real"}
                                                 << QStringList{"link", "new"} << QStringList{"d:real/new"};
        QTest::newRow("link as the last folder, up inside")
            << QStringList{"d:a/b", "l:a/b/up>.."} << QStringList{"a", "b", "up"} << QStringList();
    }

    void resolves()
    {
        QFETCH(QStringList, layout);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, added);
        QTemporaryDir dir;
        QTemporaryDir outside;
        QVERIFY(dir.isValid() && outside.isValid());
        const QString root = canonical(dir.path());
        QVERIFY(lay(root, layout, outside.path()));
        QStringList expected = listing(root) + added;
        expected.sort();

        SaveFolderPath::Result result = resolveIn(root, folders);
        QVERIFY2(result.ok(), qPrintable(result.error));
        const QString folder = folders.isEmpty() ? root : root + QLatin1Char('/') + folders.join(QLatin1Char('/'));
        QCOMPARE(result.folder, folder);
        QCOMPARE(listing(root), expected);
        QVERIFY(result.dirFd >= 0);
        const int byPath = openFolder(folder);
        QVERIFY(sameFile(result.dirFd, byPath));
        ::close(byPath);
        QVERIFY(fileMadeThroughFdAppearsAt(result.dirFd, folder));
        QVERIFY(listing(outside.path()).isEmpty());

        const int taken = result.takeDirFd();
        QCOMPARE(result.dirFd, -1);
        QCOMPARE(::close(taken), 0); // still open: the Result gave it up
    }

    // Every refusal is decided before anything is made.
    void refuses_data()
    {
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<QStringList>("folders");

        QTest::newRow("link to a folder outside") << QStringList{"l:out>@OUT"} << QStringList{"out", "new"};
        QTest::newRow("link up out of the save directory") << QStringList{"l:up>.."} << QStringList{"up", "new"};
        QTest::newRow("dangling link") << QStringList{"l:gone>nowhere"} << QStringList{"gone", "new"};
        QTest::newRow("file where a folder belongs") << QStringList{"f:a"} << QStringList{"a", "b"};
        QTest::newRow("file deeper, after new-looking names")
            << QStringList{"d:a", "f:a/b"} << QStringList{"a", "b", "c", "d"};
        QTest::newRow("parent component after new folders") << QStringList() << QStringList{"new", "..", "x"};
        QTest::newRow("dot component") << QStringList() << QStringList{"new", "."};
        QTest::newRow("empty component") << QStringList() << QStringList{"new", ""};
        QTest::newRow("separator inside a component") << QStringList() << QStringList{"new", "a/b"};
        QTest::newRow("NUL inside a component")
            << QStringList() << QStringList{"new", QStringLiteral("a") + QChar(0) + QStringLiteral("b")};
    }

    void refuses()
    {
        QFETCH(QStringList, layout);
        QFETCH(QStringList, folders);
        QTemporaryDir dir;
        QTemporaryDir outside;
        QVERIFY(dir.isValid() && outside.isValid());
        const QString root = canonical(dir.path());
        QVERIFY(lay(root, layout, outside.path()));
        const QStringList before = listing(root);

        const SaveFolderPath::Result result = resolveIn(root, folders, QStringLiteral("shown/name.txt"));
        QCOMPARE(result.error, Refused + QStringLiteral("shown/name.txt"));
        QVERIFY(!result.ok());
        QVERIFY(result.folder.isEmpty());
        QCOMPARE(result.dirFd, -1);
        QCOMPARE(listing(root), before);
        QVERIFY(listing(outside.path()).isEmpty());

        // Without a shown name the folders name themselves.
        QCOMPARE(resolveIn(root, folders).error, Refused + folders.join(QLatin1Char('/')));
    }

    void saveDirectory()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = canonical(dir.path());
        QVERIFY(lay(root, {"d:real", "l:chosen>real"}, QString()));

        // A save directory chosen through a link is followed to its target.
        const SaveFolderPath::Result linked = resolveIn(root + QStringLiteral("/chosen"), {"a"});
        QVERIFY2(linked.ok(), qPrintable(linked.error));
        QCOMPARE(linked.folder, root + QStringLiteral("/real/a"));
        QVERIFY(QFileInfo(root + QStringLiteral("/real/a")).isDir());

        const QString missing = root + QStringLiteral("/missing");
        const SaveFolderPath::Result gone = resolveIn(missing, {"a"});
        QCOMPARE(gone.error, QStringLiteral("保存目录不存在，无法接收：") + missing);
        QCOMPARE(gone.dirFd, -1);
        QVERIFY(!QFileInfo::exists(missing));
    }

    // Each step costs the same however deep the name is: a 2000-folder name
    // (each "q", 4 KiB) is taken in one pass.  Also past PATH_MAX, where
    // only the descriptor still reaches the folder.
    void deepName_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("existing");
        QTest::newRow("2000 folders, all new") << 2000 << 0;
        QTest::newRow("2000 folders, all existing") << 2000 << 2000;
        QTest::newRow("2000 folders, half existing") << 2000 << 1000;
        QTest::newRow("2100 folders, past PATH_MAX") << 2100 << 0;
    }

    void deepName()
    {
        QFETCH(int, depth);
        QFETCH(int, existing);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = canonical(dir.path());
        const auto cleanup = qScopeGuard([&] { removeTree(root); });
        const int end = extendChain(openFolder(root), existing);
        QVERIFY(end >= 0);
        ::close(end);

        QElapsedTimer timer;
        timer.start();
        const SaveFolderPath::Result result = resolveIn(root, repeated(QStringLiteral("q"), depth));
        const qint64 elapsedUs = timer.nsecsElapsed() / 1000;
        qInfo("%d folders (%d existing): resolved in %lld us", depth, existing, elapsedUs);

        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.folder, root + QStringLiteral("/q").repeated(depth));
        int chainEnd = -1;
        QCOMPARE(chainDepth(root, &chainEnd), depth);
        QVERIFY(sameFile(result.dirFd, chainEnd));
        ::close(chainEnd);
        const int file = ::openat(result.dirFd, "made-here", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(file >= 0);
        ::close(file);
    }

    // A deep name refused below many folders leaves the tree as it was.
    void deepRefusal_data()
    {
        QTest::addColumn<int>("existing"); // "q" folders before the obstacle
        QTest::addColumn<QString>("obstacle"); // lay() entry at the chain's end; empty: none
        QTest::addColumn<QStringList>("folders");
        const QStringList chain = repeated(QStringLiteral("q"), 1000);
        QTest::newRow("link at depth 1000") << 1000 << QStringLiteral("l:s>/")
                                            << chain + QStringList{"s"} + repeated(QStringLiteral("q"), 999);
        QTest::newRow("file at depth 1000") << 1000 << QStringLiteral("f:s")
                                            << chain + QStringList{"s"} + repeated(QStringLiteral("q"), 999);
        QTest::newRow("parent component after 1500 new folders")
            << 0 << QString() << repeated(QStringLiteral("q"), 1500) + QStringList{"..", "q"};
    }

    void deepRefusal()
    {
        QFETCH(int, existing);
        QFETCH(QString, obstacle);
        QFETCH(QStringList, folders);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = canonical(dir.path());
        const auto cleanup = qScopeGuard([&] { removeTree(root); });
        const int end = extendChain(openFolder(root), existing);
        QVERIFY(end >= 0);
        ::close(end);
        if (!obstacle.isEmpty())
            QVERIFY(lay(root + QStringLiteral("/q").repeated(existing), {obstacle}, QString()));

        QElapsedTimer timer;
        timer.start();
        const SaveFolderPath::Result result = resolveIn(root, folders, QStringLiteral("deep"));
        qInfo("%lld-component name refused in %lld us", qlonglong(folders.size()), timer.nsecsElapsed() / 1000);
        QCOMPARE(result.error, Refused + QStringLiteral("deep"));
        QCOMPARE(result.dirFd, -1);

        int chainEnd = -1;
        QCOMPARE(chainDepth(root, &chainEnd), existing);
        const int entries = [&] {
            DIR *const list = ::fdopendir(::openat(chainEnd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            int count = 0;
            while (const dirent *const entry = ::readdir(list)) {
                if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                    ++count;
            }
            ::closedir(list);
            return count;
        }();
        ::close(chainEnd);
        QCOMPARE(entries, obstacle.isEmpty() ? 0 : 1);
    }

    // A folder that cannot be made ends the call with the real cause and
    // removes the folders the call made before it.
    void creationFailure_data()
    {
        QTest::addColumn<QString>("mountOptions"); // tmpfs on the save directory; empty: none
        QTest::addColumn<bool>("readOnly");        // that tmpfs remounted read-only
        QTest::addColumn<bool>("lockKeep");        // "keep" made 0555
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("failing");      // the folder named in the error
        QTest::addColumn<QString>("reason");

        // Root and "keep" take two inodes: three new folders fit.
        QTest::newRow("inodes run out part-way")
            << QStringLiteral("nr_inodes=5,size=1m") << false << false << QStringList{"keep", "a", "b", "c", "d", "e"}
            << QStringLiteral("keep/a/b/c/d") << QStringLiteral("磁盘空间不足");
        QTest::newRow("read-only file system") << QStringLiteral("size=1m") << true << false
                                               << QStringList{"keep", "new", "deeper"} << QStringLiteral("keep/new")
                                               << QStringLiteral("文件系统是只读的");
        QTest::newRow("folder without write permission")
            << QString() << false << true << QStringList{"keep", "new", "deeper"} << QStringLiteral("keep/new")
            << QStringLiteral("没有权限");
    }

    void creationFailure()
    {
        QFETCH(QString, mountOptions);
        QFETCH(bool, readOnly);
        QFETCH(bool, lockKeep);
        QFETCH(QStringList, folders);
        QFETCH(QString, failing);
        QFETCH(QString, reason);
        if (lockKeep && ::geteuid() == 0)
            QSKIP("file permissions do not stop root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = canonical(dir.path());
        const QByteArray rootBytes = QFile::encodeName(root);
        bool mounted = false;
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                ::umount2(rootBytes.constData(), MNT_DETACH);
        });
        if (!mountOptions.isEmpty()) {
            if (!inPrivateMountNamespace())
                QSKIP("no mount namespace of its own here (needs CAP_SYS_ADMIN)");
            mounted = ::mount("tmpfs", rootBytes.constData(), "tmpfs", 0, mountOptions.toLatin1().constData()) == 0;
            QVERIFY(mounted);
        }
        QVERIFY(lay(root, {"d:keep"}, QString()));
        if (readOnly)
            QCOMPARE(::mount(nullptr, rootBytes.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        const QByteArray keep = QFile::encodeName(root + QStringLiteral("/keep"));
        if (lockKeep)
            QCOMPARE(::chmod(keep.constData(), 0555), 0);
        const auto unlock = qScopeGuard([&] {
            if (lockKeep)
                ::chmod(keep.constData(), 0755);
        });
        const QStringList before = listing(root);

        const SaveFolderPath::Result result = resolveIn(root, folders);
        QCOMPARE(result.error, QStringLiteral("无法创建文件夹：") + root + QLatin1Char('/') + failing + QStringLiteral("（")
                                   + reason + QStringLiteral("）"));
        QVERIFY(result.folder.isEmpty());
        QCOMPARE(result.dirFd, -1);
        QCOMPARE(listing(root), before);
    }

    // With every descriptor taken, the save directory is there but cannot
    // be opened: the error names that cause, not a missing folder.
    void saveDirectoryWithoutDescriptors()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        struct rlimit original {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &original), 0);
        std::vector<int> fillers;
        const auto restore = qScopeGuard([&] {
            for (const int fd : fillers)
                ::close(fd);
            ::setrlimit(RLIMIT_NOFILE, &original);
        });
        // A low soft limit, so that filling it takes few descriptors.
        struct rlimit low = original;
        low.rlim_cur = std::min<rlim_t>(original.rlim_cur, 256);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        for (int fd = ::dup(STDERR_FILENO); fd >= 0; fd = ::dup(STDERR_FILENO))
            fillers.push_back(fd);
        QCOMPARE(errno, EMFILE);

        const SaveFolderPath::Result root = SaveFolderPath::openRoot(dir.path());
        const SaveFolderPath::Result folder = resolveIn(dir.path(), {"a"});
        for (const int fd : fillers)
            ::close(fd);
        fillers.clear();

        const QString expected =
            QStringLiteral("无法打开保存目录（打开的文件太多），无法接收：") + dir.path();
        QCOMPARE(root.error, expected);
        QCOMPARE(root.dirFd, -1);
        QCOMPARE(folder.error, expected);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("a"))));
    }
};

QTEST_GUILESS_MAIN(SaveFolderPathTest)
#include "tst_savefolderpath.moc"
