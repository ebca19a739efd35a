#include "TransferProgress.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

constexpr double MaxPercent = 32767.0; // what the progress bar keeps

} // namespace

int TransferProgress::percentOf(qint64 done, qint64 total)
{
    const double percent = double(done) / double(total) * 100.0;
    return std::isfinite(percent) ? int(std::trunc(std::clamp(percent, 0.0, MaxPercent))) : 0;
}

} // namespace zelvo
