#pragma once

#include <QObject>

class QSocketNotifier;

namespace zelvo::bench {

class LoopGapMeter;

// A control beside a measurement: a process that does nothing but measure
// how long its own event loop is held up.  What it sees comes from the
// machine (other processes competing for the cores), not from the engine,
// so the sides' gaps can be read against it.  It runs until its standard
// input ends, then prints "max-gap-us N" and "done".
class IdleSide : public QObject {
public:
    explicit IdleSide(QObject *parent = nullptr);
    ~IdleSide() override;

    // Runs the event loop until standard input ends; the exit code.
    int exec();

private:
    void onInput();

    LoopGapMeter *m_meter;
    QSocketNotifier *m_input;
};

} // namespace zelvo::bench
