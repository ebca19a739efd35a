#pragma once

#include <QList>
#include <QObject>
#include <csignal>
#include <memory>
#include <utility>
#include <vector>

class QSocketNotifier;

namespace zelvo::cli {

// Turns Unix signals (SIGINT, SIGTERM, SIGHUP) into a Qt signal on the event
// loop, for the window-less runs and the windows alike.
// The handler only writes the signal number into one end of a socket pair,
// which is all a handler may safely do; a socket notifier on the other end
// reads it back, so whatever follows runs as ordinary event-loop code.
// One catcher at a time; the earlier handling is restored when it goes.
class SignalCatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalCatcher(const QList<int> &signalNumbers, QObject *parent = nullptr);
    ~SignalCatcher() override;

    SignalCatcher(const SignalCatcher &) = delete;
    SignalCatcher &operator=(const SignalCatcher &) = delete;

    // False when the socket pair could not be made (nothing is caught).
    bool isValid() const;

Q_SIGNALS:
    void caught(int signalNumber);

private:
    static void onSignal(int signalNumber);
    void readPending();

    int m_readFd = -1;
    int m_writeFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<std::pair<int, struct sigaction>> m_previous;
};

} // namespace zelvo::cli
