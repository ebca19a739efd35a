// INI access and the desktop facilities.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHostAddress>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "Folders.h"
#include "IniFile.h"
#include "Platform.h"

using namespace zelvo::ui;
using zelvo::settings::IniFile;
namespace Folders = zelvo::settings::Folders;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Answers the next modal dialog of type D as a user would, once the dialog
// runs its own event loop: answer gets the dialog and closes it.
template <typename D>
void answerNextDialog(QObject *context, std::function<void(D *)> answer)
{
    auto *poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto *const dialog = qobject_cast<D *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        answer(dialog);
    });
    poll->start(10);
}

} // namespace

class PlatformTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void iniRoundTrip();
    void iniValueStaysRaw_data();
    void iniValueStaysRaw();
    void iniReadsWindowsWrittenFile();
    void iniRefusesLineBreaks();
    void documentsFolder();
    void chooseFolderTrimsSeparator_data();
    void chooseFolderTrimsSeparator();
    void messageBoxTitle();
    void localAddressIsReachable();
};

void PlatformTest::iniRoundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("记忆IP.ini"));

    IniFile ini(path);
    QCOMPARE(ini.read(QStringLiteral("1"), QStringLiteral("1")), QString()); // no file yet
    QVERIFY(!QFile::exists(path));

    QVERIFY(ini.write(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("192.168.1.20")));
    QVERIFY(ini.write(QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("/home/用户/桌面/传输 文件/")));
    QVERIFY(ini.write(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("服务器.local")));

    IniFile again(path);
    QCOMPARE(again.read(QStringLiteral("1"), QStringLiteral("1")), QStringLiteral("服务器.local"));
    QCOMPARE(again.read(QStringLiteral("2"), QStringLiteral("2")), QStringLiteral("/home/用户/桌面/传输 文件/"));
    QCOMPARE(again.read(QStringLiteral("3"), QStringLiteral("1")), QString()); // missing section
    QCOMPARE(again.read(QStringLiteral("1"), QStringLiteral("9")), QString()); // missing key

    // UTF-8 in the file, one "key=value" line per entry.
    const QByteArray bytes = fileBytes(path);
    QVERIFY(bytes.contains(QStringLiteral("\n2=/home/用户/桌面/传输 文件/\n").toUtf8()));
    QCOMPARE(bytes.count("1=服务器.local"), 1);
}

void PlatformTest::iniValueStaysRaw_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("double quotes") << QStringLiteral("\"C:\\Program Files\\传输\"");
    QTest::newRow("single quotes") << QStringLiteral("'a'");
    QTest::newRow("backslashes") << QStringLiteral("\\\\server\\share\\n\\t\\");
    QTest::newRow("equal signs") << QStringLiteral("a=b==c=");
    QTest::newRow("comment marks") << QStringLiteral(";x #y");
    QTest::newRow("brackets") << QStringLiteral("[2]");
}

// Nothing is escaped or unquoted on the way in or out: the file holds the
// value as it was given, and reads back the same.
void PlatformTest::iniValueStaysRaw()
{
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("共享路径.ini"));
    IniFile ini(path);
    QVERIFY(ini.write(QStringLiteral("2"), QStringLiteral("2"), value));
    QVERIFY(ini.write(QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("after")));

    QVERIFY(fileBytes(path).contains(("\n2=" + value + "\n").toUtf8()));
    QCOMPARE(ini.read(QStringLiteral("2"), QStringLiteral("2")), value);
    QCOMPARE(ini.read(QStringLiteral("3"), QStringLiteral("3")), QStringLiteral("after"));
}

// A file written on Windows: byte-order mark, CR LF lines, other entries
// and comments that must survive a write.
void PlatformTest::iniReadsWindowsWrittenFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("记忆IP.ini"));
    writeBytes(path, QByteArray("\xEF\xBB\xBF; kept\r\n[1]\r\n1=10.0.0.7\r\n[2]\r\n2=D:\\") + QStringLiteral("共享").toUtf8()
                         + "\r\n[other]\r\nk=v\r\n");
    IniFile ini(path);
    QCOMPARE(ini.read(QStringLiteral("1"), QStringLiteral("1")), QStringLiteral("10.0.0.7"));
    QCOMPARE(ini.read(QStringLiteral("2"), QStringLiteral("2")), QStringLiteral("D:\\共享"));

    QVERIFY(ini.write(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("10.0.0.8")));
    QCOMPARE(ini.read(QStringLiteral("1"), QStringLiteral("1")), QStringLiteral("10.0.0.8"));
    QCOMPARE(ini.read(QStringLiteral("2"), QStringLiteral("2")), QStringLiteral("D:\\共享"));
    QCOMPARE(ini.read(QStringLiteral("other"), QStringLiteral("k")), QStringLiteral("v"));
    QVERIFY(fileBytes(path).contains("; kept"));
}

