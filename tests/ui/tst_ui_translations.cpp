// Which language the programs show, and that the texts then come out in it.
// The language is read from the environment once per process, so each
// environment is tried in a child run of this program ("--probe"), which
// installs the translations and prints what some texts became.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <cstdio>

#include "ReceivedName.h"
#include "SystemErrorText.h"
#include "Translations.h"

using namespace zelvo::ui;
using zelvo::ReceivedName;
using zelvo::SystemErrorText;

namespace {

// The parent passes this as the child's only argument. main compares argv[1] with it before any
// test machinery runs, so the child prints one JSON object and runs no test slots.
const char ProbeArgument[] = "--probe";
// Each of these variables is removed from the child's environment before a row's own variables go
// in. A setting inherited from the shell that runs the tests therefore cannot decide the language.
const QStringList LanguageVariables { QStringLiteral("LANGUAGE"), QStringLiteral("LC_ALL"),
                                      QStringLiteral("LC_MESSAGES"), QStringLiteral("LANG") };

// Runs in the child. It builds the application, installs the translations and samples texts from
// several contexts. It then writes them to stdout as one compact JSON object and returns 0, which
// the parent's exit-code check requires.
int probe(int argc, char **argv)
{
    // install takes the application, so the application has to exist first.
    QCoreApplication app(argc, argv);
    const bool installed = Translations::install(app);
    // The plural text is translated with n = 3, so %n is filled with 3 in either language.
    QJsonObject out {
        { QStringLiteral("english"), Translations::wantsEnglish() },
        { QStringLiteral("installed"), installed },
        { QStringLiteral("connect"), QCoreApplication::translate("zelvo::ClientWindow", "连接") },
        { QStringLiteral("sending"), QCoreApplication::translate("zelvo::ui::TransferSessionView", "正在发送文件：\r\n") },
        { QStringLiteral("files"),
          QCoreApplication::translate("zelvo::ui::DesktopNotifier", "%n 个文件",
                                      "notification body: how many files arrived", 3) },
        { QStringLiteral("ok"), QCoreApplication::translate("QPlatformTheme", "OK") },
    };
    // Texts the transfer engine makes, not the windows.
    QString refusal;
    // A name with a ".." component is expected to come back as an empty component list, and then
    // the refusal text is reported. If the name were accepted, the word "accepted" is reported
    // instead, which matches neither text the parent expects.
    const bool accepted = !ReceivedName::components(QStringLiteral("photos/../a.jpg"), &refusal).isEmpty();
    out.insert(QStringLiteral("refusal"), accepted ? QStringLiteral("accepted") : refusal);
    // The ENOSPC code from cerrno is the one the parent expects to read as disk full.
    out.insert(QStringLiteral("diskFull"), SystemErrorText::describe(ENOSPC));
    const QByteArray json = QJsonDocument(out).toJson(QJsonDocument::Compact);
    // Only the JSON bytes go to stdout, with nothing around them, so the parent can parse its
    // whole standard output as one document.
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    return 0;
}

} // namespace

// rule checks the decision alone on given inputs. environment checks the whole path through a
// child process, because the real environment is read once per process.
class TranslationsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rule_data();
    void rule();
    void environment_data();
    void environment();
};

