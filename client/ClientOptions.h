#pragma once

#include "RunOptions.h"
#include "WindowOptions.h"

class QHostAddress;

namespace zelvo {

class TcpClientUnit;

// What the client takes from outside: the run's settings (the port is the
// server's the connect button connects to) and, for its window, the
// desktop.
struct ClientOptions : settings::RunOptions, ui::WindowOptions {
    // Connects from the local address asked for, if any.
    void applyTo(TcpClientUnit &unit) const;
};

} // namespace zelvo
