#pragma once

#include <QElapsedTimer>
#include <QString>

namespace zelvo {

// Lines about refused connections on standard error, at most Burst of them
// in any WindowMs: a flood of connections from a stranger must not flood
// the log (nor the disk of a journal behind it).  The lines held back are
// counted, and the next line that goes out says how many there were.
class RefusalLog {
public:
    static constexpr int Burst = 10;
    static constexpr int WindowMs = 10000;

    // Whether a line about a refusal may go out now; when it may, *held is
    // how many were held back since the last one that went out.
    bool admit(int *held);

private:
    QElapsedTimer m_window; // since the first line of the current window
    int m_lines = 0;        // lines out in the current window
    int m_held = 0;
};

} // namespace zelvo