// The windows and the console share the rule but for the C/POSIX locale
// (and no language at all), where the console speaks English.
void TranslationsTest::rule_data()
{
    // uiLanguages stands for the system's UI language list and languageEnv for the raw LANGUAGE
    // value. english is the expected result without a front and for the Window front, and
    // consoleEnglish the Console front's result.
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<QByteArray>("languageEnv");
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("consoleEnglish");

    const QStringList english { QStringLiteral("en-US"), QStringLiteral("en-Latn-US"), QStringLiteral("en") };
    const QStringList german { QStringLiteral("de-DE"), QStringLiteral("de") };
    const QStringList chinese { QStringLiteral("zh-CN"), QStringLiteral("zh-Hans-CN"), QStringLiteral("zh") };
    QTest::newRow("English first") << english << QByteArray() << true << true;
    // In this row German comes first, so the answer is no even though English is in the list.
    QTest::newRow("English second") << (german + english) << QByteArray() << false << false;
    QTest::newRow("Chinese") << chinese << QByteArray() << false << false;
    // These rows and the empty list are where the fronts differ: the windows do not pick English
    // and the console does.
    QTest::newRow("C locale") << QStringList { QStringLiteral("C") } << QByteArray() << false << true;
    QTest::newRow("C.UTF-8 locale") << QStringList { QStringLiteral("C.UTF-8") } << QByteArray() << false << true;
    QTest::newRow("POSIX locale") << QStringList { QStringLiteral("POSIX") } << QByteArray() << false << true;
    QTest::newRow("nothing known") << QStringList() << QByteArray() << false << true;
    // LANGUAGE is split at colons, and its first non-empty entry overrides the list. "en_GB:de"
    // gives English over German, "zh_CN:en" gives Chinese over English, and "::en" skips two empty
    // entries to reach en. An empty value leaves the list to decide.
    QTest::newRow("LANGUAGE first entry decides") << german << QByteArray("en_GB:de") << true << true;
    QTest::newRow("LANGUAGE against English") << english << QByteArray("zh_CN:en") << false << false;
    QTest::newRow("LANGUAGE Chinese over C") << QStringList { QStringLiteral("C") } << QByteArray("zh_CN") << false
                                             << false;
    QTest::newRow("LANGUAGE empty entries skipped") << german << QByteArray("::en") << true << true;
    QTest::newRow("LANGUAGE empty") << english << QByteArray("") << true << true;
    // Case is ignored: "EN_us" counts as English.
    QTest::newRow("upper case") << QStringList { QStringLiteral("EN_us") } << QByteArray() << true << true;
    // A shared prefix is no match. "eo" and "enm" are not English, and "ca-ES" is not the C
    // locale, so the console says no too.
    QTest::newRow("a language that starts like it") << QStringList { QStringLiteral("eo") } << QByteArray("enm")
                                                    << false << false;
    QTest::newRow("a language that starts like C") << QStringList { QStringLiteral("ca-ES") } << QByteArray()
                                                   << false << false;
}

void TranslationsTest::rule()
{
    QFETCH(QStringList, uiLanguages);
    QFETCH(QByteArray, languageEnv);
    QFETCH(bool, english);
    QFETCH(bool, consoleEnglish);
    // The call without a front must agree with the Window front.
    QCOMPARE(Translations::wantsEnglish(uiLanguages, languageEnv), english);
    QCOMPARE(Translations::wantsEnglish(uiLanguages, languageEnv, Translations::Front::Window), english);
    QCOMPARE(Translations::wantsEnglish(uiLanguages, languageEnv, Translations::Front::Console), consoleEnglish);
}

void TranslationsTest::environment_data()
{
    // Each entry is split at its first '='.
    QTest::addColumn<QStringList>("variables"); // NAME=value
    QTest::addColumn<bool>("english");

    // The real program takes the windows' path, so C, POSIX and nothing set expect false, as the
    // Window column of rule_data does.
    QTest::newRow("C") << QStringList { QStringLiteral("LANG=C") } << false;
    QTest::newRow("C.UTF-8") << QStringList { QStringLiteral("LANG=C.UTF-8") } << false;
    QTest::newRow("POSIX") << QStringList { QStringLiteral("LC_ALL=POSIX") } << false;
    QTest::newRow("nothing set") << QStringList() << false;
    QTest::newRow("en_US.UTF-8") << QStringList { QStringLiteral("LANG=en_US.UTF-8") } << true;
    QTest::newRow("de_DE.UTF-8") << QStringList { QStringLiteral("LANG=de_DE.UTF-8") } << false;
    QTest::newRow("zh_CN.UTF-8") << QStringList { QStringLiteral("LANG=zh_CN.UTF-8") } << false;
    // LANGUAGE outranks LANG, even LANG=C. LC_ALL and LC_MESSAGES outrank LANG, whichever language
    // either names.
    QTest::newRow("LANGUAGE=en over German")
        << QStringList { QStringLiteral("LANGUAGE=en"), QStringLiteral("LANG=de_DE.UTF-8") } << true;
    QTest::newRow("LANGUAGE=en over C")
        << QStringList { QStringLiteral("LANGUAGE=en"), QStringLiteral("LANG=C") } << true;
    QTest::newRow("LANGUAGE=zh_CN:en over English")
        << QStringList { QStringLiteral("LANGUAGE=zh_CN:en"), QStringLiteral("LANG=en_US.UTF-8") } << false;
    QTest::newRow("LC_ALL=C over English")
        << QStringList { QStringLiteral("LC_ALL=C"), QStringLiteral("LANG=en_US.UTF-8") } << false;
    QTest::newRow("LC_ALL English over Chinese")
        << QStringList { QStringLiteral("LC_ALL=en_GB.UTF-8"), QStringLiteral("LANG=zh_CN.UTF-8") } << true;
    QTest::newRow("LC_MESSAGES English over Chinese")
        << QStringList { QStringLiteral("LC_MESSAGES=en_GB.UTF-8"), QStringLiteral("LANG=zh_CN.UTF-8") } << true;
}

