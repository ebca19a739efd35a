#pragma once

#include <functional>

#include "ServerRunOptions.h"
#include "WindowOptions.h"

namespace zelvo {

// What the server takes from outside: the run's settings and networks
// and, for its window, the desktop.
struct ServerOptions : ServerRunOptions, ui::WindowOptions {
    // Whether the desktop has a system tray; empty: the platform's answer.
    std::function<bool()> trayAvailable;
};

} // namespace zelvo
