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
    // Articles are handed to the builder threads in runs of about this many
    // bytes; each builder holds one run's bytes while the collection grows.
    std::uint64_t RunBytes = 512 << 10;
    // How many threads build articles in a parallel load; 0: chosen from the cores.
    unsigned BuilderThreads = 0;
};

// The tuning for tests: blocks of a few dozen bytes, every load parallel.
inline constexpr TStoreTuning SmallTuning{64, 0, 256, 3};

}  // namespace kz
