#include "GracefulEnd.h"

#include <QApplication>
#include <QGuiApplication>
#include <csignal>

#include "SignalCatcher.h"
#include "Window.h"

namespace zelvo::ui {

GracefulEnd::GracefulEnd(Window &mainWindow, QObject *parent)
    : QObject(parent)
    , m_mainWindow(&mainWindow)
    , m_signals(std::make_unique<cli::SignalCatcher>(QList<int>{SIGTERM, SIGHUP, SIGINT}))
{
    connect(m_signals.get(), &cli::SignalCatcher::caught, this, &GracefulEnd::end);
#if QT_CONFIG(sessionmanager)
    // The session manager asks for the data to be saved; what follows may
    // be SIGTERM, or nothing before the process is gone.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &GracefulEnd::end, Qt::DirectConnection);
#endif
    // Whatever else makes the event loop stop leaves no window unsaved.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &GracefulEnd::closeMainWindow);
}

GracefulEnd::~GracefulEnd() = default;

int GracefulEnd::exec()
{
    if (!m_ending) {
        const int status = QApplication::exec();
        if (!m_ending)
            return status;
    }
    closeMainWindow();
    return 0;
}

void GracefulEnd::end()
{
    if (!m_ending) {
        m_ending = true;
        // The start-up picture, the About window and message boxes as well
        // as the main window, each as its close button would.
        QApplication::closeAllWindows();
        closeMainWindow();
    }
    // Also leaves a modal window's event loop, and makes any loop started
    // before the application's own return at once.
    QCoreApplication::exit(0);
}

void GracefulEnd::closeMainWindow()
{
    if (m_mainWindow && m_mainWindow->isVisible())
        m_mainWindow->close();
}

} // namespace zelvo::ui
