#pragma once

namespace zelvo::bench {

// Runs every flood shape in a fresh process of this program (FloodProbe)
// and prints one table row per shape.
class FloodRunner {
public:
    explicit FloodRunner(bool showReports) : m_showReports(showReports) {}
    int run();

private:
    bool m_showReports;
};

} // namespace zelvo::bench
