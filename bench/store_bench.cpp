// Times the article store against the plain copies it cannot avoid and measures
// the memory a load takes. Usage: store_bench [--dir FOLDER] [--shape long|short]
// [ARTICLES...] (default 100000 and 1000000 articles of both shapes, in a
// temporary folder under FOLDER).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "generate.h"
#include "support.h"
#include "unMemory.h"
#include "unStore.h"

using namespace kz;

namespace fs = std::filesystem;

namespace {

using namespace bench;

// Child mode: load the folder's file and print the time it took and the peak
// memory in bytes.
int LoadOnly(const fs::path& Folder) {
    TArticles Articles;
    const double Time = Seconds([&] { TArticleStore(Folder).LoadArticles(Articles); });
    std::cout << Time << ' ' << PeakResidentBytes() << ' ' << Articles.size() << '\n';
    std::cout.flush();
    std::_Exit(0);  // the program frees the collection at exit; that is not the load
}

struct TChildLoad {
    double Seconds = 0;
    std::size_t PeakBytes = 0;
};

// Runs this program afresh in child mode, as the program loads: once, into a
// fresh process, so that neither the time nor the peak carries another run's heap.
TChildLoad LoadInAChild(const fs::path& Folder) {
    const std::string Command =
        Quote(fs::read_symlink("/proc/self/exe")) + " --load-only " + Quote(Folder);
    FILE* Child = popen(Command.c_str(), "r");
    if (!Child) throw std::runtime_error("cannot start " + Command);
    TChildLoad Result;
    unsigned long long Peak = 0, Loaded = 0;
    const int Got = std::fscanf(Child, "%lf %llu %llu", &Result.Seconds, &Peak, &Loaded);
    if (pclose(Child) != 0 || Got != 3) throw std::runtime_error("failed: " + Command);
    Result.PeakBytes = Peak;
    return Result;
}

struct TFigures {
    TShape Shape = TShape::Long;
    std::size_t Articles = 0, FileBytes = 0, PeakBytes = 0;
    double Load = 0, LoadFloor = 0, Save = 0, Copy = 0, CopySync = 0;
    double Close = 0, MergingClose = 0;  // a close with the file as loaded, and changed since
};

// How many articles each side stores in place, and adds, before a close.
constexpr std::size_t SideChanges = 10;

// The close of a window that loaded Articles and stored SideChanges of them in
// place and as many new ones; with Changed, another program stored as many
// other ones and new ones meanwhile, and the close merges. Best of a few runs,
// each on a fresh load, with the backups removed.
double TimeClose(const fs::path& Folder, const TArticles& Articles, bool Changed) {
    std::optional<TArticleStore> Store;
    TArticles Window;
    std::map<std::size_t, TArticle> Loaded;
    const std::size_t Step = std::max<std::size_t>(1, Articles.size() / (2 * SideChanges + 1));
    const auto Prepare = [&] {
        TArticleStore(Folder).SaveArticles(Articles);
        for (const auto& Entry : fs::directory_iterator(Folder))
            if (Entry.path().filename().string().find(".~") != std::string::npos)
                fs::remove(Entry.path());
        Store.emplace(Folder);
        Store->LoadArticles(Window);
        Loaded.clear();
        for (std::size_t Change = 0; Change < SideChanges && Change * 2 * Step < Window.size();
             ++Change) {
            const std::size_t At = Change * 2 * Step;
            Loaded.emplace(At, Window[At]);
            Window[At].Title += " (here)";
            Window.push_back(TArticle{"New here " + std::to_string(Change), "R", {}});
        }
        if (Changed) {
            TArticles Theirs = Articles;
            for (std::size_t Change = 0;
                 Change < SideChanges && (Change * 2 + 1) * Step < Theirs.size(); ++Change) {
                Theirs[(Change * 2 + 1) * Step].Title += " (there)";
                Theirs.push_back(TArticle{"New there " + std::to_string(Change), "R", {}});
            }
            TArticleStore(Folder).SaveArticles(Theirs);
        }
        Settle();
    };
    return Best([&] { Store->SaveMerging(Window, Loaded); }, Prepare);
}

TFigures Measure(const fs::path& Folder, std::size_t Count, TShape Shape) {
    TFigures Figures;
    Figures.Shape = Shape;
    Figures.Articles = Count;
    const fs::path File = Folder / ArticlesFileName;
    const fs::path Copy = Folder / "copy.txt";
    {
        const TArticles Articles = Generate(Count, Shape);
        TArticleStore Store(Folder);
        Store.SaveArticles(Articles);  // the file the loads read; a fresh one needs no backup
        Settle();
        Figures.Save = Best([&] { Store.SaveArticles(Articles); }, Settle);
        Figures.Close = TimeClose(Folder, Articles, false);
        Figures.MergingClose = TimeClose(Folder, Articles, true);
        Store.SaveArticles(Articles);
    }
    Figures.FileBytes = fs::file_size(File);
    Figures.Copy = Best([&] { Shell("cp " + Quote(File) + " " + Quote(Copy)); },
                        [&] { fs::remove(Copy), Settle(); });
    Figures.CopySync =
        Best([&] { Shell("cp " + Quote(File) + " " + Quote(Copy) + " && sync " + Quote(Copy)); },
             [&] { fs::remove(Copy), Settle(); });
    fs::remove(Copy);

    // The load and its floor both start without a scratch copy, so that neither
    // pays for freeing the one an earlier run left.
    const fs::path Scratch = Folder / ScratchFileName;
    const auto Fresh = [&] { fs::remove(Scratch), Settle(), WarmMemory(File); };
    Figures.LoadFloor = Best(
        [&] {
            Shell("cat " + Quote(File) + " > " + Quote(Scratch) + "; cat " + Quote(Scratch) +
                  " > /dev/null");
        },
        Fresh);
    Figures.Load = 1e30;
    for (int Run = 0; Run < Repeats; ++Run) {
        Fresh();
        const TChildLoad Child = LoadInAChild(Folder);
        Figures.Load = std::min(Figures.Load, Child.Seconds);
        Figures.PeakBytes = std::max(Figures.PeakBytes, Child.PeakBytes);
    }
    fs::remove(File);
    fs::remove(Scratch);
    return Figures;
}

void PrintTable(const std::vector<TFigures>& Rows) {
    std::printf("%5s %9s %9s | %8s %8s %6s | %8s %8s %6s %9s %6s | %8s %6s\n", "shape", "articles",
                "file MB", "load s", "floor s", "ratio", "save s", "cp s", "ratio", "cp+sync s",
                "ratio", "peak MB", "ratio");
    for (const TFigures& Row : Rows) {
        const double Mb = 1024.0 * 1024.0;
        std::printf(
            "%5s %9zu %9.1f | %8.3f %8.3f %6.2f | %8.3f %8.3f %6.2f %9.3f %6.2f | %8.1f %6.2f\n",
            ShapeName(Row.Shape), Row.Articles, Row.FileBytes / Mb, Row.Load, Row.LoadFloor,
            Row.Load / Row.LoadFloor, Row.Save, Row.Copy, Row.Save / Row.Copy, Row.CopySync,
            Row.Save / Row.CopySync, Row.PeakBytes / Mb,
            static_cast<double>(Row.PeakBytes) / Row.FileBytes);
    }
    std::printf("\n%5s %9s | %8s %8s %8s %14s\n", "shape", "articles", "close s", "merge s",
                "load s", "(merge-close)/load");
    for (const TFigures& Row : Rows)
        std::printf("%5s %9zu | %8.3f %8.3f %8.3f %14.2f\n", ShapeName(Row.Shape), Row.Articles,
                    Row.Close, Row.MergingClose, Row.Load,
                    (Row.MergingClose - Row.Close) / Row.Load);
    std::printf(
        "goals: load <= 2x its floor (cat file > scratch; cat scratch), save <= 1.5x cp,\n"
        "       peak memory of a load <= 2x the file, a close that merges <= a close and one\n"
        "       load (%zu articles changed and %zu added on each side); best of %d runs each.\n",
        SideChanges, SideChanges, Repeats);
}

}  // namespace