// A folder name may hold a line break; written raw it would end the entry
// early and add lines of its own, so the write is refused and the file
// keeps the previous value.
void PlatformTest::iniRefusesLineBreaks()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("共享路径.ini"));
    IniFile ini(path);
    QVERIFY(ini.write(QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("/home/u/old")));
    const QByteArray before = fileBytes(path);

    for (const QString &value : { QStringLiteral("/home/u/a\n[1]\n1=evil"), QStringLiteral("/home/u/b\r") }) {
        QVERIFY(!ini.write(QStringLiteral("2"), QStringLiteral("2"), value));
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(ini.read(QStringLiteral("2"), QStringLiteral("2")), QStringLiteral("/home/u/old"));
        QCOMPARE(ini.read(QStringLiteral("1"), QStringLiteral("1")), QString());
    }
}

void PlatformTest::documentsFolder()
{
    // Removes the folder only when it is empty, so a real one is never harmed.
    const QString first = Folders::documentsFolder();
    QDir().rmdir(first);
    const QString folder = Folders::documentsFolder();
    QVERIFY(folder.endsWith(QLatin1Char('/')));
    QVERIFY(QDir(folder).exists());
    QCOMPARE(folder, first);

    const QString desktop = Folders::defaultSaveFolder();
    QVERIFY(desktop.endsWith(QLatin1Char('/')));
    QVERIFY(QDir(desktop).exists());
}

void PlatformTest::chooseFolderTrimsSeparator_data()
{
    // What is typed into the dialog's name field ("~" is a folder made for
    // the row); empty: the dialog is cancelled.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    QTest::newRow("plain") << QStringLiteral("~/接收") << QStringLiteral("~/接收");
    QTest::newRow("trailing separator") << QStringLiteral("~/接收/") << QStringLiteral("~/接收");
    QTest::newRow("root stays") << QStringLiteral("/") << QStringLiteral("/");
    QTest::newRow("cancelled") << QString() << QString();
}

// The real folder dialog, answered by typing a folder and accepting it.
void PlatformTest::chooseFolderTrimsSeparator()
{
    QFETCH(QString, typed);
    QFETCH(QString, result);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("接收")));
    typed.replace(QLatin1Char('~'), root.path());
    result.replace(QLatin1Char('~'), root.path());

    QObject context; // drops the answer if the dialog never comes
    QString askedTitle;
    answerNextDialog<QFileDialog>(&context, [&](QFileDialog *dialog) {
        askedTitle = dialog->windowTitle();
        if (typed.isEmpty()) {
            dialog->reject();
            return;
        }
        auto *const name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(typed);
        static_cast<QDialog *>(dialog)->accept(); // the dialog's own check of the folder runs

    });
    QCOMPARE(Platform::chooseFolder(nullptr, QStringLiteral("请选择保存目录")), result);
    QCOMPARE(askedTitle, QStringLiteral("请选择保存目录"));
}

// The real message box, answered with its OK button.
void PlatformTest::messageBoxTitle()
{
    QObject context;
    QStringList titles;
    const std::function<void(QMessageBox *)> pressOk = [&](QMessageBox *box) {
        titles << box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    };
    answerNextDialog<QMessageBox>(&context, pressOk);
    Platform::messageBox(QStringLiteral("请先连接"));
    answerNextDialog<QMessageBox>(&context, pressOk);
    Platform::messageBox(QStringLiteral("x"), QStringLiteral("提示"));
    QCOMPARE(titles, (QStringList { QStringLiteral("信息："), QStringLiteral("提示") }));
}

// Debian maps the host name to 127.0.1.1; the address shown for others to
// type must be one they can reach whenever the computer has one.
void PlatformTest::localAddressIsReachable()
{
    const QString text = Platform::localIPv4Address();
    bool haveReachable = false;
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        haveReachable = haveReachable || (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback());
    if (text.isEmpty()) {
        QVERIFY(!haveReachable);
        return;
    }
    QHostAddress address;
    QVERIFY(address.setAddress(text));
    QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
    QCOMPARE(address.toString(), text); // dotted decimal
    if (haveReachable)
        QVERIFY2(!address.isLoopback(), qPrintable(text));
}

QTEST_MAIN(PlatformTest)
#include "tst_ui_platform.moc"
