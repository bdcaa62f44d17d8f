// How the program's allocator treats large blocks.
#pragma once

#include <cstddef>

// Blocks of at least this size get mappings of their own.
inline constexpr std::size_t KQ_LARGE_BLOCK_BYTES = std::size_t(4) << 20;

// Call once at start, before the first large block. The C library's allocator raises its threshold for
// own mappings to the size of every large block freed; after a message of ten megabytes, the next one
// grows its buffer inside the heap, where each step's copy and the freed steps stay resident. A fixed
// threshold keeps a large block's growth a remapping and gives it back to the system once it is freed.
void KQAllocator_FixLargeBlocks();
