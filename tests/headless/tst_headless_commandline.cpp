// Both programs' command lines with no display anywhere in the
// environment: --help and --version answer, and every usage error is
// reported on standard error with status 1, whether or not --headless is
// given (the window would need a display the test does not have).

#include <QTest>

#include "HeadlessSupport.h"

using namespace headless;

// Each row runs one program once through ProgramRun and checks its exit status and both output
// streams. Rows of helpAndVersion must end with 0 and print the expected texts on standard output.
// Rows of usageErrors must end with 1, print nothing on standard output, and name the offending
// text and "--help" on standard error.
class CommandLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A row gives the program, the single option passed, and the texts the answer must hold. Both
    // help rows join the shared list with options only that program offers.
    void helpAndVersion_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QStringList>("mustList");

        // Entries holding a line break are matched against the raw output. So "\n  1 " requires a
        // line that begins with two spaces and the status 1. Entries without one are matched
        // against the output with its whitespace collapsed, so wrapped descriptions still match.
        const QStringList shared = {QStringLiteral("--help"),     QStringLiteral("--version"),
                                    QStringLiteral("--fast"),     QStringLiteral("--headless"),
                                    QStringLiteral("--port"),     QStringLiteral("--listen"),
                                    QStringLiteral("--save-dir"), QStringLiteral("PATH"),
                                    QStringLiteral("--no-lane"),
                                    // Every exit status, under a heading the man page takes as
                                    // its EXIT STATUS section.
                                    QStringLiteral("\nExit status:\n  0 "), QStringLiteral("\n  1 "),
                                    QStringLiteral("\n  2 "), QStringLiteral("\n  3 "),
                                    QStringLiteral("\n  130, 143 ")};
        // ZELVO_VERSION must reach the test as a string literal. Each --version row expects the
        // program's name, a space, then that text.
        const QString version = QStringLiteral(ZELVO_VERSION);
        QTest::newRow("client --help") << clientProgram() << QStringLiteral("--help")
                                       << (shared + QStringList{QStringLiteral("--connect"), QStringLiteral("--list"),
                                                           QStringLiteral("--forget-peer")});
        // The short option must give the same help as --help, so it checks the same list.
        QTest::newRow("client -h") << clientProgram() << QStringLiteral("-h")
                                   << (shared + QStringList{QStringLiteral("--connect"), QStringLiteral("--list"),
                                                           QStringLiteral("--forget-peer")});
        // Where the headless server sends: the newest client, not the first.
        QTest::newRow("server --help")
            << serverProgram() << QStringLiteral("--help")
            << (shared + QStringList{QStringLiteral("--allow"), QStringLiteral("to the newest client still connected"),
                                     QStringLiteral("--no-announce"), QStringLiteral("--in-tray"),
                                     QStringLiteral("--lane-only")});
        // A version row checks for no "Usage:" or "Options:" heading, since helpAndVersion only
        // looks for those on help rows.
        QTest::newRow("client --version") << clientProgram() << QStringLiteral("--version")
                                          << QStringList{QStringLiteral("transfer-client ") + version};
        QTest::newRow("server --version") << serverProgram() << QStringLiteral("--version")
                                          << QStringList{QStringLiteral("transfer-server ") + version};
    }
    void helpAndVersion()
    {
        QFETCH(QString, program);
        QFETCH(QString, option);
        QFETCH(QStringList, mustList);

        // Status, output and errors are all read from this single run.
        ProgramRun run(program, {option});
        QCOMPARE(run.exitStatus(), 0);
        const QString output = run.output();
        // Descriptions are wrapped over several lines.
        const QString words = output.simplified();
        // Texts that name their line breaks are looked for as printed.
        for (const QString &text : mustList)
            QVERIFY2((text.contains(QLatin1Char('\n')) ? output : words).contains(text),
                     qPrintable(text + QStringLiteral(" missing from:\n") + output));
        // The man page is made from --help: its tool needs the English headings.
        if (option != QLatin1String("--version"))
            QVERIFY2(output.startsWith(QLatin1String("Usage: ")) && output.contains(QLatin1String("\nOptions:\n")),
                     qPrintable(output));
        // Checked for every row, so neither the help nor the version text may offer a --help-all
        // option.
        QVERIFY(!output.contains(QLatin1String("--help-all")));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("mentions");

        // arguments: separated by spaces.
        const auto row = [](const char *name, const QString &program, const QString &arguments,
                            const QString &mentions) {
            // Arguments are split on spaces with empty pieces dropped, so no argument can contain
            // a space. For example, "--connect= --headless" becomes the two arguments "--connect="
            // and "--headless", and the first carries an empty value.
            QTest::newRow(name) << program << arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts) << mentions;
        };
        const QString client = clientProgram();
        const QString server = serverProgram();
        // A path expected not to exist; the save-dir row requires the error to quote it in full.
        const QString missing = QStringLiteral("/nonexistent-folder-for-zelvo-tests");
        row("client --headless without --connect", client, QStringLiteral("--headless"), QStringLiteral("--connect"));
        // The mention is only the bare option name, so any wording that names the option passes.
        row("client --connect without a value", client, QStringLiteral("--headless --connect"),
            QStringLiteral("connect"));
        row("client --connect empty", client, QStringLiteral("--connect= --headless"), QStringLiteral("--connect"));
        row("client --port not a number", client, QStringLiteral("--port abc"), QStringLiteral("abc"));
        row("client --port 0", client, QStringLiteral("--port 0"), QStringLiteral("--port"));
        // 65536 is one past the largest 16-bit port number, and the message must quote it back.
        row("server --port too large", server, QStringLiteral("--port=65536"), QStringLiteral("65536"));
        // Joined with "=", so "-1" is read as the value and not as an option of its own.
        row("server --port negative", server, QStringLiteral("--port=-1"), QStringLiteral("-1"));
        row("client --listen not an address", client, QStringLiteral("--listen 300.1.2.3"),
            QStringLiteral("300.1.2.3"));
        row("server --listen a host name", server, QStringLiteral("--headless --listen localhost"),
            QStringLiteral("localhost"));
        row("server --allow shorthand", server, QStringLiteral("--allow 10.1"), QStringLiteral("--allow"));
        // The first --allow is valid, and /33 exceeds the 32 bits of an IPv4 address. The test
        // requires the second value to be checked too, not just the first.
        row("server --allow second one bad", server, QStringLiteral("--allow=10.0.0.0/8 --allow=192.168.1.0/33"),
            QStringLiteral("--allow"));
        row("client --save-dir missing", client, QStringLiteral("--save-dir ") + missing, missing);
        // The server's own executable stands in for an existing path that is a file and not a
        // folder.
        row("server --save-dir a file", server, QStringLiteral("--headless --save-dir ") + server,
            QStringLiteral("--save-dir"));
        row("server --lane-only with --no-lane", server, QStringLiteral("--headless --lane-only --no-lane"),
            QStringLiteral("--lane-only"));
        row("client --forget-peer empty", client, QStringLiteral("--forget-peer="), QStringLiteral("--forget-peer"));
        // An option of the other program must be rejected like any unknown one.
        row("the server's --lane-only on the client", client, QStringLiteral("--lane-only"),
            QStringLiteral("lane-only"));
        row("unknown option", client, QStringLiteral("--bogus"), QStringLiteral("bogus"));
        row("the client's option on the server", server, QStringLiteral("--connect 127.0.0.1"),
            QStringLiteral("connect"));
        row("the server's option on the client", client, QStringLiteral("--allow 10.0.0.0/8"),
            QStringLiteral("allow"));
    }
    void usageErrors()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, mentions);

        ProgramRun run(program, arguments);
        // Every usage error ends with status 1, whatever else is on the command line.
        QCOMPARE(run.exitStatus(), 1);
        const QString errors = run.errors();
        QVERIFY2(errors.contains(mentions), qPrintable(errors));
        // Each error must point the user to --help.
        QVERIFY2(errors.contains(QLatin1String("--help")), qPrintable(errors));
        // Usage errors must leave standard output empty.
        QCOMPARE(run.output(), QString());
    }
};

// QTEST_GUILESS_MAIN runs the test under QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_headless_commandline.moc"
