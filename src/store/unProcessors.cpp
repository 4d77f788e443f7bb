#include "unProcessors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace kz {

unsigned UsableProcessors() {
    // A mask large enough for any machine this runs on; CPU_ALLOC sizes it.
    constexpr int MostProcessors = 4096;
    cpu_set_t* Mask = CPU_ALLOC(MostProcessors);
    const std::size_t Size = CPU_ALLOC_SIZE(MostProcessors);
    unsigned Count = 0;
    if (Mask && sched_getaffinity(0, Size, Mask) == 0) Count = CPU_COUNT_S(Size, Mask);
    if (Mask) CPU_FREE(Mask);
    if (Count == 0) Count = std::thread::hardware_concurrency();
    return std::max(1u, Count);
}

}  // namespace kz
