#pragma once

#include <QObject>
#include <QList>
#include <QStringList>
#include <utility>

#include "ProgressLine.h"
#include "TransferProgress.h"

namespace zelvo {
class ProgressMonitor;
class TransferSession;
} // namespace zelvo

namespace zelvo::cli {

class Console;

// Writes what a transfer session does as one console line per event:
//   sending NAME / sent NAME (N bytes) / send queue done
//   receiving NAME / received N bytes: PATH
//   skipped NAME: REASON      a queue entry that could not be sent
//   skipped: REASON           a path that gave nothing to send
//   problem: TEXT             a refused name, a failed write, a file given
//                             up, a file that changed while it was sent
//   notice: TEXT              what is no failure (a drop's folders not kept)
// and keeps the live progress line.  It also remembers whether anything
// went wrong, which decides the exit status.
class SessionReporter : public QObject {
    Q_OBJECT
public:
    SessionReporter(TransferSession &session, ProgressMonitor &monitor, Console &console, QObject *parent = nullptr);

    // What TransferSession::enqueue said about paths that gave nothing.
    void reportNotQueued(const QStringList &problems);
    // An entry was skipped or refused, or a transfer failed.
    bool hadProblem() const;

private:
    void onStarted(TransferDirection direction, const QString &name);
    void onProgress(const TransferProgress &progress);
    void onSent(const QString &name);
    void onProblem(const QString &text);
    void onSkipped(const QString &name, const QString &reason);
    void print(const QString &text);
    bool claim(const QString &text);
    void printUnclaimed();

    Console &m_console;
    ProgressLine m_progress;
    // Problems the session reported that the skipped entry signal right
    // after it has not described yet.
    QStringList m_unclaimed;
    qint64 m_sendTotal = 0;
    // Files begun to be sent and not yet reported sent, with their sizes:
    // over the lane a file is sent once its receipt comes, which may be
    // while later files are being sent.
    QList<std::pair<QString, qint64>> m_sending;
    bool m_hadProblem = false;
};

} // namespace zelvo::cli
