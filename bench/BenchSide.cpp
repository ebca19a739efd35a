#include "BenchSide.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

#include "BenchView.h"
#include "ClientLink.h"
#include "FileReceiver.h"
#include "FileSender.h"
#include "LoopGapMeter.h"
#include "MonotonicClock.h"
#include "ProcessMemory.h"
#include "QtClock.h"
#include "RecordingLink.h"
#include "ServerLink.h"
#include "TcpClientUnit.h"
#include "TcpServerUnit.h"
#include "Timer.h"
#include "TransferState.h"
#include "VectorSendQueue.h"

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
    , m_state(std::make_unique<TransferState>())
    , m_view(std::make_unique<BenchView>())
    , m_queue(std::make_unique<VectorSendQueue>())
    , m_clock(std::make_unique<QtClock>())
    , m_meter(std::make_unique<LoopGapMeter>(5))
{
    m_chunkTimer = new ui::Timer(QStringLiteral("时钟1"), this);
    m_queueTimer = new ui::Timer(QStringLiteral("时钟2"), this);

    TransferLink *programLink = nullptr;
    if (m_options.server) {
        m_server = new TcpServerUnit(0, this);
        m_serverLink = std::make_unique<ServerLink>(*m_server, m_state->clientAddress);
        programLink = m_serverLink.get();
    } else {
        m_client = new TcpClientUnit(this);
        m_clientLink = std::make_unique<ClientLink>(*m_client);
        programLink = m_clientLink.get();
    }
    m_link = std::make_unique<RecordingLink>(*programLink);
    m_sender = std::make_unique<FileSender>(*m_state, *m_view, *m_link, *m_queue, *m_queueTimer, *m_chunkTimer,
                                            *m_clock);
    m_sender->setFastPace(m_options.fastPace);
    QString saveDir = m_options.saveDirectory;
    if (!saveDir.endsWith(QLatin1Char('/')))
        saveDir += QLatin1Char('/');
    m_receiver = std::make_unique<FileReceiver>(*m_state, *m_view, [saveDir] { return saveDir; });

    connect(m_sender.get(), &FileSender::queueRunFinished, this, [this] {
        m_queueDone = MonotonicClock::micros();
        m_sendDone = true;
        checkDone();
    });
    connect(m_receiver.get(), &FileReceiver::fileReceived, this, &BenchSide::onFileReceived);

    if (m_server) {
        connect(m_server, &TcpServerUnit::clientEntered, this, [this](const QString &address) {
            m_state->clientAddress = address;
            m_state->connected = true;
            begin();
        });
        connect(m_server, &TcpServerUnit::clientLeft, this, [this](const QString &) { m_state->connected = false; });
        connect(m_server, &TcpServerUnit::dataArrived, this,
                [this](const QByteArray &arrival, const QString &) { onArrival(arrival); });
    } else {
        connect(m_client, &TcpClientUnit::connectionClosed, this, [this] { m_state->connected = false; });
        connect(m_client, &TcpClientUnit::dataArrived, this, [this](const QByteArray &arrival) { onArrival(arrival); });
    }
}

BenchSide::~BenchSide()
{
    // Engine first, then the units it talks to.
    m_sender.reset();
    m_receiver.reset();
    m_link.reset();
    m_serverLink.reset();
    m_clientLink.reset();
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
        printNow(QStringLiteral("port %1").arg(m_server->port()));
    } else {
        if (!m_client->connectTo(QStringLiteral("127.0.0.1"), m_options.port)) {
            printNow(QStringLiteral("problem cannot connect to port %1").arg(m_options.port));
            return 1;
        }
        m_state->connected = true;
        QTimer::singleShot(0, this, [this] { begin(); });
    }
    return QCoreApplication::exec();
}

void BenchSide::begin()
{
    if (m_begun)
        return;
    m_begun = true;
    m_meter->start();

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
                m_queue->append(QFileInfo(path).fileName(), path);
        }
    }
    if (m_queue->count() > 0) {
        m_queueStart = MonotonicClock::micros();
        m_sender->startQueueRun();
    } else {
        m_sendDone = true;
    }
    checkDone();
}

void BenchSide::onArrival(const QByteArray &arrival)
{
    m_receiver->handleArrival(arrival);
    m_lastHandled = MonotonicClock::micros();
}

void BenchSide::onFileReceived(const QString &path)
{
    // Raised while the end message is handled: m_lastHandled still tells
    // when the arrival before it (the last content) had been written.
    m_received.append({MonotonicClock::micros(), m_lastHandled, path});
    // Let the receiver finish its handling before the side may stop.
    QTimer::singleShot(0, this, [this] { checkDone(); });
}

void BenchSide::checkDone()
{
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
    for (const QString &problem : m_view->problems())
        lines.append(QStringLiteral("problem ") + oneLine(problem));
    lines.append(QStringLiteral("peak-kib %1").arg(ProcessMemory::peakResidentKiB()));
    lines.append(QStringLiteral("max-gap-us %1").arg(m_meter->maxGapMicros()));
    lines.append(QStringLiteral("done"));
    printNow(lines.join(QLatin1Char('\n')));
    QCoreApplication::exit(exitCode);
}

} // namespace zelvo::bench
