// How many processors this process may run on, for sizing its thread pools,
// and the one way work over a range is spread over them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <future>
#include <type_traits>
#include <vector>

namespace kz {

// The processors in this thread's affinity mask (what taskset, a container or
// a cgroup's cpuset leaves it), at least 1; std::thread::hardware_concurrency
// counts the machine's instead, and threads beyond the mask only take turns.
unsigned UsableProcessors();

// Splits items 0 to Count - 1 into runs, one for each processor this process
// may use but of at least Least items and at most Most runs, and calls
// Run(From, To) for each: the first on the calling thread, the others on
// threads of their own (or later on the caller's, where no thread starts).
// Gives what the runs return, in their order (nothing when they return void).
template <typename TRun>
auto InRuns(std::size_t Count, std::size_t Least, std::size_t Most, TRun&& Run) {
    using TResult = decltype(Run(std::size_t{}, std::size_t{}));
    const std::size_t Threads = std::clamp<std::size_t>(
        std::min<std::size_t>(UsableProcessors(), Count / std::max<std::size_t>(Least, 1)), 1,
        std::max<std::size_t>(Most, 1));
    const std::size_t Length = (Count + Threads - 1) / Threads;
    std::vector<std::future<TResult>> Later;
    for (std::size_t From = Length; From < Count; From += Length)
        Later.push_back(std::async(std::launch::async | std::launch::deferred, Run, From,
                                   std::min(From + Length, Count)));
    if constexpr (std::is_void_v<TResult>) {
        Run(std::size_t{0}, std::min(Length, Count));
        for (std::future<void>& Part : Later) Part.get();
    } else {
        std::vector<TResult> Results;
        Results.push_back(Run(std::size_t{0}, std::min(Length, Count)));
        for (std::future<TResult>& Part : Later) Results.push_back(Part.get());
        return Results;
    }
}

}  // namespace kz
