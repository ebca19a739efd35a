#pragma once

#include <QCoreApplication>
#include <QString>

namespace zelvo {
class TransferRate;
}

namespace zelvo::ui {

// The progress group box's caption in the window's words.
class ProgressCaption {
    Q_DECLARE_TR_FUNCTIONS(zelvo::ui::ProgressCaption)
public:
    // "68%", then as they become known the speed and the remaining time,
    // two spaces apart: "68%  500 KB/s  剩余 0:42".
    static QString of(int percent, const TransferRate &rate);
    // A send run over the lane: the file's percentage, files done of files
    // queued, then the run's speed and remaining time as runRate knows
    // them: "68%  3/10 个文件  25 MB/s  剩余 1:42".
    static QString ofRun(int percent, int filesDone, int filesQueued, const TransferRate &runRate);

private:
    // The speed and the remaining time as far as rate knows them, each
    // after two spaces.
    static QString rateFigures(const TransferRate &rate);
};

} // namespace zelvo::ui
