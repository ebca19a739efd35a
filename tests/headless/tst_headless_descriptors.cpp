// The server without a window under a low descriptor limit: it takes as
// many clients as can each be in the middle of a file, refuses the next
// one with a log line, and takes a newcomer once a client has left.

#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <sys/resource.h>
#include <vector>

#include "HeadlessSupport.h"

using namespace headless;

namespace {

constexpr rlim_t DescriptorLimit = 128;
constexpr qint64 FileSize = 1000;
constexpr qint64 FirstPart = 100;

// The server process with its descriptor limit lowered, soft and hard, so
// that raising the soft limit at start-up changes nothing.
class LimitedServer {
public:
    explicit LimitedServer(const QString &saveDir)
    {
        m_process.setProcessEnvironment(displaylessEnvironment());
        m_process.setChildProcessModifier([] {
            const struct rlimit limit {DescriptorLimit, DescriptorLimit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
        m_process.start(serverProgram(), {QStringLiteral("--headless"), QStringLiteral("--port"), QStringLiteral("0"),
                                          QStringLiteral("--save-dir"), saveDir});
        m_process.waitForStarted(StepTimeoutMs);
    }
    ~LimitedServer()
    {
        m_process.kill();
        m_process.waitForFinished(StepTimeoutMs);
    }

    // Runs the event loop until standard output has a line matching
    // pattern whole; its first group, or a null text.
    QString waitForLine(const QString &pattern)
    {
        const QRegularExpression expression(QLatin1Char('^') + pattern + QLatin1Char('$'),
                                            QRegularExpression::MultilineOption);
        QString found;
        // The outcome is in found.
        (void)QTest::qWaitFor(
            [&] {
                m_output += m_process.readAllStandardOutput();
                const QRegularExpressionMatch match = expression.match(QString::fromUtf8(m_output));
                if (match.hasMatch())
                    found = match.lastCapturedIndex() >= 1 ? match.captured(1) : match.captured(0);
                return match.hasMatch() || m_process.state() == QProcess::NotRunning;
            },
            StepTimeoutMs);
        return found;
    }
    QString output()
    {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output);
    }
    QString errors()
    {
        m_errors += m_process.readAllStandardError();
        return QString::fromUtf8(m_errors);
    }

private:
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

} // namespace

class HeadlessDescriptorsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clientsUpToTheLimitEachHoldAFile()
    {
        QTemporaryDir save;
        QVERIFY(save.isValid());
        LimitedServer server(save.path());
        const quint16 port = server.waitForLine(QStringLiteral("listening on port (\\d+)")).toUShort();
        QVERIFY2(port != 0, qPrintable(server.errors()));

        // Clients come one at a time, each starting a file, until one is
        // closed at once.
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        int taken = 0;
        for (; taken < int(DescriptorLimit); ++taken) {
            auto client = std::make_unique<QTcpSocket>();
            QSignalSpy closed(client.get(), &QTcpSocket::disconnected);
            client->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(client->waitForConnected(StepTimeoutMs));
            const QString address = QStringLiteral("127.0.0.1:%1").arg(client->localPort());
            const QString name = QStringLiteral("f%1.bin").arg(taken);
            client->write(nameMessage(name.toLatin1()));
            QVERIFY(client->flush());
            QVERIFY(QTest::qWaitFor([&] { return !closed.isEmpty() || server.output().contains(address); },
                                    StepTimeoutMs));
            if (!closed.isEmpty())
                break;
            // The name is whole once its size message follows it.
            client->write(sizeMessage(FileSize) + QByteArray(FirstPart, 'x'));
            QVERIFY(client->flush());
            QVERIFY2(!server.waitForLine(QStringLiteral("receiving ") + name).isNull(), qPrintable(server.output()));
            clients.push_back(std::move(client));
        }
        QVERIFY2(taken > 1 && taken < int(DescriptorLimit), qPrintable(QString::number(taken)));
        QTRY_VERIFY_WITH_TIMEOUT(server.errors().contains(
                                     QStringLiteral("refused a client from 127.0.0.1: already %1 clients").arg(taken)),
                                 StepTimeoutMs);
        // Every file taken is written: none ran out of descriptors.
        QVERIFY2(!server.output().contains(QLatin1String("problem:")), qPrintable(server.output()));
        QVERIFY2(!server.errors().contains(QLatin1String("cannot take a client")), qPrintable(server.errors()));

        // Still serving: the first file is finished.
        clients.front()->write(QByteArray(FileSize - FirstPart, 'x') + endMessage());
        QVERIFY(clients.front()->flush());
        QVERIFY2(!server.waitForLine(QStringLiteral("received %1 bytes: .*/f0\\.bin").arg(FileSize)).isNull(),
                 qPrintable(server.output()));

        // One leaves; a newcomer is taken and its file received.
        const QString leaving = QStringLiteral("127.0.0.1:%1").arg(clients.back()->localPort());
        clients.back()->disconnectFromHost();
        QVERIFY(!server.waitForLine(QStringLiteral("client left: ") + QRegularExpression::escape(leaving)).isNull());
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(late.waitForConnected(StepTimeoutMs));
        late.write(nameMessage("late.bin"));
        QVERIFY(late.flush());
        late.write(sizeMessage(FileSize) + QByteArray(FileSize, 'y') + endMessage());
        QVERIFY(late.flush());
        QVERIFY2(!server.waitForLine(QStringLiteral("received %1 bytes: .*/late\\.bin").arg(FileSize)).isNull(),
                 qPrintable(server.output() + server.errors()));
        QCOMPARE(readFile(QDir(save.path()).filePath(QStringLiteral("late.bin"))), QByteArray(FileSize, 'y'));
    }
};

QTEST_GUILESS_MAIN(HeadlessDescriptorsTest)
#include "tst_headless_descriptors.moc"
