// The allocator settings of a program that loads large collections. The store
// never calls this itself: the allocator belongs to the program, which sets it
// once at its start.
#pragma once

#include <malloc.h>

#ifdef KZ_MIMALLOC
#include <mimalloc.h>
#endif

namespace kz {

// With glibc's allocator (sanitizer builds, tests), the threads that build a
// collection grow their heaps in steps of a whole thread heap (64 MB) rather
// than a page at a time: each step takes the process's memory-map lock, and
// threads that allocate at once would mostly wait for it. A program linked
// with mimalloc (KZ_MIMALLOC) has it replace malloc; the call to it here also
// keeps the linker from dropping the library as unused.
inline void SetAllocatorForLoads() {
#ifdef KZ_MIMALLOC
    mi_option_disable(mi_option_verbose);
#endif
    mallopt(M_TOP_PAD, 64 << 20);
}

}  // namespace kz