int main(int Argc, char** Argv) {
    SetAllocatorForLoads();  // as the program does
    std::vector<std::string> Args(Argv + 1, Argv + Argc);
    if (Args.size() == 2 && Args[0] == "--load-only") return LoadOnly(Args[1]);
    // Leaves a file of COUNT articles of SHAPE in FOLDER, for a profiler's runs of --load-only.
    if (Args.size() == 4 && Args[0] == "--make-file") {
        const TShape Shape = Args[1] == "short" ? TShape::Short : TShape::Long;
        TArticleStore(Args[3]).SaveArticles(Generate(std::stoull(Args[2]), Shape));
        return 0;
    }

    const TBenchArgs Parsed = ParseBenchArgs(Args);

    fs::path Folder;
    int Status = 0;
    std::vector<TFigures> Rows;
    try {
        Folder = TemporaryFolder(Parsed.Parent);
        for (TShape Shape : Parsed.Shapes)
            for (std::size_t Count : Parsed.Counts) Rows.push_back(Measure(Folder, Count, Shape));
        PrintTable(Rows);
    } catch (const std::exception& Error) {
        std::cerr << "store_bench: " << Error.what() << '\n';
        Status = 1;
    }
    if (!Folder.empty()) fs::remove_all(Folder);
    return Status;
}
