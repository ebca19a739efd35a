// The client's list of server addresses: kept in its INI file beside the
// last address, and offered while typing.
#include <QAbstractItemModel>
#include <QCompleter>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "AddressHistory.h"
#include "IniFile.h"
#include "ServerChoices.h"

using namespace zelvo::ui;
using zelvo::settings::IniFile;

namespace {

// Writes the exact bytes so the test decides the file's layout itself; a failed QVERIFY here ends
// only this helper, and the calling test keeps running.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// "10.0.0.<first>" to "10.0.0.<last>", counting down when last < first.
QStringList numbered(int first, int last)
{
    // The loop stops at last + step so that last is included: numbered(11, 2) steps by -1 from 11
    // down to 2, nine addresses, and numbered(1, 10) gives ten.
    const int step = first <= last ? 1 : -1;
    QStringList list;
    for (int i = first; i != last + step; i += step)
        list.append(QStringLiteral("10.0.0.%1").arg(i));
    return list;
}

} // namespace

// Each test makes its own QTemporaryDir, so no settings file carries over from one row or test to
// the next.
class HistoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void remember_data();
    void remember();
    void keepsTheFilesOtherEntries();
    void completerOffersHistory();
};

void HistoryTest::remember_data()
{
    QTest::addColumn<QStringList>("before"); // remembered in this order
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("after"); // newest first

    const QString a = QStringLiteral("192.168.1.20");
    const QString b = QStringLiteral("192.168.1.21");
    const QString c = QStringLiteral("服务器.local");
    // Together these rows fix the rule the test expects: the list is newest first, and a known
    // address moves to the front instead of being listed twice.
    QTest::newRow("first") << QStringList() << a << QStringList { a };
    QTest::newRow("new goes in front") << QStringList { a, b } << c << QStringList { c, b, a };
    QTest::newRow("known one moves to the front") << QStringList { a, b, c } << a << QStringList { a, c, b };
    QTest::newRow("newest again") << QStringList { a, b } << b << QStringList { b, a };
    // A case-only repeat counts as the same address, and the spelling given last is the one kept.
    QTest::newRow("same name in other case") << QStringList { QStringLiteral("Nas.Local"), a }
                                             << QStringLiteral("nas.local")
                                             << QStringList { QStringLiteral("nas.local"), a };
    QTest::newRow("surrounding blanks trimmed") << QStringList { a } << QStringLiteral("  10.1.1.1 \t")
                                                << QStringList { QStringLiteral("10.1.1.1"), a };
    QTest::newRow("empty ignored") << QStringList { a } << QString() << QStringList { a };
    QTest::newRow("blank ignored") << QStringList { a } << QStringLiteral("   ") << QStringList { a };
    // The rejected text has a second line that reads like an INI section header.
    QTest::newRow("line break ignored") << QStringList { a } << QStringLiteral("10.0.0.1\n[1]") << QStringList { a };
    QTest::newRow("eleventh drops the oldest") << numbered(1, 10) << QStringLiteral("10.0.0.11") << numbered(11, 2);
    QTest::newRow("full list, known one") << numbered(1, 10) << QStringLiteral("10.0.0.1")
                                          << (QStringList { QStringLiteral("10.0.0.1") } + numbered(10, 2));
}

void HistoryTest::remember()
{
    QFETCH(QStringList, before);
    QFETCH(QString, address);
    QFETCH(QStringList, after);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("记忆IP.ini"));

    {
        // This object lives only inside the braces, so the second AddressHistory below reads the
        // file after the first is gone.
        AddressHistory history(path);
        // The earlier addresses are replayed oldest first, so the last one in before ends up
        // newest.
        for (const QString &earlier : std::as_const(before))
            history.remember(earlier);
        history.remember(address);
        QCOMPARE(history.addresses(), after);
    }
    // The next start of the program reads the same list back.
    QCOMPARE(AddressHistory(path).addresses(), after);
}

void HistoryTest::keepsTheFilesOtherEntries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("记忆IP.ini"));
    // The last address and save folder as the client keeps them, and a list
    // edited by hand: a blank, a repeat, a gap and a key past the tenth.
    writeBytes(path,
               QStringLiteral("[1]\n1=192.168.1.20\n"
                              "[history]\n1=a.local\n2=\n3=A.LOCAL\n5=b.local\n11=c.local\n"
                              "[2]\n2=/home/用户/桌面/传输 文件/\n")
                   .toUtf8());

    AddressHistory history(path);
    QCOMPARE(history.addresses(), (QStringList { QStringLiteral("a.local"), QStringLiteral("b.local") }));
    // After this call slots 1 to 3 hold d.local, a.local and b.local.
    history.remember(QStringLiteral("d.local"));
    QCOMPARE(AddressHistory(path).addresses(),
             (QStringList { QStringLiteral("d.local"), QStringLiteral("a.local"), QStringLiteral("b.local") }));

    // The list is rewritten in slots 1 to 3; the old fifth slot is emptied.
    const IniFile ini(path);
    QCOMPARE(ini.read(QStringLiteral("history"), QStringLiteral("3")), QStringLiteral("b.local"));
    QCOMPARE(ini.read(QStringLiteral("history"), QStringLiteral("5")), QString());
    // The sections [1] and [2] come through unchanged, including a path with spaces and Chinese in
    // it.
    QCOMPARE(ini.read(QStringLiteral("1"), QStringLiteral("1")), QStringLiteral("192.168.1.20"));
    QCOMPARE(ini.read(QStringLiteral("2"), QStringLiteral("2")), QStringLiteral("/home/用户/桌面/传输 文件/"));
    QCOMPARE(ini.read(QStringLiteral("history"), QStringLiteral("1")), QStringLiteral("d.local"));
}

void HistoryTest::completerOffersHistory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AddressHistory history(dir.filePath(QStringLiteral("记忆IP.ini")));
    history.remember(QStringLiteral("192.168.1.20"));

    QLineEdit box;
    ServerChoices choices(history, nullptr);
    // attach installs the completer on the box and returns it, which the next line checks.
    QCompleter *completer = choices.attach(&box);
    QCOMPARE(box.completer(), completer);
    QCOMPARE(completer->completionMode(), QCompleter::PopupCompletion);

    // Addresses remembered after the completer was made are offered too,
    // and the case of what is typed does not matter.
    history.remember(QStringLiteral("Server.Local"));
    history.remember(QStringLiteral("192.168.1.30"));
    // Three rows, not one: the completer's model follows the history as it changes.
    QCOMPARE(completer->model()->rowCount(), 3);
    completer->setCompletionPrefix(QStringLiteral("sERV"));
    // Only Server.Local matches "sERV", since matching ignores case.
    QCOMPARE(completer->completionCount(), 1);
    QCOMPARE(completer->currentCompletion(), QStringLiteral("Server.Local"));
    completer->setCompletionPrefix(QStringLiteral("192.168.1."));
    // Two of the three addresses share this prefix; the first completion is the newest because the
    // model keeps the history's order.
    QCOMPARE(completer->completionCount(), 2);
    QCOMPARE(completer->currentCompletion(), QStringLiteral("192.168.1.30")); // newest first
}

// QTEST_MAIN supplies main and the application object that the QLineEdit in completerOffersHistory
// needs.
QTEST_MAIN(HistoryTest)
#include "tst_ui_history.moc"
