// What every benchmark needs besides its subject: timing, best of a few runs,
// the shell for the plain copies it compares with, and the memory high-water mark.
#pragma once

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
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

// The peak resident memory of this process, from the kernel's high-water mark.
inline std::size_t PeakResidentBytes() {
    std::ifstream Status("/proc/self/status");
    for (std::string Line; std::getline(Status, Line);)
        if (Line.starts_with("VmHWM:")) return std::stoull(Line.substr(6)) * 1024;
    return 0;
}

// Before each timed run: takes and touches memory, then frees it. These
// machines hand freed memory back to their host, and a run that finds none at
// hand pays for getting it back. A load takes about two and a half times the
// file in new memory (the scratch copy in the page cache and the collection),
// the plain copy beside it once the file: three times the file covers both, so
// that neither pays for what the other does not.
inline void WarmMemory(const std::filesystem::path& File) {
    const std::size_t Size = 3 * std::filesystem::file_size(File);
    void* Block = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Block == MAP_FAILED) return;
    std::memset(Block, 1, Size);
    munmap(Block, Size);
}

// The command line of a benchmark: "[--dir FOLDER] [--shape long|short]
// [--start-up-only] [COUNT ...]", by default 100,000 and 1,000,000 articles of
// both shapes in the build's bench folder.
struct TBenchArgs {
    std::filesystem::path Parent = KZ_BENCH_DIR;
    std::vector<std::size_t> Counts;
    std::vector<TShape> Shapes;
    bool StartUpOnly = false;  // only the start-up, the load and their floor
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
        else
            Parsed.Counts.push_back(std::stoull(Args[I]));
    }
    if (Parsed.Counts.empty()) Parsed.Counts = {100'000, 1'000'000};
    if (Parsed.Shapes.empty()) Parsed.Shapes = {TShape::Long, TShape::Short};
    return Parsed;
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
