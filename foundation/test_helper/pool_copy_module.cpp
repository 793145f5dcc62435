// A loadable library with a copy of the block pool of its own, as every plug-in has: the static
// libraries' symbols stay local to it.
#include <cstddef>

#include "ox/block_pool.h"

#define POOL_COPY_EXPORT extern "C" __attribute__((visibility("default")))

POOL_COPY_EXPORT void* pool_copy_allocate(std::size_t bytes) { return ox::pool_allocate(bytes); }
POOL_COPY_EXPORT std::size_t pool_copy_live_blocks() { return ox::pool_live_blocks(); }
