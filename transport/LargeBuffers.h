#pragma once

namespace zelvo {

// How the process's allocator treats the large buffers a transfer goes
// through (socket arrivals, blocks waiting for the disk, frames).
class LargeBuffers {
public:
    // Called first thing in main(): buffers of up to 32 MiB come from the
    // heap and a freed one stays there for the next, instead of each being
    // mapped fresh from the kernel, faulted in page by page and unmapped
    // again.  At transfer speed that churn cost about as much CPU as the
    // copying itself.  At most 32 MiB of freed memory is kept.
    static void keepForReuse();

    static constexpr int KeptBytes = 32 * 1024 * 1024;
};

} // namespace zelvo