void TranslationsTest::environment()
{
    QFETCH(QStringList, variables);
    QFETCH(bool, english);

    // Starts from this process's own environment, so only the language variables differ.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : LanguageVariables)
        env.remove(name);
    for (const QString &variable : std::as_const(variables)) {
        const qsizetype eq = variable.indexOf(QLatin1Char('='));
        env.insert(variable.left(eq), variable.mid(eq + 1));
    }
    QProcess child;
    child.setProcessEnvironment(env);
    // The child's stderr goes to this test's stderr, so stdout holds only the JSON.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same binary with the probe argument, so main in the child goes straight to
    // probe.
    child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(ProbeArgument) });
    // The child has 60000 ms to start, print and exit, or the row fails.
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // If the output is not a JSON object, object() is empty and the values below read as false or
    // empty, so the comparisons fail rather than crash.
    const QJsonObject out = QJsonDocument::fromJson(child.readAllStandardOutput()).object();

    // Every text after this is compared with the language the row expects, not the one the child
    // reported.
    QCOMPARE(out.value(QStringLiteral("english")).toBool(), english);
    // Our English file and Qt's Chinese file are both there to load.
    QVERIFY(out.value(QStringLiteral("installed")).toBool());
    // The Chinese expected value is the probe's own source text.
    QCOMPARE(out.value(QStringLiteral("connect")).toString(),
             english ? QStringLiteral("Connect") : QStringLiteral("连接"));
    QCOMPARE(out.value(QStringLiteral("sending")).toString(),
             english ? QStringLiteral("Sending:\r\n") : QStringLiteral("正在发送文件：\r\n"));
    // For n = 3 the English form must read "3 files".
    QCOMPARE(out.value(QStringLiteral("files")).toString(),
             english ? QStringLiteral("3 files") : QStringLiteral("3 个文件"));
    // The transfer engine's texts follow the windows' language.
    QCOMPARE(out.value(QStringLiteral("refusal")).toString(),
             english ? QStringLiteral("Received file name contains \".\" or \"..\": photos/../a.jpg")
                     : QStringLiteral("收到的文件名含有“.”或“..”：photos/../a.jpg"));
    // The engine's error text follows the same language as the windows.
    QCOMPARE(out.value(QStringLiteral("diskFull")).toString(),
             english ? QStringLiteral("disk full") : QStringLiteral("磁盘空间不足"));
    // Qt's own texts: in Chinese unless the programs speak English.
    QCOMPARE(out.value(QStringLiteral("ok")).toString(), english ? QStringLiteral("OK") : QStringLiteral("确定"));
}

// One binary serves both roles. With the probe argument it runs probe and never builds the test
// object.
int main(int argc, char **argv)
{
    // argv[1] is checked before any QCoreApplication exists, because probe builds its own.
    if (argc > 1 && qstrcmp(argv[1], ProbeArgument) == 0)
        return probe(argc, argv);
    QCoreApplication app(argc, argv);
    TranslationsTest test;
    // Records this source file's directory for QTest's test-data lookups.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_translations.moc"
