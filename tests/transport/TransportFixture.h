#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QList>
#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTest>

#include "ClientsByAddress.h"
#include "TcpClientUnit.h"
#include "TcpServerUnit.h"

namespace zelvo::test {

// Everything one unit handed over, and from which client (server side).
struct Arrivals {
    QList<QByteArray> pieces;
    QStringList senders;
    qsizetype bytes = 0;

    QByteArray joined() const
    {
        QByteArray all;
        for (const QByteArray &piece : pieces)
            all += piece;
        return all;
    }
    qsizetype size() const { return bytes; }
};

inline void collect(TcpClientUnit &unit, Arrivals &into)
{
    QObject::connect(&unit, &TcpClientUnit::dataArrived, &unit, [&into](const QByteArray &arrival) {
        into.pieces.append(arrival);
        into.bytes += arrival.size();
    });
}

inline void collect(ClientsByAddress &clients, Arrivals &into)
{
    QObject::connect(&clients, &ClientsByAddress::arrived, &clients,
                     [&into](const QByteArray &arrival, const QString &sender) {
                         into.pieces.append(arrival);
                         into.senders.append(sender);
                         into.bytes += arrival.size();
                     });
}

// Runs the event loop until `arrivals` hold at least `count` bytes.  Unlike
// QTRY_*, which pauses between polls, this hands over every arrival at once,
// so a large transfer runs at socket speed.
template <typename Unit, typename Signal>
bool waitForBytes(Unit &unit, Signal dataArrived, const Arrivals &arrivals, qsizetype count, int timeoutMs = 30000)
{
    QSignalSpy spy(&unit, dataArrived);
    const QDeadlineTimer deadline(timeoutMs);
    while (arrivals.bytes < count) {
        if (deadline.hasExpired() || !spy.wait(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
    }
    return arrivals.bytes >= count;
}

// Starts a connect and runs the event loop until its outcome: true when it
// connected, false when it failed.
inline bool connectAndWait(TcpClientUnit &client, const QString &address, int port, int timeoutMs = 15000)
{
    QSignalSpy connected(&client, &TcpClientUnit::connected);
    QSignalSpy failed(&client, &TcpClientUnit::connectFailed);
    client.connectToServer(address, port);
    if (!QTest::qWaitFor([&] { return connected.count() + failed.count() > 0; }, timeoutMs))
        return false;
    return connected.count() == 1 && failed.count() == 0;
}

// A loopback port on which nothing listens (bound once, then released).
inline quint16 unusedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Open descriptors of this process.
inline int openDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

} // namespace zelvo::test
