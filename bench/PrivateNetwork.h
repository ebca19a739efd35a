#pragma once

#include <QString>

namespace zelvo::bench {

// Moves the calling thread (and every process and thread it starts from
// then on) into a network namespace of its own whose loopback is up, so a
// daemon the benchmark starts listens where nothing else on the machine
// can reach it or be in its way.  Needs root (CAP_SYS_ADMIN).
class PrivateNetwork {
public:
    // False with *why set when it cannot be made.
    static bool enter(QString *why);
};

} // namespace zelvo::bench
