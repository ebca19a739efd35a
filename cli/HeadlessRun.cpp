/*
 * Runs a program controller without a window. A SessionReporter writes the session's events to the
 * console, and a SignalCatcher turns SIGINT and SIGTERM into onSignal calls on the event loop. The
 * front end sets the save directory and queues paths, then calls exec(), which returns the status
 * the first finish() call chose. m_console is declared before the reporter, so it already exists
 * when the reporter is built on it.
 */
#include "HeadlessRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <csignal>

#include "ExitStatus.h"
#include "ProgramController.h"
#include "SaveFolderPath.h"
#include "SendQueueModel.h"
#include "SessionReporter.h"
#include "SignalCatcher.h"
#include "TransferSession.h"

namespace zelvo::cli {

QString HeadlessRun::signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    default:
        return tr("signal %1").arg(signalNumber);
    }
}

HeadlessRun::HeadlessRun(ProgramController &controller, QObject *parent)
    : QObject(parent)
    , m_session(controller.session())
    , m_reporter(std::make_unique<SessionReporter>(m_session, controller.progress(), m_console))
    , m_signals(std::make_unique<SignalCatcher>(QList<int>{SIGINT, SIGTERM}))
{
    connect(m_signals.get(), &SignalCatcher::caught, this, &HeadlessRun::onSignal);
}

HeadlessRun::~HeadlessRun()
{
    // The live line goes before the last lines a shell prints after us.
    m_console.setLive(QString());
    // The reporter stops listening before the session it listens to goes.
    m_reporter.reset();
}

TransferSession &HeadlessRun::session()
{
    return m_session;
}

Console &HeadlessRun::console()
{
    return m_console;
}

void HeadlessRun::setSaveDirectory(const QString &folder)
{
    // A relative folder is resolved against the working directory: "in" under "/work" becomes
    // "/work/in", and below it becomes "/work/in/".
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Both checks only warn; the path is set on the session either way.
    if (!QFileInfo(path).isDir())
        m_console.error(tr("warning: the save directory %1 is not a folder; nothing can be received")
                            .arg(path));
    else if (const SaveFolderPath::Result root = SaveFolderPath::openRoot(path); !root.ok())
        m_console.error(tr("warning: %1").arg(root.error));
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    m_session.setSaveDirectory(path);
}

void HeadlessRun::enqueue(const QStringList &paths)
{
    QStringList problems;
    m_session.enqueue(paths, &problems);
    m_reporter->reportNotQueued(problems);
}

bool HeadlessRun::isBusy() const
{
    // A non-empty queue counts as busy even between files, so a signal then still reports an
    // unfinished send.
    return m_session.isReceiving() || m_session.isSendingFile() || m_session.queue().count() > 0;
}

int HeadlessRun::completedStatus() const
{
    return m_reporter->hadProblem() ? ExitStatus::Incomplete : ExitStatus::Success;
}

void HeadlessRun::finish(int status)
{
    // Later calls are ignored, so the first status stays and the loop is exited only once.
    if (m_finished)
        return;
    m_finished = true;
    m_status = status;
    QCoreApplication::exit(status);
}

bool HeadlessRun::isFinished() const
{
    return m_finished;
}

int HeadlessRun::exec()
{
    // A run may end before its event loop starts (nothing to wait for).
    if (!m_finished)
        QCoreApplication::exec();
    // QCoreApplication::exit does nothing while no event loop runs, so a finish() before exec() is
    // honoured through m_finished; m_status holds what that finish() chose.
    return m_status;
}

void HeadlessRun::onSignal(int signalNumber)
{
    // While idle nothing is lost, so the run ends as if completed: 0, or 3 after a problem.
    if (!isBusy()) {
        finish(completedStatus());
        return;
    }
    const QString name = signalName(signalNumber);
    if (m_session.isReceiving())
        m_console.error(
            tr("stopped by %1 while receiving: the file not yet complete is discarded").arg(name));
    else
        m_console.error(tr("stopped by %1 before every file was sent").arg(name));
    // SIGINT gives 130 and SIGTERM gives 143.
    finish(ExitStatus::forSignal(signalNumber));
}

} // namespace zelvo::cli
