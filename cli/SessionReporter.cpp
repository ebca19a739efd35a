/*
 * Turns a TransferSession's signals into console lines and drives the live ProgressLine in both
 * directions. Problems wait in m_unclaimed so that a following entrySkipped can claim the same
 * text; that text is then printed once, with the entry's name. Every printed line first flushes
 * the unclaimed problems, which keeps the order in which they arose. A problem or an unqueued path
 * sets m_hadProblem, which decides the exit status.
 */
#include "SessionReporter.h"

#include <QFileInfo>

#include "Console.h"
#include "TransferSession.h"

namespace zelvo::cli {

SessionReporter::SessionReporter(TransferSession &session, ProgressMonitor &monitor, Console &console,
                                 QObject *parent)
    : QObject(parent), m_console(console), m_progress(console, monitor)
{
    connect(&session, &TransferSession::transferStarted, this, &SessionReporter::onStarted);
    connect(&session, &TransferSession::progressChanged, this, &SessionReporter::onProgress);
    connect(&session, &TransferSession::statusCleared, this,
            [this](TransferDirection direction) { m_progress.stop(direction); });
    connect(&session, &TransferSession::progressReset, this, [this](TransferDirection direction) {
        m_progress.stop(direction);
        // Started but unreported sends are forgotten, so a later fileSent falls back to
        // m_sendTotal.
        if (direction == TransferDirection::Send)
            m_sending.clear();
    });
    connect(&session, &TransferSession::fileSent, this, &SessionReporter::onSent);
    connect(&session, &TransferSession::fileReceived, this, [this](const QString &path) {
        m_progress.stop(TransferDirection::Receive);
        print(tr("received %1 bytes: %2").arg(QFileInfo(path).size()).arg(path));
    });
    connect(&session, &TransferSession::queueRunFinished, this,
            [this] { print(tr("send queue done")); });
    // The session reports every problem; a skipped entry comes right after
    // it as well, with the entry's name, and claims it.
    connect(&session, &TransferSession::problem, this, &SessionReporter::onProblem);
    connect(&session, &TransferSession::entrySkipped, this, &SessionReporter::onSkipped);
    connect(&session, &TransferSession::notice, this, [this](const QString &text) { print(tr("notice: %1").arg(text)); });
}

void SessionReporter::reportNotQueued(const QStringList &problems)
{
    for (const QString &text : problems) {
        m_hadProblem = true;
        print(tr("skipped: %1").arg(text));
    }
}

bool SessionReporter::hadProblem() const
{
    return m_hadProblem;
}

void SessionReporter::onStarted(TransferDirection direction, const QString &name)
{
    if (direction == TransferDirection::Send) {
        // A new send has no known size until its first progress report.
        m_sendTotal = 0;
        m_sending.append({name, 0});
        print(tr("sending %1").arg(name));
    } else {
        print(tr("receiving %1").arg(name));
    }
    m_progress.start(direction, name);
}

void SessionReporter::onProgress(const TransferProgress &progress)
{
    if (progress.direction == TransferDirection::Send) {
        m_sendTotal = progress.bytesTotal;
        // Only the newest file's size is updated, and only when the report names it.
        if (!m_sending.isEmpty() && m_sending.last().first == progress.name)
            m_sending.last().second = progress.bytesTotal;
    }
}

void SessionReporter::onSent(const QString &name)
{
    // Files begun before it and not reported sent were given up.
    qint64 size = m_sendTotal;
    // Example: with a, b and c pending, "sent b" takes b's size, drops a and b and keeps c, so the
    // live line stays. An unknown name leaves the list as it is and prints the last reported
    // total.
    for (qsizetype i = 0; i < m_sending.size(); ++i) {
        if (m_sending.at(i).first == name) {
            size = m_sending.at(i).second;
            m_sending.remove(0, i + 1);
            break;
        }
    }
    // The live line stays while a later file is being sent.
    if (m_sending.isEmpty())
        m_progress.stop(TransferDirection::Send);
    print(tr("sent %1 (%2 bytes)").arg(name).arg(size));
}

void SessionReporter::onProblem(const QString &text)
{
    m_hadProblem = true;
    const bool first = m_unclaimed.isEmpty();
    m_unclaimed.append(text);
    // Whatever no signal claims by the time control is back in the event
    // loop is printed as it is.
    if (first)
        QMetaObject::invokeMethod(this, &SessionReporter::printUnclaimed, Qt::QueuedConnection);
}

void SessionReporter::onSkipped(const QString &name, const QString &reason)
{
    // The reason must match a problem's text exactly to claim it; otherwise that problem still
    // prints on its own.
    claim(reason);
    print(tr("skipped %1: %2").arg(name, reason));
}

void SessionReporter::print(const QString &text)
{
    // Pending problems go out first, so they never appear after an event that came later.
    printUnclaimed();
    m_console.line(text);
}

bool SessionReporter::claim(const QString &text)
{
    return m_unclaimed.removeOne(text);
}

void SessionReporter::printUnclaimed()
{
    // The list is emptied first, so the queued call after a print finds nothing to repeat.
    const QStringList texts = std::exchange(m_unclaimed, {});
    for (const QString &text : texts)
        m_console.line(tr("problem: %1").arg(text));
}

} // namespace zelvo::cli
