// The headless client against a lane server made here that breaks no rule
// of the framing but answers badly: it claims to hold half of every file
// asked about and finds every file's hash wrong.  The client must give
// each file up after its second try and end, with the status of a run
// whose transfers failed.

#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "Connection.h"
#include "FreePortPair.h"
#include "HeadlessSupport.h"
#include "LaneFrameReader.h"
#include "LaneFrameWriter.h"
#include "LaneIdentity.h"
#include "LaneSender.h"
#include "LaneServerUnit.h"

using namespace headless;
using namespace zelvo;

namespace {

// One lane of the server: what it reads, it answers as above.  The first
// resume queries only are answered, so a client that asked about a file
// each time it sends it waits instead of sending on and on.
class MismatchingLane : public LaneFrameReader::Sink {
public:
    static constexpr int AnswersAtMost = 4;

    explicit MismatchingLane(Connection *lane) : m_lane(lane)
    {
        QObject::connect(lane, &Connection::arrived, lane, [this](const QByteArray &bytes) {
            if (!m_reader.read(bytes, *this))
                m_lane->close();
        });
    }

    int headers = 0;
    int queries = 0;

    void helloRead(const lane::Hello &hello) override
    {
        // Both ends name the same legacy connection: the client's end of it.
        m_lane->send(LaneFrameWriter::hello(hello));
    }
    void fileHeaderRead(const lane::FileHeader &) override { ++headers; }
    void dataRead(quint32, QByteArrayView) override {}
    void endRead(const lane::End &end) override
    {
        m_lane->send(LaneFrameWriter::error(lane::Notice{end.id, quint16(lane::Code::HashMismatch), "wrong hash"}));
    }
    void resumeQueryRead(const lane::ResumeQuery &query) override
    {
        if (++queries <= AnswersAtMost)
            m_lane->send(LaneFrameWriter::resumeAnswer(lane::ResumeAnswer{query.id, query.size / 2}));
    }
    void resumeAnswerRead(const lane::ResumeAnswer &) override {}
    void errorRead(const lane::Notice &) override {}
    void closeRead(const lane::Notice &) override { m_lane->close(); }
    void receiptRead(const lane::Receipt &) override {}

private:
    Connection *m_lane;
    LaneFrameReader m_reader;
};

// The server: a legacy listener that stays silent, and the lane unit on the
// port after it.
struct MismatchingServer {
    QTcpServer legacyListener;
    std::vector<std::unique_ptr<QTcpSocket>> legacy;
    std::unique_ptr<LaneServerUnit> laneUnit;
    std::unique_ptr<MismatchingLane> lane;

    MismatchingServer(const LaneIdentity &identity, quint16 port)
    {
        QObject::connect(&legacyListener, &QTcpServer::newConnection, &legacyListener, [this] {
            while (QTcpSocket *socket = legacyListener.nextPendingConnection())
                legacy.emplace_back(socket);
        });
        legacyListener.listen(QHostAddress::LocalHost, port);
        laneUnit = std::make_unique<LaneServerUnit>(identity.certificate(), identity.privateKey(), quint16(port + 1));
        laneUnit->setListenAddress(QHostAddress::LocalHost);
        laneUnit->listen();
        QObject::connect(laneUnit.get(), &LaneServerUnit::laneEntered, laneUnit.get(),
                         [this](Connection *c) {
                             laneUnit->settle(c);
                             lane = std::make_unique<MismatchingLane>(c);
                         });
        // Once the client has closed the lane, the legacy connection goes
        // too, as the real server's does.
        QObject::connect(laneUnit.get(), &LaneServerUnit::laneLeft, laneUnit.get(), [this](Connection *) {
            for (const std::unique_ptr<QTcpSocket> &socket : legacy)
                socket->disconnectFromHost();
        });
    }
    bool isListening() const { return legacyListener.isListening() && laneUnit->isListening(); }
};

} // namespace

class HostileLaneTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A file asked about each time it begins (it is that large) and a
    // small one: each goes twice, and the run ends with status 3.
    void everyHashWrongEndsTheRunAsIncomplete()
    {
        QTemporaryDir folder;
        LaneIdentity identity;
        QVERIFY(identity.loadOrCreate(folder.filePath(QStringLiteral("server"))));
        const QString large = folder.filePath(QStringLiteral("send/large.bin"));
        QVERIFY(writeFile(large, {}));
        QVERIFY(QFile::resize(large, LaneSender::AskFromBytes)); // sparse
        const QString small = folder.filePath(QStringLiteral("send/small.bin"));
        QVERIFY(writeFile(small, mixedContent(5000, 21)));

        const quint16 port = zelvo::test::freePortPair();
        QVERIFY(port != 0);
        MismatchingServer server(identity, port);
        QVERIFY(server.isListening());

        QProcessEnvironment environment = displaylessEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("client")));
        const QString save = folder.filePath(QStringLiteral("save"));
        QVERIFY(QDir().mkpath(save));
        ProgramRun client(clientProgram(),
                          {QStringLiteral("--headless"), QStringLiteral("--connect"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("--port"), QString::number(port), QStringLiteral("--save-dir"), save, large,
                           small},
                          environment);
        // The test serves the lane itself: its event loop runs meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!client.isRunning(), 2 * StepTimeoutMs);
        const QString output = client.output();
        QCOMPARE(client.exitStatus(), 3); // a transfer failed
        QVERIFY(server.lane);
        QCOMPARE(server.lane->headers, 4);
        QCOMPARE(server.lane->queries, 1);
        QVERIFY2(output.count(QStringLiteral("problem: ")) >= 2, qPrintable(output));
        // In the language of the console's lines (English here).
        QVERIFY2(output.contains(QStringLiteral("did not match after two sends, given up: small.bin")), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(HostileLaneTest)
#include "tst_headless_hostilelane.moc"
