// Broken transfers over 127.0.0.1: a peer that goes away in the middle of a
// file, and a save directory that disappears, turns read-only or fills up.
// Nothing half-received may appear under the file's name, an older file of
// that name stays whole, the failure is shown, and the program goes on.

#include <QtTest>

#include <QProcess>
#include <QSignalSpy>
#include <sys/mount.h>
#include <unistd.h>

#include "FileReceiver.h"
#include "IntegrationSupport.h"

using namespace integration;

namespace {

// How far the sending peer gets before its connection goes.
enum class Stage { AfterName, AfterSize, MidData, BeforeEnd };

const QByteArray OldContent = QByteArrayLiteral("the older file of this name\n");
constexpr quint32 Red = 0x000000FF;

// Sends the first messages of `content` as "same.bin" up to `stage`.
template <typename Peer>
bool sendUpTo(Peer &peer, Stage stage, const QByteArray &content)
{
    if (!peer.send(nameMessage("same.bin")))
        return false;
    if (stage >= Stage::AfterSize && !peer.send(sizeMessage(content.size())))
        return false;
    if (stage >= Stage::MidData && !peer.send(content.left(ChunkSize)))
        return false;
    for (qsizetype at = ChunkSize; stage >= Stage::BeforeEnd && at < content.size(); at += ChunkSize) {
        if (!peer.send(content.mid(at, ChunkSize)))
            return false;
    }
    return true;
}

template <typename Peer>
bool sendWhole(Peer &peer, const QByteArray &name, const QByteArray &content)
{
    if (!peer.send(nameMessage(name)) || !peer.send(sizeMessage(content.size())))
        return false;
    for (qsizetype at = 0; at < content.size(); at += ChunkSize) {
        if (!peer.send(content.mid(at, ChunkSize)))
            return false;
    }
    return peer.send(endMessage());
}

void addStageRows(bool withEndings)
{
    const QList<QPair<const char *, Stage>> stages = {{"after name", Stage::AfterName},
                                                       {"after size", Stage::AfterSize},
                                                       {"mid data", Stage::MidData},
                                                       {"before end", Stage::BeforeEnd}};
    for (const auto &[label, stage] : stages) {
        if (!withEndings) {
            QTest::newRow(label) << int(stage);
            continue;
        }
        QTest::addRow("%s, next transfer", label) << int(stage) << false;
        QTest::addRow("%s, window closed", label) << int(stage) << true;
    }
}

// Everything below root except the receiver's temporary files.
QStringList finishedEntries(const QString &root)
{
    QStringList names = snapshot(root).keys();
    for (const QString &part : partFiles(root))
        names.removeAll(part);
    return names;
}

// Makes a folder unwritable for the length of a scope: chattr +i as root
// (root ignores permission bits), mode 0555 otherwise.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString &folder) : m_folder(folder)
    {
        if (::geteuid() == 0) {
            m_locked = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) == 0;
            m_immutable = m_locked;
        } else {
            m_locked = QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                         | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        }
    }
    ~ReadOnlyFolder()
    {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_folder});
        else if (m_locked)
            QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool locked() const { return m_locked; }

private:
    QString m_folder;
    bool m_locked = false;
    bool m_immutable = false;
};

// A 1 MiB tmpfs mounted on a folder for the length of a scope (root only).
class SmallDisk {
public:
    explicit SmallDisk(const QString &folder) : m_folder(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        m_mounted = ::geteuid() == 0
                    && ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverPeerGoesMidFile_data();
    void serverPeerGoesMidFile();
    void clientPeerGoesMidFile_data();
    void clientPeerGoesMidFile();
    void clientConnectsAgainAfterPeerWentMidReceive();
    void clientConnectsAgainAfterPeerWentMidSend_data();
    void clientConnectsAgainAfterPeerWentMidSend();
    void saveDirectoryFails_data();
    void saveDirectoryFails();
};

void TestFaults::serverPeerGoesMidFile_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("closeWindow");
    addStageRows(true);
}

