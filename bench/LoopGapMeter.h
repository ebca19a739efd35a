#pragma once

#include <QObject>
#include <QTimer>

namespace zelvo::bench {

// Measures how long the event loop is held up: a short repeating timer
// notes the largest time between two of its ticks.  With a 5 ms interval a
// loop that is never blocked shows gaps of about 5 ms.
class LoopGapMeter : public QObject {
public:
    explicit LoopGapMeter(int intervalMs = 5, QObject *parent = nullptr);

    void start();
    // Takes a last sample first, so a hold-up that ends just before the
    // stop (a handler that finished the run) is counted too.
    void stop();
    qint64 maxGapMicros() const { return m_maxGap; }

private:
    void sample();

    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_maxGap = 0;
};

} // namespace zelvo::bench
