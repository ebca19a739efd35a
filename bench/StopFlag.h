#pragma once

namespace zelvo::bench {

// Set by Ctrl-C or a termination request, so the benchmark can stop its
// side processes and remove its temporary folder before it ends.
class StopFlag {
public:
    static void install();
    static bool raised();
};

} // namespace zelvo::bench