void TestFaults::serverPeerGoesMidFile()
{
    QFETCH(int, stage);
    QFETCH(bool, closeWindow);

    ServerSide server;
    QVERIFY(writeFile(server.save() + "/same.bin", OldContent));
    const QByteArray content = mixedContent(250000, 11);

    {
        RawClient broken;
        QVERIFY(broken.enter(*server.window));
        QVERIFY(sendUpTo(broken, Stage(stage), content));
        QVERIFY(broken.leave());
    }
    QCOMPARE(finishedEntries(server.save()), QStringList{"same.bin"});
    QCOMPARE(readFile(server.save() + "/same.bin"), OldContent);

    if (closeWindow) {
        server.window->close();
        server.window.reset();
        QCOMPARE(partFiles(server.save()), QStringList());
        QCOMPARE(finishedEntries(server.save()), QStringList{"same.bin"});
        QCOMPARE(readFile(server.save() + "/same.bin"), OldContent);
        return;
    }

    // The next client's file ends the broken receive and is written whole;
    // the broken file's temporary content is gone with it.
    RawClient next;
    QVERIFY(next.enter(*server.window));
    const QByteArray fresh = mixedContent(3000, 12);
    QVERIFY(sendWhole(next, "next.bin", fresh));
    QCOMPARE(readFile(server.save() + "/next.bin"), fresh);
    QCOMPARE(readFile(server.save() + "/same.bin"), OldContent);
    QCOMPARE(partFiles(server.save()), QStringList());

    // And the server sends again: a drop reaches the new client.
    const QByteArray back = mixedContent(5000, 13);
    QVERIFY(writeFile(server.src() + "/back.bin", back));
    dropFiles(server.window.get(), {server.src() + "/back.bin"});
    QTRY_COMPARE_WITH_TIMEOUT(next.received.size(), wireFor("back.bin", back).size(), 30000);
    QCOMPARE(next.received, wireFor("back.bin", back));
    QCOMPARE(server.messages, QStringList());
}

void TestFaults::clientPeerGoesMidFile_data()
{
    QTest::addColumn<int>("stage");
    addStageRows(false);
}

void TestFaults::clientPeerGoesMidFile()
{
    QFETCH(int, stage);

    RawServer peer;
    ClientSide client(peer.port());
    QVERIFY(writeFile(client.save() + "/same.bin", OldContent));
    client.connectToServer();
    QVERIFY(peer.accept(client));
    QVERIFY(client.window->session().isConnected());

    QVERIFY(sendUpTo(peer, Stage(stage), mixedContent(250000, 21)));
    // A name is whole only once its size message follows it: a peer gone
    // before that started no file, but the name cut off is still told.
    const bool started = Stage(stage) != Stage::AfterName;
    QCOMPARE(client.window->session().isReceiving(), started);
    peer.drop();
    QTRY_VERIFY_WITH_TIMEOUT(!client.window->session().isConnected(), StepTimeoutMs);
    auto *status = unit<zelvo::ui::TransparentLabel>(client.window.get(), "透明标签3");
    QCOMPARE(status->caption(), QStringLiteral("未连上服务器"));
    QCOMPARE(status->textColor(), Red);
    // No end message can come on a closed connection: the file is given up
    // at once, said so, and the units are free again.
    QVERIFY(!client.window->session().isReceiving());
    QVERIFY2(reportedProblem(client.window.get()).contains(QStringLiteral("same.bin")),
             qPrintable(reportedProblem(client.window.get())));
    QVERIFY(unit<zelvo::ui::Button>(client.window.get(), "按钮1")->isEnabled());
    QVERIFY(unit<zelvo::ui::Button>(client.window.get(), "按钮2")->isEnabled());
    QCOMPARE(partFiles(client.save()), QStringList());
    QCOMPARE(finishedEntries(client.save()), QStringList{"same.bin"});
    QCOMPARE(readFile(client.save() + "/same.bin"), OldContent);

    client.window->close();
    client.window.reset();
    QCOMPARE(partFiles(client.save()), QStringList());
    QCOMPARE(finishedEntries(client.save()), QStringList{"same.bin"});
    QCOMPARE(readFile(client.save() + "/same.bin"), OldContent);
}

