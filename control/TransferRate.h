#pragma once

#include <QString>
#include <QtGlobal>
#include <deque>
#include <optional>

namespace zelvo {

// Speed of one transfer averaged over the last few seconds, and the time
// it still needs at that speed.  Time is passed in by the caller (in
// milliseconds on any steady clock), so nothing here reads a clock.
//
// The speed is the bytes done within the last WindowMs divided by that
// time, which follows a change of pace within the window and drops to
// zero after a stall as long as the window.  Progress reports are only
// used when they come in, so a caller that wants a stall to show calls
// update() also while nothing arrives.
class TransferRate {
public:
    static constexpr qint64 WindowMs = 5000;
    // No speed is given for less time than this: a first burst would show
    // a wild figure.
    static constexpr qint64 MinSpanMs = 500;
    // No remaining time is given before the transfer has run this long.
    static constexpr qint64 RemainingAfterMs = 2000;

    // Starts over for a transfer of total bytes (0 or less: unknown) at
    // nowMs, with nothing done yet.
    void start(qint64 nowMs, qint64 total);
    // bytesDone bytes of the transfer are done at nowMs.  Without start(),
    // the first call is taken as the start.
    void update(qint64 nowMs, qint64 bytesDone);
    // The total changed on the way (files queued during a run).
    void setTotal(qint64 total);

    // 0 while there is no speed to show yet (or nothing moves).
    double bytesPerSecond() const;
    // Seconds still needed at the current speed, rounded up; none before
    // RemainingAfterMs of transfer, without a speed, or when the total is
    // unknown.
    std::optional<qint64> remainingSeconds() const;

    // Speed with binary units, labelled as users know them: 1 KB = 1024
    // bytes.  One decimal below 10 of a unit, whole numbers above:
    // "312 B/s", "500 KB/s", "1.2 MB/s", "25 MB/s".
    static QString formatSpeed(double bytesPerSecond);
    // "0:42", "12:05", "1:02:03".
    static QString formatRemaining(qint64 seconds);

private:
    struct Sample {
        qint64 ms;
        qint64 bytes;
    };

    std::deque<Sample> m_samples; // oldest first; the first lies at or before the window's start
    qint64 m_startMs = 0;
    qint64 m_total = 0;
    qint64 m_done = 0;
    double m_speed = 0;
};

} // namespace zelvo
