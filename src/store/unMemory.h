// The allocator settings of a program that loads large collections. The store
// never calls this itself: the allocator belongs to the program, which sets it
// once at its start.
#pragma once

#include <malloc.h>

namespace kz {

// The threads that build a collection then grow their heaps in large steps
// rather than a page at a time: each step takes the process's memory-map lock,
// and threads that allocate at once would mostly wait for it.
inline void SetAllocatorForLoads() {
    mallopt(M_TOP_PAD, 16 << 20);
}

}  // namespace kz