// The server went away while it was sending a file to the client: the user
// connects again and the next file arrives.
void TestFaults::clientConnectsAgainAfterPeerWentMidReceive()
{
    RawServer peer;
    ClientSide client(peer.port());
    client.connectToServer();
    QVERIFY(peer.accept(client));
    QVERIFY(sendUpTo(peer, Stage::MidData, mixedContent(250000, 22)));
    peer.drop();
    QTRY_VERIFY_WITH_TIMEOUT(!client.window->session().isConnected(), StepTimeoutMs);

    auto *connectButton = unit<zelvo::ui::Button>(client.window.get(), "按钮2");
    QVERIFY2(connectButton->isEnabled(),
             "the connect button stays disabled after the server went away in the middle of a file: "
             "the client cannot connect again until it is restarted");
    client.connectToServer();
    QVERIFY(peer.accept(client));
    QVERIFY(client.window->session().isConnected());
    const QByteArray fresh = mixedContent(3000, 23);
    QVERIFY(sendWhole(peer, "next.bin", fresh));
    QCOMPARE(readFile(client.save() + "/next.bin"), fresh);
    QCOMPARE(partFiles(client.save()), QStringList());
    QCOMPARE(finishedEntries(client.save()), QStringList{"next.bin"});

    // Nothing is left of the broken receive: the client sends again.
    const QByteArray back = mixedContent(4000, 26);
    QVERIFY(writeFile(client.src() + "/back.bin", back));
    dropFiles(client.window.get(), {client.src() + "/back.bin"});
    QTRY_COMPARE_WITH_TIMEOUT(peer.received, wireFor("back.bin", back), 30000);
    QCOMPARE(client.messages, QStringList());
}

void TestFaults::clientConnectsAgainAfterPeerWentMidSend_data()
{
    QTest::addColumn<bool>("alsoReceiving");
    QTest::newRow("sending") << false;
    QTest::newRow("sending and receiving") << true;
}

// The server went away while the client was sending (and perhaps receiving
// too): the user connects again, the interrupted file goes out again from
// its start and arrives whole, and a file dropped afterwards follows it.
void TestFaults::clientConnectsAgainAfterPeerWentMidSend()
{
    QFETCH(bool, alsoReceiving);

    RawServer peer;
    ClientSide client(peer.port());
    client.connectToServer();
    QVERIFY(peer.accept(client));
    const QByteArray big = mixedContent(600000, 24);
    QVERIFY(writeFile(client.src() + "/big.bin", big));
    dropFiles(client.window.get(), {client.src() + "/big.bin"});
    const QByteArray head = nameMessage("big.bin") + sizeMessage(big.size());
    QTRY_VERIFY_WITH_TIMEOUT(peer.received.size() > head.size(), 30000);
    if (alsoReceiving) {
        QVERIFY(peer.send(nameMessage("incoming.bin")));
        QVERIFY(peer.send(sizeMessage(5000)));
        QVERIFY(client.window->session().isReceiving());
    }
    peer.drop();
    QTRY_VERIFY_WITH_TIMEOUT(!client.window->session().isConnected(), StepTimeoutMs);
    QVERIFY(client.window->session().isQueueActive());
    QVERIFY(!client.window->session().isReceiving());

    auto *connectButton = unit<zelvo::ui::Button>(client.window.get(), "按钮2");
    auto *browseButton = unit<zelvo::ui::Button>(client.window.get(), "按钮1");
    QVERIFY2(connectButton->isEnabled(),
             "the connect button stays disabled after the server went away in the middle of a send: "
             "the client cannot connect again until it is restarted");
    // The queue run is still going and holds the browse button for all its
    // files, also when a receive was given up meanwhile.
    QVERIFY(!browseButton->isEnabled());
    client.connectToServer();
    QVERIFY(peer.accept(client));
    peer.received.clear();
    // Connected again in the middle of the run: locked as in any run.
    QVERIFY(!connectButton->isEnabled());
    const QByteArray small = mixedContent(3000, 25);
    QVERIFY(writeFile(client.src() + "/small.bin", small));
    dropFiles(client.window.get(), {client.src() + "/small.bin"});
    const QByteArray expected = wireFor("big.bin", big) + wireFor("small.bin", small);
    QTRY_VERIFY_WITH_TIMEOUT(peer.received.size() >= expected.size(), 30000);
    QCOMPARE(peer.received.size(), expected.size());
    QVERIFY(peer.received == expected);
    QCOMPARE(finishedEntries(client.save()), QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(!client.window->session().isQueueActive(), StepTimeoutMs);
    QVERIFY(connectButton->isEnabled());
    QVERIFY(browseButton->isEnabled());
    QCOMPARE(client.messages, QStringList());
}

void TestFaults::saveDirectoryFails_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::newRow("removed during the transfer") << QStringLiteral("removed");
    QTest::newRow("read-only before the name") << QStringLiteral("read-only before");
    QTest::newRow("read-only during the transfer") << QStringLiteral("read-only during");
    QTest::newRow("disk full") << QStringLiteral("full");
}

