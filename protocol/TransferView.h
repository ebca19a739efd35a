#pragma once

#include <QString>

namespace zelvo {

// What the sender and the receiver show in the window.  Each program
// implements it over its own units (transfer status label, progress bar,
// progress group box, the buttons a transfer disables).
class TransferView {
public:
    virtual ~TransferView() = default;
    // Caption of the transfer status label ("正在发送文件：\r\n" + name, ...).
    virtual void setTransferStatus(const QString &text) = 0;
    // Sets the progress bar's position (kept clipped to 0..32767) and the
    // progress group box's caption to that position followed by "%".
    virtual void setProgress(int percent) = 0;
    // Progress bar to 0, group box caption back to "进度".
    virtual void resetProgress() = 0;
    // Enables or disables the units that a transfer locks (browse button,
    // and the connect button on the client).
    virtual void setTransferButtonsEnabled(bool enabled) = 0;
    // A problem the user must see without a modal box (a skipped entry,
    // a refused name, a file that could not be written).
    virtual void reportProblem(const QString &text) = 0;
};

} // namespace zelvo
