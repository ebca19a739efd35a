#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

namespace zelvo::cli {
class SignalCatcher;
} // namespace zelvo::cli

namespace zelvo::ui {

class Window;

// Ends a program with a window the normal way when it is told to end from
// outside: SIGTERM (systemctl stop, kill, a stopping script), SIGHUP (the
// terminal or the desktop session going), SIGINT (Ctrl+C), or the session
// manager's end of the desktop session.  Every window on show is closed as
// its close button closes it, so the main window writes its settings and
// transfers under way are abandoned as a close abandons them; then the
// program ends with 0.
//
// Make it before the main window's start-up, so that an end asked for
// while the start-up picture shows is honoured too: the picture closes at
// once, the main window once start-up has read the settings it writes back
// (closing it before would write its design-time values over them).
class GracefulEnd : public QObject {
    Q_OBJECT
public:
    explicit GracefulEnd(Window &mainWindow, QObject *parent = nullptr);
    ~GracefulEnd() override;

    GracefulEnd(const GracefulEnd &) = delete;
    GracefulEnd &operator=(const GracefulEnd &) = delete;

    // Runs the application's event loop unless an end was asked for
    // already; the program's exit status.
    int exec();

private:
    void end();
    void closeMainWindow();

    QPointer<Window> m_mainWindow;
    std::unique_ptr<cli::SignalCatcher> m_signals;
    bool m_ending = false;
};

} // namespace zelvo::ui
