/*
 * Checks that SystemErrorText gives a fixed Chinese phrase for each common storage errno and falls
 * back to the system's own strerror text for any other value. describe_data pairs each errno with
 * its expected text. describe checks that text through both describe() and lastError().
 * writeToFullDevice causes a real ENOSPC by writing to /dev/full.
 */
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "SystemErrorText.h"

using namespace zelvo;

class SystemErrorTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void describe_data()
    {
        QTest::addColumn<int>("errnoValue");
        QTest::addColumn<QString>("expected");
        // Expected text for unmapped values comes from the same strerror, decoded as local 8-bit,
        // so these rows hold whatever language the system uses.
        const auto system = [](int value) { return QString::fromLocal8Bit(std::strerror(value)); };
        QTest::newRow("full disk") << ENOSPC << QStringLiteral("磁盘空间不足");
        QTest::newRow("access denied") << EACCES << QStringLiteral("没有权限");
        QTest::newRow("operation not permitted") << EPERM << QStringLiteral("没有权限");
        QTest::newRow("read-only file system") << EROFS << QStringLiteral("文件系统是只读的");
        QTest::newRow("missing folder") << ENOENT << QStringLiteral("文件夹不存在");
        QTest::newRow("process out of descriptors") << EMFILE << QStringLiteral("打开的文件太多");
        QTest::newRow("system out of descriptors") << ENFILE << QStringLiteral("打开的文件太多");
        QTest::newRow("quota") << EDQUOT << QStringLiteral("超出磁盘配额");
        QTest::newRow("name too long") << ENAMETOOLONG << QStringLiteral("文件名太长");
        // Anything else: the system's own words.
        QTest::newRow("input/output error") << EIO << system(EIO);
        // A value outside every listed case must still yield the system's text, never an empty
        // string.
        QTest::newRow("unknown value") << 4242 << system(4242);
    }

    // Also lastError(), which must read errno as it was when called.
    void describe()
    {
        QFETCH(int, errnoValue);
        QFETCH(QString, expected);
        // Guards against a row passing only because both sides are empty.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(SystemErrorText::describe(errnoValue), expected);
        // Set only after the previous comparison, whose own work could change errno before
        // lastError() reads it.
        errno = errnoValue;
        QCOMPARE(SystemErrorText::lastError(), expected);
    }

    // A real write to a full device reports the full disk, not a generic
    // failure.
    void writeToFullDevice()
    {
        const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            QSKIP("no /dev/full here");
        const char bytes[4096] = {};
        const ssize_t written = ::write(fd, bytes, sizeof bytes);
        // Read straight after the write, before close() can overwrite errno.
        const QString why = SystemErrorText::lastError();
        ::close(fd);
        // Writing 4096 bytes to /dev/full must fail with -1 and ENOSPC.
        QCOMPARE(written, ssize_t(-1));
        QCOMPARE(why, QStringLiteral("磁盘空间不足"));
    }
};

QTEST_GUILESS_MAIN(SystemErrorTextTest)
#include "tst_systemerrortext.moc"
