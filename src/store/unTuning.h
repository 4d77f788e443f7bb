// The sizes that shape a load and a save. Production uses the defaults; tests,
// fault tables and fuzz targets use small ones, so that a small file goes
// through every block boundary and through the threaded load.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kz {

struct TStoreTuning {
    // Lines are read and written in blocks of this size.
    std::size_t BlockSize = 1 << 20;
    // Files from this size on are loaded with the passes overlapped and the
    // articles built on several threads; below it, threads cost more than they save.
    std::uint64_t ParallelFrom = 8 << 20;
    // A load reads the comment-free copy into the collection's blocks of about
    // this many bytes (whole large pages, where the system gives them).
    std::size_t LoadBlockSize = 8 << 20;
    // The processors a load plans its threads for; 0: those this process may use.
    unsigned LoadThreads = 0;
};

// The tuning for tests: blocks of a few dozen bytes, every load parallel with
// every stage on a thread of its own.
inline constexpr TStoreTuning SmallTuning{64, 0, 256, 4};

}  // namespace kz
