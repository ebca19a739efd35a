#include "BenchSide.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSslSocket>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <utility>
#include <sys/resource.h>

#include "Connection.h"
#include "LaneClientUnit.h"
#include "LaneFrameWriter.h"
#include "LaneIdentity.h"
#include "LaneLink.h"
#include "LaneServerUnit.h"
#include "LoopGapMeter.h"
#include "MonotonicClock.h"
#include "Peer.h"
#include "ProcessMemory.h"
#include "QtClock.h"
#include "QtTickTimer.h"
#include "RecordingLink.h"
#include "SendQueueModel.h"
#include "SessionBinding.h"
#include "TcpClientUnit.h"
#include "TcpServerUnit.h"
#include "TransferMessages.h"
#include "TransferSession.h"

namespace zelvo::bench {

namespace {

void printNow(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

BenchSide::BenchSide(SideOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_clock(std::make_unique<QtClock>())
    , m_meter(std::make_unique<LoopGapMeter>(5))
{
    m_chunkTimer = new QtTickTimer(this);
    m_queueTimer = new QtTickTimer(this);
    m_link = std::make_unique<RecordingLink>();
    m_session = std::make_unique<TransferSession>(*m_clock, *m_queueTimer, *m_chunkTimer);
    m_session->setFastPace(m_options.fastPace);
    QString saveDir = m_options.saveDirectory;
    if (!saveDir.endsWith(QLatin1Char('/')))
        saveDir += QLatin1Char('/');
    m_session->setSaveDirectory(saveDir);

    connect(m_session.get(), &TransferSession::queueRunFinished, this, [this] {
        m_queueDone = MonotonicClock::micros();
        m_sendDone = true;
        checkDone();
    });
    connect(m_session.get(), &TransferSession::fileReceived, this, &BenchSide::onFileReceived);
    connect(m_session.get(), &TransferSession::problem, this, [this](const QString &text) { m_problems.append(text); });

    // Sends go through the recording link to the current connection.  The
    // arrivals are timed once the binding has handed them to the session:
    // their handlers are connected after it, so they run after it.
    const auto bindTo = [this](auto &unit) {
        m_binding = std::make_unique<SessionBinding>(*m_session, unit, QString());
        m_binding->setResume(TransferSession::Resume::ContinueFile);
        m_binding->setLinkFor([this](Connection *connection) {
            m_link->setInner(connection);
            return m_link.get();
        });
        connect(m_binding.get(), &SessionBinding::entered, this, &BenchSide::onEntered);
        connect(m_binding.get(), &SessionBinding::left, this, [this] {
            m_link->setInner(nullptr);
            // A lane client ends with the connection, once its files are out.
            if (m_options.lane && m_client)
                finish(m_sendDone ? 0 : 1);
        });
    };
    if (m_options.lane) {
        LaneIdentity identity;
        if (!identity.loadOrCreate(m_options.laneFolder)) {
            m_problems.append(QStringLiteral("no lane identity: ") + identity.errorString());
        } else if (m_options.server) {
            m_laneServer = new LaneServerUnit(identity.certificate(), identity.privateKey(), 0, this);
            connect(m_laneServer, &LaneServerUnit::laneEntered, this, [this](Connection *lane) {
                // The lane may come before its connection has entered: what
                // it brings meanwhile waits for the session.
                takeArrivals(lane);
                if (m_entered)
                    attachLane(lane);
                else
                    m_waitingLane = lane;
            });
        } else {
            m_laneClient = new LaneClientUnit(identity.certificate(), identity.privateKey(), m_options.laneFolder, this);
            connect(m_laneClient, &LaneClientUnit::established, this, [this](Connection *lane) {
                takeArrivals(lane);
                attachLane(lane);
                begin();
            });
            connect(m_laneClient, &LaneClientUnit::failed, this, [this](const QString &reason) {
                m_output.append(QStringLiteral("problem no lane: ") + reason);
                finish(1);
            });
        }
    }
    if (m_options.server) {
        m_server = new TcpServerUnit(0, this);
        bindTo(*m_server);
        connect(m_server, &TcpServerUnit::connectionArrived, this,
                [this](Connection *, const QByteArray &arrival) { onArrivalHandled(arrival); });
    } else {
        m_client = new TcpClientUnit(this);
        bindTo(*m_client);
        connect(m_client, &TcpClientUnit::connectFailed, this, [this] {
            printNow(QStringLiteral("problem cannot connect to port %1").arg(m_options.port));
            QCoreApplication::exit(1);
        });
        connect(m_client, &TcpClientUnit::dataArrived, this,
                [this](const QByteArray &arrival) { onArrivalHandled(arrival); });
    }
}

BenchSide::~BenchSide()
{
    // The binding and the session first, then the units they talk to.
    m_binding.reset();
    m_session.reset();
    delete m_laneServer;
    delete m_laneClient;
    delete m_server;
    delete m_client;
}

int BenchSide::exec()
{
    QTimer::singleShot(qint64(m_options.timeoutSeconds) * 1000, this, [this] {
        m_output.append(QStringLiteral("problem timed out"));
        finish(2);
    });
    if (m_server) {
        if (!m_server->listen()) {
            printNow(QStringLiteral("problem cannot listen: ") + m_server->errorString());
            return 1;
        }
        if (m_laneServer && !m_laneServer->listen()) {
            printNow(QStringLiteral("problem cannot listen for lanes: ") + m_laneServer->errorString());
            return 1;
        }
        if (m_laneServer)
            printNow(QStringLiteral("lane-port %1").arg(m_laneServer->port()));
        printNow(QStringLiteral("port %1").arg(m_server->port()));
    } else {
        m_client->connectToServer(QStringLiteral("127.0.0.1"), m_options.port);
    }
    return QCoreApplication::exec();
}

void BenchSide::onEntered()
{
    m_entered = true;
    if (!m_options.lane) {
        begin();
    } else if (m_laneClient) {
        m_laneClient->connectToServer(QStringLiteral("127.0.0.1"), m_options.lanePort);
    } else if (m_laneServer) {
        if (m_waitingLane)
            attachLane(std::exchange(m_waitingLane, nullptr));
        begin();
    } else {
        finish(1); // the identity could not be made
    }
}

void BenchSide::takeArrivals(Connection *lane)
{
    connect(lane, &Connection::arrived, this, [this, lane](const QByteArray &arrival) {
        if (m_lane == lane && m_laneBacklog.isEmpty())
            m_session->handleArrival(lane, arrival);
        else
            m_laneBacklog.append(arrival);
    });
}

void BenchSide::attachLane(Connection *lane)
{
    lane::Hello hello;
    // Which connection the lane belongs to matters only with several; the
    // benchmark has one.
    const Q_IPV6ADDR loopback = QHostAddress(QStringLiteral("::ffff:127.0.0.1")).toIPv6Address();
    hello.clientAddress = QByteArray(reinterpret_cast<const char *>(loopback.c), 16);
    hello.clientPort = 1;
    lane->send(LaneFrameWriter::hello(hello));
    // The lane's sender sends more each time the socket has handed bytes on.
    if (auto *socket = lane->findChild<QSslSocket *>())
        connect(socket, &QSslSocket::bytesWritten, this, [this, lane] { m_session->linkDrained(lane); });
    connect(lane, &Connection::closed, this, [this, lane] {
        if (m_lane == lane) {
            m_lane = nullptr;
            m_session->removeLane(lane, QStringLiteral("lane closed: "));
        }
    });
    m_session->addLane(m_link.get(), std::make_unique<LaneLink>(*lane));
    m_lane = lane;
    // The lane broke its rules, was closed by the other side or stalled:
    // the peer closes, and the run has failed.
    if (Peer *peer = m_session->peerOf(lane)) {
        connect(peer, &Peer::closed, this, [this] {
            if (!m_lane)
                return; // the lane's own close
            m_problems.append(QStringLiteral("the lane ended"));
            // After the reports that come with it.
            QTimer::singleShot(0, this, [this] { finish(1); });
        });
    }
    while (!m_laneBacklog.isEmpty())
        m_session->handleArrival(lane, m_laneBacklog.takeFirst());
}

void BenchSide::begin()
{
    if (m_begun)
        return;
    m_begun = true;
    m_meter->start();

    QStringList paths;
    if (!m_options.sendList.isEmpty()) {
        QFile list(m_options.sendList);
        if (!list.open(QIODevice::ReadOnly)) {
            m_output.append(QStringLiteral("problem cannot read the send list"));
            finish(1);
            return;
        }
        while (!list.atEnd()) {
            const QString path = QString::fromUtf8(list.readLine()).trimmed();
            if (!path.isEmpty())
                paths.append(path);
        }
    }
    if (!paths.isEmpty()) {
        m_queueStart = MonotonicClock::micros();
        m_session->offer(paths);
    }
    if (m_session->queue().count() == 0)
        m_sendDone = true;
    checkDone();
}

void BenchSide::onArrivalHandled(const QByteArray &arrival)
{
    const qint64 previous = m_lastHandled;
    m_lastHandled = MonotonicClock::micros();
    // A file's content has been written once the arrival before its end
    // message has been handled, or this one when the end came joined to
    // the last content.  The files are pseudo-random, so content that ends
    // like the end message is not a concern here.
    const QByteArray end = TransferMessages::endMessage();
    if (arrival == end)
        m_contentDone.append(previous);
    else if (arrival.endsWith(end))
        m_contentDone.append(m_lastHandled);
}

void BenchSide::onFileReceived(const QString &path)
{
    // The file is in place some time after its end message was handled
    // (its sync and rename run off the event loop); files are put in place
    // in the order their end messages came.
    const qint64 contentDone = m_contentDone.isEmpty() ? m_lastHandled : m_contentDone.takeFirst();
    m_received.append({MonotonicClock::micros(), contentDone, path});
    // Let the receiver finish its handling before the side may stop.
    QTimer::singleShot(0, this, [this] { checkDone(); });
}

void BenchSide::checkDone()
{
    // A lane client's last files may still be on their way when its queue
    // run ends: it waits for the server to close.
    if (m_options.lane && m_client)
        return;
    if (m_begun && m_sendDone && m_received.size() >= m_options.expectFiles)
        finish(0);
}

void BenchSide::finish(int exitCode)
{
    if (m_finished)
        return;
    m_finished = true;
    m_meter->stop();

    QStringList lines = m_output;
    if (m_queueStart >= 0)
        lines.append(QStringLiteral("queue-start %1").arg(m_queueStart));
    if (m_queueDone >= 0)
        lines.append(QStringLiteral("queue-done %1").arg(m_queueDone));
    for (const qint64 t : m_link->nameTimes())
        lines.append(QStringLiteral("name %1").arg(t));
    for (const qint64 t : m_link->firstDataTimes())
        lines.append(QStringLiteral("data %1").arg(t));
    for (const qint64 t : m_link->endTimes())
        lines.append(QStringLiteral("end %1").arg(t));
    for (const Received &r : std::as_const(m_received))
        lines.append(QStringLiteral("received %1 %2 %3").arg(r.at).arg(r.lastData).arg(r.path));
    for (const QString &problem : std::as_const(m_problems))
        lines.append(QStringLiteral("problem ") + oneLine(problem));
    lines.append(QStringLiteral("peak-kib %1").arg(ProcessMemory::peakResidentKiB()));
    lines.append(QStringLiteral("max-gap-us %1").arg(m_meter->maxGapMicros()));
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto micros = [](const timeval &t) { return qint64(t.tv_sec) * 1000000 + qint64(t.tv_usec); };
    lines.append(QStringLiteral("cpu-us %1").arg(micros(usage.ru_utime) + micros(usage.ru_stime)));
    lines.append(QStringLiteral("done"));
    printNow(lines.join(QLatin1Char('\n')));
    QCoreApplication::exit(exitCode);
}

} // namespace zelvo::bench
