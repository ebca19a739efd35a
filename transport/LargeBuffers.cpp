#include "LargeBuffers.h"

#include <malloc.h>

namespace zelvo {

void LargeBuffers::keepForReuse()
{
    // Setting the mapping threshold also stops glibc from moving it on its
    // own; the trim threshold bounds what the heap keeps after frees.
    ::mallopt(M_MMAP_THRESHOLD, KeptBytes);
    ::mallopt(M_TRIM_THRESHOLD, KeptBytes);
}

} // namespace zelvo