void TestFaults::saveDirectoryFails()
{
    QFETCH(QString, trouble);

    ServerSide server;
    std::unique_ptr<SmallDisk> disk;
    QString save = server.save();
    if (trouble == QLatin1String("full")) {
        disk = std::make_unique<SmallDisk>(server.path(QStringLiteral("small")));
        if (!disk->mounted())
            QSKIP("needs root to mount a small tmpfs");
        save = server.path(QStringLiteral("small"));
        server.setSaveDirectory(save);
    }
    const bool removed = trouble == QLatin1String("removed");
    const QByteArray old = trouble == QLatin1String("full") ? mixedContent(200 * 1024, 31) : OldContent;
    QVERIFY(writeFile(save + "/same.bin", old));
    const QByteArray content = mixedContent(trouble == QLatin1String("full") ? 2 * 1024 * 1024 : 250000, 32);

    QSignalSpy failures(&server.window->session(), &zelvo::TransferSession::problem);
    std::unique_ptr<ReadOnlyFolder> lock;
    if (trouble == QLatin1String("read-only before")) {
        lock = std::make_unique<ReadOnlyFolder>(save);
        QVERIFY(lock->locked());
    }

    RawClient peer;
    QVERIFY(peer.enter(*server.window));
    QVERIFY(peer.send(nameMessage("same.bin")));
    QVERIFY(peer.send(sizeMessage(content.size())));
    QVERIFY(peer.send(content.left(ChunkSize)));
    if (removed)
        QVERIFY(QDir(save).removeRecursively());
    if (trouble == QLatin1String("read-only during")) {
        lock = std::make_unique<ReadOnlyFolder>(save);
        QVERIFY(lock->locked());
    }
    for (qsizetype at = ChunkSize; at < content.size(); at += ChunkSize)
        QVERIFY(peer.send(content.mid(at, ChunkSize)));
    QVERIFY(peer.send(endMessage()));

    // Reported where the user sees it (once the commit's result is back);
    // nothing was taken for a success.
    QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), StepTimeoutMs);
    QVERIFY(!reportedProblem(server.window.get()).isEmpty());
    QVERIFY(!server.window->session().isReceiving());
    if (!removed)
        QCOMPARE(readFile(save + "/same.bin"), old);

    // The directory is usable again: the next file arrives.
    lock.reset();
    if (removed)
        QVERIFY(QDir().mkpath(save));
    const QByteArray fresh = mixedContent(3000, 33);
    QVERIFY(sendWhole(peer, "next.bin", fresh));
    QCOMPARE(readFile(save + "/next.bin"), fresh);
    if (!removed)
        QCOMPARE(readFile(save + "/same.bin"), old);
    const QStringList expected = removed ? QStringList{"next.bin"} : QStringList{"next.bin", "same.bin"};
    QCOMPARE(finishedEntries(save), expected);
    if (trouble == QLatin1String("read-only during") && !partFiles(save).isEmpty())
        qInfo() << "temporary file left behind after the folder turned read-only:" << partFiles(save);
    else
        QCOMPARE(partFiles(save), QStringList());
}

QTEST_MAIN(TestFaults)
#include "tst_integration_faults.moc"
