/*
 * Runs an event loop whose only work is a LoopGapMeter ticking every 5 ms. exec() starts the
 * meter. onInput, called whenever standard input is readable, discards data until end of input or
 * a read error, then stops the meter, prints its largest gap and quits.
 */
#include "IdleSide.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "LoopGapMeter.h"

namespace zelvo::bench {

IdleSide::IdleSide(QObject *parent)
    : QObject(parent)
    , m_meter(new LoopGapMeter(5, this))
    , m_input(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this))
{
    connect(m_input, &QSocketNotifier::activated, this, &IdleSide::onInput);
}

IdleSide::~IdleSide() = default;

int IdleSide::exec()
{
    m_meter->start();
    return QCoreApplication::exec();
}

void IdleSide::onInput()
{
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN)))
        return; // anything written to it is ignored; only the end counts
    // Disabled so the notifier cannot fire again before the loop exits.
    m_input->setEnabled(false);
    m_meter->stop();
    std::printf("max-gap-us %lld\ndone\n", static_cast<long long>(m_meter->maxGapMicros()));
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

} // namespace zelvo::bench
