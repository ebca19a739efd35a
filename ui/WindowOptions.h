#pragma once

#include "Desktop.h"

namespace zelvo::ui {

// What a program's main window takes from the desktop.  The defaults are
// the real desktop: the start-up picture and the platform's dialogs.  Tests
// replace the parts they need to control.
struct WindowOptions {
    // Show the start-up picture window modally at the start of startUp().
    bool showStartupPicture = true;
    // The dialogs, the file manager and the browser; the platform's unless
    // replaced.
    Desktop desktop;
};

} // namespace zelvo::ui
