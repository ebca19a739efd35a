#pragma once

#include "RunOptions.h"
#include "WindowOptions.h"

namespace zelvo {

// What the client takes from outside: the run's settings (the port is the
// server's the connect button connects to) and, for its window, the
// desktop.
struct ClientOptions : settings::RunOptions, ui::WindowOptions {
};

} // namespace zelvo
