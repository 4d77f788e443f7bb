// What every benchmark needs besides its subject: timing, best of a few runs or
// the median of fresh rounds, a cold page cache, the processors it may use, the
// shell for the plain copies it compares with, and the memory high-water mark.
#pragma once

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "generate.h"

namespace bench {

inline constexpr int Repeats = 3;

// Rounds of the figures a user meets (start-up, load, "Ok", closing): the
// median of at least this many, with the fastest and the slowest.
inline constexpr int Rounds = 5;

inline double Seconds(const std::function<void()>& Work) {
    const auto Start = std::chrono::steady_clock::now();
    Work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// The best of a few runs; Prepare runs untimed before each.
inline double Best(
    const std::function<void()>& Work, const std::function<void()>& Prepare = [] {}) {
    double Fastest = 1e30;
    for (int Run = 0; Run < Repeats; ++Run) {
        Prepare();
        Fastest = std::min(Fastest, Seconds(Work));
    }
    return Fastest;
}

inline std::string Quote(const std::filesystem::path& Path) {
    return "'" + Path.string() + "'";
}

inline void Shell(const std::string& Command) {
    if (std::system(Command.c_str()) != 0) throw std::runtime_error("failed: " + Command);
}

// Writes back dirty pages so that one measurement does not pay for another's.
inline void Settle() {
    sync();
}

// The floors of a durable save, measured side by side with it in one round:
// File copied to Copy, and copied and flushed to disk; each starts without the
// copy and with the disk settled. The copy is removed after them.
struct TCopyFloors {
    double Copy = 0, CopySync = 0;
};

inline TCopyFloors CopyFloors(const std::filesystem::path& File,
                              const std::filesystem::path& Copy) {
    const auto Clean = [&] { std::filesystem::remove(Copy), Settle(); };
    TCopyFloors Floors;
    Clean();
    Floors.Copy = Seconds([&] { Shell("cp " + Quote(File) + " " + Quote(Copy)); });
    Clean();
    Floors.CopySync = Seconds(
        [&] { Shell("cp " + Quote(File) + " " + Quote(Copy) + " && sync " + Quote(Copy)); });
    Clean();
    return Floors;
}

// The median, fastest and slowest of a few rounds.
struct TStats {
    double Median = 0, Min = 0, Max = 0;
};

inline TStats StatsOf(std::vector<double> Values) {
    if (Values.empty()) return {};
    std::sort(Values.begin(), Values.end());
    const std::size_t Half = Values.size() / 2;
    const double Median = Values.size() % 2 ? Values[Half] : (Values[Half - 1] + Values[Half]) / 2;
    return {Median, Values.front(), Values.back()};
}

// Each round's figure over its floor measured in the same round.
inline std::vector<double> Ratios(const std::vector<double>& Figures,
                                  const std::vector<double>& Floors) {
    std::vector<double> Result;
    for (std::size_t I = 0; I < Figures.size() && I < Floors.size(); ++I)
        Result.push_back(Figures[I] / Floors[I]);
    return Result;
}

// Writes back dirty pages and empties the page cache, so that the next run
// reads its file from the disk as a user's first start of the day does. False
// when the kernel refused (only root may).
inline bool DropCaches() {
    sync();
    std::ofstream Drop("/proc/sys/vm/drop_caches");
    Drop << "3\n";
    Drop.flush();
    return static_cast<bool>(Drop);
}

// What the figures were measured under: the processors this process may run
// on (children inherit them), the machine's load, and whether the page cache
// was dropped before each run.
inline std::string Conditions(bool CacheDropped) {
    cpu_set_t Mask;
    CPU_ZERO(&Mask);
    const int Allowed = sched_getaffinity(0, sizeof Mask, &Mask) == 0 ? CPU_COUNT(&Mask) : -1;
    std::string Load = "?";
    if (std::ifstream Average("/proc/loadavg"); Average) std::getline(Average, Load);
    return "processors: " + std::to_string(Allowed) + " of " +
           std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
           " (affinity mask); load average: " + Load + "; page cache: " +
           (CacheDropped ? "dropped before each run"
                         : "COULD NOT be dropped (not root): runs after the first read warm files");
}

// The peak resident memory of this process, from the kernel's high-water mark.
inline std::size_t PeakResidentBytes() {
    std::ifstream Status("/proc/self/status");
    for (std::string Line; std::getline(Status, Line);)
        if (Line.starts_with("VmHWM:")) return std::stoull(Line.substr(6)) * 1024;
    return 0;
}

// The command line of a benchmark: "[--dir FOLDER] [--shape long|short]
// [--start-up-only] [--over-limit] [--rounds N] [COUNT ...]", by default
// 100,000 and 1,000,000 articles of both shapes in the build's bench folder.
struct TBenchArgs {
    std::filesystem::path Parent = KZ_BENCH_DIR;
    std::vector<std::size_t> Counts;
    std::vector<TShape> Shapes;
    bool StartUpOnly = false;  // only the start-up, the load and their floor
    bool OverLimit = false;    // only a file over the memory limit: the time until the box
    bool CloseOnly = false;    // only the closes of the real program and their floors
    int Rounds = bench::Rounds;
};

inline TBenchArgs ParseBenchArgs(const std::vector<std::string>& Args) {
    TBenchArgs Parsed;
    for (std::size_t I = 0; I < Args.size(); ++I) {
        if (Args[I] == "--dir" && I + 1 < Args.size())
            Parsed.Parent = Args[++I];
        else if (Args[I] == "--shape" && I + 1 < Args.size())
            Parsed.Shapes.push_back(Args[++I] == "short" ? TShape::Short : TShape::Long);
        else if (Args[I] == "--start-up-only")
            Parsed.StartUpOnly = true;
        else if (Args[I] == "--over-limit")
            Parsed.OverLimit = true;
        else if (Args[I] == "--close-only")
            Parsed.CloseOnly = true;
        else if (Args[I] == "--rounds" && I + 1 < Args.size())
            Parsed.Rounds = std::max(1, std::stoi(Args[++I]));
        else
            Parsed.Counts.push_back(std::stoull(Args[I]));
    }
    if (Parsed.Counts.empty() && Parsed.OverLimit) Parsed.Counts = {10'000'000};
    if (Parsed.Counts.empty()) Parsed.Counts = {100'000, 1'000'000};
    if (Parsed.Shapes.empty()) Parsed.Shapes = {TShape::Long, TShape::Short};
    return Parsed;
}

// One load or start-up in a fresh process: its time and its peak memory.
struct TChildRun {
    double Seconds = 0;
    std::size_t PeakBytes = 0;
};

// The child mode "--load-only FOLDER": loads the folder's file and prints the
// time it took, the peak memory in bytes and the count of articles, then
// leaves without freeing anything (freeing is not part of a load).
[[noreturn]] inline void LoadOnly(const std::filesystem::path& Folder) {
    kz::TCollection Articles;
    const double Time = Seconds([&] { kz::TArticleStore(Folder).LoadArticles(Articles); });
    std::printf("%.9g %zu %zu\n", Time, PeakResidentBytes(), Articles.size());
    std::fflush(stdout);
    std::_Exit(0);
}

// Runs this program afresh in its child mode "--load-only", as the program
// loads: once, into a fresh process, so that neither the time nor the peak
// carries another run's heap.
inline TChildRun LoadInAChild(const std::filesystem::path& Folder) {
    const std::string Command =
        Quote(std::filesystem::read_symlink("/proc/self/exe")) + " --load-only " + Quote(Folder);
    FILE* Child = popen(Command.c_str(), "r");
    if (!Child) throw std::runtime_error("cannot start " + Command);
    TChildRun Result;
    unsigned long long Peak = 0, Loaded = 0;
    const int Got = std::fscanf(Child, "%lf %llu %llu", &Result.Seconds, &Peak, &Loaded);
    if (pclose(Child) != 0 || Got != 3) throw std::runtime_error("failed: " + Command);
    Result.PeakBytes = Peak;
    return Result;
}

// A new empty folder under Parent.

inline std::filesystem::path TemporaryFolder(const std::filesystem::path& Parent) {
    std::filesystem::create_directories(Parent);
    std::string Template = (Parent / "bench-tmp.XXXXXX").string();
    if (!mkdtemp(Template.data()))
        throw std::runtime_error("cannot create a folder in " + Parent.string());
    return Template;
}

}  // namespace bench
