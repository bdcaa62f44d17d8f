#include "foundation/allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void KQAllocator_FixLargeBlocks()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, int(KQ_LARGE_BLOCK_BYTES));
    // A fixed threshold also fixes the trim threshold at its small default, so that the heap's top would
    // go back to the system and be faulted in again at every turn of a transfer: keep the relation the
    // dynamic setting keeps.
    mallopt(M_TRIM_THRESHOLD, int(2 * KQ_LARGE_BLOCK_BYTES));
#endif
}
