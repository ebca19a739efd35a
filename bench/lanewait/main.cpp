// transfer-lanewait-bench: the time from the client's connect (the legacy
// peer accepting it) to the first name message on the legacy wire, when
// the port after the peer's swallows connects the way a firewall that
// drops them does (here: a listener whose accept queue is full, so the
// client's SYN gets no answer).  A legacy peer made here, on loopback
// ports found free; the real transfer-client, headless, with a record of
// servers of its own.  The first run meets the peer for the first time,
// the second meets it again.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A loopback listener on port whose accept queue is full: a further
// connect to it is neither accepted nor refused.
class SwallowingPort {
public:
    explicit SwallowingPort(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0
            || ::listen(m_fd, 0) != 0)
            return;
        for (int i = 0; i < 8 && !m_full; ++i) {
            m_fillers.push_back(std::make_unique<QTcpSocket>());
            m_fillers.back()->connectToHost(QHostAddress::LocalHost, port);
            m_full = !m_fillers.back()->waitForConnected(300);
        }
    }
    ~SwallowingPort()
    {
        m_fillers.clear();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool swallows() const { return m_full; }

private:
    int m_fd = -1;
    bool m_full = false;
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
};

// One client run against the legacy peer: milliseconds from the accept to
// the first name message; -1 when none came.
qint64 measure(const QString &client, QTcpServer &peer, const QString &config, const QString &file)
{
    QElapsedTimer sinceAccept;
    qint64 result = -1;
    QByteArray received;
    QEventLoop loop;
    QObject::connect(&peer, &QTcpServer::newConnection, &loop, [&] {
        QTcpSocket *socket = peer.nextPendingConnection();
        sinceAccept.start();
        QObject::connect(socket, &QTcpSocket::readyRead, &loop, [&, socket] {
            received += socket->readAll();
            if (result < 0 && received.contains("wjm12345")) {
                result = sinceAccept.elapsed();
                loop.quit();
            }
        });
    });
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.remove(QStringLiteral("DISPLAY"));
    run.setProcessEnvironment(environment);
    QTemporaryDir save;
    run.start(client, {QStringLiteral("--headless"), QStringLiteral("--connect"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("--port"), QString::number(peer.serverPort()), QStringLiteral("--save-dir"),
                       save.path(), file});
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    peer.disconnect(&loop);
    run.waitForFinished(30000);
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Connect to first name message on the legacy wire, the lane port swallowing connects."));
    parser.addHelpOption();
#ifdef ZELVO_BENCH_CLIENT
    const QString builtClient = QStringLiteral(ZELVO_BENCH_CLIENT);
#else
    const QString builtClient;
#endif
    const QCommandLineOption clientOption(QStringLiteral("client"), QStringLiteral("the transfer-client to measure"),
                                          QStringLiteral("program"), builtClient);
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("runs of each (default 3)"),
                                        QStringLiteral("n"), QStringLiteral("3"));
    parser.addOption(clientOption);
    parser.addOption(runsOption);
    parser.process(app);
    const QString client = parser.value(clientOption);
    const int runs = qMax(1, parser.value(runsOption).toInt());

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("one.bin"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray(1000, 'x')) != 1000)
            return 1;
    }
    std::printf("connect to first name message, lane port swallowing connects (%s)\n", qPrintable(client));
    std::printf("%-16s %s\n", "contact", "ms (each run)");
    QList<qint64> first;
    QList<qint64> second;
    for (int i = 0; i < runs; ++i) {
        // A fresh peer and record each time: the first contact is one.
        QTcpServer peer;
        std::unique_ptr<SwallowingPort> lanePort;
        for (int attempt = 0; attempt < 50 && !lanePort; ++attempt) {
            if (!peer.listen(QHostAddress::LocalHost, 0) || peer.serverPort() == 65535)
                continue;
            lanePort = std::make_unique<SwallowingPort>(quint16(peer.serverPort() + 1));
            if (!lanePort->swallows()) {
                lanePort.reset();
                peer.close();
            }
        }
        if (!lanePort) {
            std::fprintf(stderr, "no port pair whose second port swallows connects\n");
            return 1;
        }
        QTemporaryDir config;
        first << measure(client, peer, config.path(), file);
        second << measure(client, peer, config.path(), file);
    }
    const auto line = [](const char *name, const QList<qint64> &figures) {
        QString text;
        for (qint64 ms : figures)
            text += QString::number(ms) + QLatin1Char(' ');
        std::printf("%-16s %s\n", name, qPrintable(text));
    };
    line("first", first);
    line("second", second);
    return 0;
}
