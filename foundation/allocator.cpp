#include "foundation/allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void KQAllocator_FixLargeBlocks()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, int(KQ_LARGE_BLOCK_BYTES));
#endif
}
