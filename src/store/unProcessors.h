// How many processors this process may run on, for sizing its thread pools.
#pragma once

namespace kz {

// The processors in this thread's affinity mask (what taskset, a container or
// a cgroup's cpuset leaves it), at least 1; std::thread::hardware_concurrency
// counts the machine's instead, and threads beyond the mask only take turns.
unsigned UsableProcessors();

}  // namespace kz
