// Each program's settings file and the rule for the save folder, which the
// windows and the runs without a window share.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "Folders.h"
#include "ProgramSettings.h"

using zelvo::settings::ProgramSettings;
namespace Folders = zelvo::settings::Folders;

// Every saveFolder row runs for both the client and the server in one temporary folder. That only
// works because the two programs keep separate settings files, as files() checks.
class TestProgramSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void saveFolder_data()
    {
        QTest::addColumn<QString>("saved");     // [2] 2= in the file; null: no file
        QTest::addColumn<QString>("runFolder"); // given for this run
        QTest::addColumn<QString>("expected");  // empty: the desktop folder

        // With no settings file and no folder given for the run, saveFolder() falls back to
        // Folders::defaultSaveFolder().
        QTest::newRow("nothing") << QString() << QString() << QString();
        // A stored folder comes back exactly as written, with its trailing slash and its non-ASCII
        // characters.
        QTest::newRow("saved") << QStringLiteral("/srv/收件/") << QString() << QStringLiteral("/srv/收件/");
        QTest::newRow("saved without slash") << QStringLiteral("/srv/in") << QString() << QStringLiteral("/srv/in");
        // An empty stored value is kept as empty by savedFolder(). It still counts as no folder,
        // so saveFolder() falls back to the default.
        QTest::newRow("saved empty") << QStringLiteral("") << QString() << QString();
        // The folder given for the run takes precedence over the one stored in the file.
        QTest::newRow("run folder first") << QStringLiteral("/srv/in/") << QStringLiteral("/tmp/run")
                                          << QStringLiteral("/tmp/run");
        QTest::newRow("run folder, no file") << QString() << QStringLiteral("/tmp/run/") << QStringLiteral("/tmp/run/");
    }

    void saveFolder()
    {
        QFETCH(QString, saved);
        QFETCH(QString, runFolder);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // Both programs must follow the same rule for the save folder.
        for (const auto program : {ProgramSettings::Program::Client, ProgramSettings::Program::Server}) {
            ProgramSettings settings(program, dir.path());
            // Removing the file guarantees that rows with a null saved value start with no
            // settings file.
            QFile::remove(settings.path());
            if (!saved.isNull())
                QVERIFY(settings.setSavedFolder(saved));
            // With nothing saved, savedFolder() must return a null string rather than an empty
            // one.
            QCOMPARE(settings.savedFolder(), saved.isNull() ? QString() : saved);
            // The default is computed at run time because it depends on the environment, for
            // example HOME.
            QCOMPARE(settings.saveFolder(runFolder), expected.isEmpty() ? Folders::defaultSaveFolder() : expected);
        }
    }

    // Received files never go into the home folder itself by default: with
    // no desktop folder, or one that the user's folder list names as the
    // home folder, the download folder takes its place (made when missing).
    void defaultSaveFolderIsNeverHome_data()
    {
        QTest::addColumn<bool>("desktopThere");
        QTest::addColumn<QByteArray>("userDirs"); // user-dirs.dirs; empty: none
        QTest::addColumn<QString>("expected");    // below the home folder
        QTest::newRow("a desktop folder") << true << QByteArray() << "Desktop/";
        QTest::newRow("no desktop folder") << false << QByteArray() << "Downloads/";
        QTest::newRow("desktop named as home") << true << QByteArray("XDG_DESKTOP_DIR=\"$HOME/\"\n") << "Downloads/";
        QTest::newRow("desktop and download named as home")
            << true << QByteArray("XDG_DESKTOP_DIR=\"$HOME\"\nXDG_DOWNLOAD_DIR=\"$HOME/\"\n") << "Downloads/";
        QTest::newRow("a download folder of its own")
            << false << QByteArray("XDG_DESKTOP_DIR=\"$HOME/\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n") << "下载/";
    }
    void defaultSaveFolderIsNeverHome()
    {
        QFETCH(bool, desktopThere);
        QFETCH(QByteArray, userDirs);
        QFETCH(QString, expected);
        QTemporaryDir home;
        // Both variables are redirected into the temporary folder so that the test never reads or
        // creates folders in the real home.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
        // The guard restores the environment even when a QVERIFY or QCOMPARE returns from the test
        // early.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        if (desktopThere)
            QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Desktop")));
        if (!userDirs.isEmpty()) {
            QVERIFY(QDir(home.path()).mkdir(QStringLiteral(".config")));
            // This is the user's folder list, read from the XDG_CONFIG_HOME set above.
            QFile file(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is flushed when QFile is destroyed at the end of this block, which happens
            // before defaultSaveFolder() reads it.
            file.write(userDirs);
        }
        const QString folder = Folders::defaultSaveFolder();
        // For example, a home of /tmp/h with expected "Downloads/" gives /tmp/h/Downloads/,
        // trailing slash included.
        QCOMPARE(folder, home.path() + QLatin1Char('/') + expected);
        // The folder must exist afterwards, even in rows where the test never created it.
        QVERIFY(QFileInfo(folder).isDir());
        // A server with no settings file in the home folder uses the same default.
        QCOMPARE(ProgramSettings(ProgramSettings::Program::Server, home.path()).saveFolder(), folder);
    }

    // The file names, and the client's address beside the save folder in
    // its own section.
    void files()
    {
        QTemporaryDir dir;
        ProgramSettings client(ProgramSettings::Program::Client, dir.path());
        ProgramSettings server(ProgramSettings::Program::Server, dir.path());
        QCOMPARE(client.path(), dir.filePath(QStringLiteral("记忆IP.ini")));
        QCOMPARE(server.path(), dir.filePath(QStringLiteral("共享路径.ini")));
        // An empty folder places the file straight after documentsFolder(), so that path must
        // already end in a separator.
        QCOMPARE(ProgramSettings(ProgramSettings::Program::Client, QString()).path(),
                 Folders::documentsFolder() + QStringLiteral("记忆IP.ini"));

        QVERIFY(client.setAddress(QStringLiteral("192.168.1.20")));
        QVERIFY(client.setSavedFolder(QStringLiteral("/srv/in/")));
        QFile file(client.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The address goes in section [1] under key 1, and the folder goes in section [2] under
        // key 2, byte for byte.
        QCOMPARE(file.readAll(), QByteArray("[1]\n1=192.168.1.20\n\n\n[2]\n2=/srv/in/\n"));
        QCOMPARE(client.address(), QStringLiteral("192.168.1.20"));
        // Saving the client's values never creates the server's file.
        QVERIFY(!QFile::exists(server.path()));
    }
};

// QTEST_GUILESS_MAIN runs without a GUI application, since nothing here shows a window.
QTEST_GUILESS_MAIN(TestProgramSettings)
#include "tst_programsettings.moc"
