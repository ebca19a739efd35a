// Both windows beside a real (private) Avahi daemon: the server window
// announces itself and shows the name in its address line's tooltip; the
// client window's address drop-down offers it above the history, and
// picking it connects.  Runs inside tests/discovery/avahi-rig.sh.
#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include "ClientWindow.h"
#include "EditBox.h"
#include "IniFile.h"
#include "ServerChoices.h"
#include "ServerWindow.h"
#include "TransferSession.h"
#include "TransparentLabel.h"

using namespace zelvo;

namespace {

constexpr int FoundTimeoutMs = 15000;

QString hostName()
{
    return QSysInfo::machineHostName();
}

} // namespace

class DiscoveryWindowsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("ZELVO_AVAHI_RIG"))
            QSKIP("needs the private Avahi daemon of avahi-rig.sh");
    }

    void dropDownOffersFoundServerAboveHistory()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("server")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("client")));
        ServerOptions serverOptions;
        serverOptions.port = 0;
        serverOptions.showStartupPicture = false;
        serverOptions.settingsFolder = dir.filePath(QStringLiteral("server/"));
        serverOptions.desktop.messageBox = [](const QString &) {};
        auto server = std::make_unique<ServerWindow>(serverOptions);
        server->startUp();
        auto *addressLine = server->findChild<ui::TransparentLabel *>(QStringLiteral("透明标签4"));
        QVERIFY(addressLine);
        QTRY_VERIFY_WITH_TIMEOUT(addressLine->toolTip().endsWith(hostName()), FoundTimeoutMs);

        const QString clientFolder = dir.filePath(QStringLiteral("client/"));
        QVERIFY(settings::IniFile(clientFolder + QStringLiteral("记忆IP.ini"))
                    .write(QStringLiteral("history"), QStringLiteral("1"), QStringLiteral("10.1.2.3")));
        ClientOptions clientOptions;
        clientOptions.showStartupPicture = false;
        clientOptions.settingsFolder = clientFolder;
        clientOptions.desktop.messageBox = [](const QString &) {};
        ClientWindow client(clientOptions);
        client.startUp();
        client.show();
        client.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&client));

        // The found server first, the history below it.
        ui::ServerChoices &choices = client.serverChoices();
        QTRY_COMPARE_WITH_TIMEOUT(choices.rowCount(), 2, FoundTimeoutMs);
        QCOMPARE(choices.index(0).data().toString(), hostName() + QStringLiteral(" — 127.0.0.1"));
        QCOMPARE(choices.index(1).data().toString(), QStringLiteral("10.1.2.3"));

        // Pressing the empty box opens the drop-down with both.
        auto *box = client.findChild<ui::EditBox *>(QStringLiteral("编辑框3"));
        QVERIFY(box);
        box->clear();
        QTest::mouseClick(box, Qt::LeftButton);
        QCompleter *completer = box->completer();
        QTRY_VERIFY(completer->popup()->isVisible());
        QCOMPARE(completer->completionCount(), 2);

        // Picking the server fills in its address and connects, on the
        // port it announced (not the client's 19730).
        QAbstractItemView *popup = completer->popup();
        popup->setCurrentIndex(completer->completionModel()->index(0, 0));
        QTest::keyClick(popup, Qt::Key_Return);
        QCOMPARE(box->text(), QStringLiteral("127.0.0.1"));
        QTRY_VERIFY(client.session().isConnected());
        QTRY_VERIFY(server->session().isConnected());

        // The server goes: so does its entry; the history stays, with the
        // address just connected to in front.
        server.reset();
        QTRY_COMPARE_WITH_TIMEOUT(choices.index(0).data().toString(), QStringLiteral("127.0.0.1"), FoundTimeoutMs);
        QCOMPARE(choices.rowCount(), 2);
        QCOMPARE(choices.index(1).data().toString(), QStringLiteral("10.1.2.3"));
    }
};

QTEST_MAIN(DiscoveryWindowsTest)
#include "tst_discovery_windows.moc"
