/*
 * Turns SIGINT and SIGTERM into a flag the benchmark polls with raised(). install() must run
 * first.
 */
#include "StopFlag.h"

#include <csignal>

namespace zelvo::bench {

namespace {

volatile std::sig_atomic_t g_raised = 0;

extern "C" void onStopSignal(int)
{
    g_raised = 1;
}

} // namespace

void StopFlag::install()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts, instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopFlag::raised()
{
    return g_raised != 0;
}

} // namespace zelvo::bench
