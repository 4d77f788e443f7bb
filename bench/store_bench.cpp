// Times the article store against the plain copies it cannot avoid and measures
// the memory a load takes. Usage: store_bench [--dir FOLDER] [--shape long|short]
// [--rounds N] [ARTICLES...] (default 100000 and 1000000 articles of both
// shapes, in a temporary folder under FOLDER). Each load is a fresh process
// after the page cache was dropped; run it under taskset to hold it to fewer
// processors.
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

struct TFigures {
    TShape Shape = TShape::Long;
    std::size_t Articles = 0, FileBytes = 0, PeakBytes = 0;
    std::vector<double> Load, LoadFloor, Save, Copy, CopySync;
    // A close with the file as loaded, and one with it changed since: one per round.
    std::vector<double> Close, MergingClose;
};

// How many articles each side stores in place, and adds, before a close.
constexpr std::size_t SideChanges = 10;

// The close of a window that loaded Articles and stored SideChanges of them in
// place and as many new ones; with Changed, another program stored as many
// other ones and new ones meanwhile, and the close merges. One run per round,
// each on a fresh load, with the backups removed.
std::vector<double> TimeClose(const fs::path& Folder, const TArticles& Articles, bool Changed,
                              int RoundCount) {
    std::optional<TArticleStore> Store;
    TCollection Window;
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
            TArticle Here = Window.Article(At);
            Loaded.emplace(At, Here);
            Here.Title += " (here)";
            Window.Store(At, std::move(Here));
            Window.Append(TArticle{"New here " + std::to_string(Change), "R", {}});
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
    std::vector<double> Rounds;
    for (int Round = 0; Round < RoundCount; ++Round) {
        Prepare();
        Rounds.push_back(Seconds([&] { Store->SaveMerging(Window, Loaded); }));
    }
    return Rounds;
}

TFigures Measure(const fs::path& Folder, std::size_t Count, TShape Shape, int RoundCount,
                 bool& CacheDropped) {
    TFigures Figures;
    Figures.Shape = Shape;
    Figures.Articles = Count;
    const fs::path File = Folder / ArticlesFileName;
    const fs::path Copy = Folder / "copy.txt";
    {
        const TArticles Articles = Generate(Count, Shape);
        TArticleStore(Folder).SaveArticles(Articles);  // the file the loads read
        // The saves write the collection as a load holds it.
        TArticleStore Store(Folder);
        TCollection Loaded;
        Store.LoadArticles(Loaded);
        // Side by side: each round copies the file, copies and syncs it, and saves.
        for (int Round = 0; Round < RoundCount; ++Round) {
            const TCopyFloors Floors = CopyFloors(File, Copy);
            Figures.Copy.push_back(Floors.Copy);
            Figures.CopySync.push_back(Floors.CopySync);
            Figures.Save.push_back(Seconds([&] { Store.SaveArticles(Loaded); }));
        }
        Figures.Close = TimeClose(Folder, Articles, false, RoundCount);
        Figures.MergingClose = TimeClose(Folder, Articles, true, RoundCount);
        Store.SaveArticles(Articles);
    }
    Figures.FileBytes = fs::file_size(File);
    fs::remove(Copy);

    // The load and its floor both start without a scratch copy, so that neither
    // pays for freeing the one an earlier run left, and with the page cache dropped.
    const fs::path Scratch = Folder / ScratchFileName;
    const auto Fresh = [&] { fs::remove(Scratch), CacheDropped = DropCaches() && CacheDropped; };
    for (int Round = 0; Round < RoundCount; ++Round) {
        Fresh();
        Figures.LoadFloor.push_back(Seconds([&] {
            Shell("cat " + Quote(File) + " > " + Quote(Scratch) + "; cat " + Quote(Scratch) +
                  " > /dev/null");
        }));
        Fresh();
        const TChildRun Child = LoadInAChild(Folder);
        Figures.Load.push_back(Child.Seconds);
        Figures.PeakBytes = std::max(Figures.PeakBytes, Child.PeakBytes);
    }
    fs::remove(File);
    fs::remove(Scratch);
    return Figures;
}

// "median (min-max)" of a figure in seconds, and of its ratios to its floor.
std::string Spread(const TStats& Stats, int Decimals = 3) {
    char Text[64];
    std::snprintf(Text, sizeof Text, "%.*f (%.*f-%.*f)", Decimals, Stats.Median, Decimals,
                  Stats.Min, Decimals, Stats.Max);
    return Text;
}

void PrintTable(const std::vector<TFigures>& Rows, int RoundCount, bool CacheDropped) {
    std::printf("%s\n", Conditions(CacheDropped).c_str());
    std::printf(
        "median (fastest-slowest) of %d rounds; each ratio is a round's figure over its floor "
        "in the same round\n",
        RoundCount);
    for (const TFigures& Row : Rows) {
        const double Mb = 1024.0 * 1024.0;
        std::printf("%s %zu articles, %.1f MB:\n", ShapeName(Row.Shape), Row.Articles,
                    Row.FileBytes / Mb);
        std::printf(
            "  load s          %s   floor (cat file > scratch; cat scratch) %s   ratio %s\n",
            Spread(StatsOf(Row.Load)).c_str(), Spread(StatsOf(Row.LoadFloor)).c_str(),
            Spread(StatsOf(Ratios(Row.Load, Row.LoadFloor)), 2).c_str());
        std::printf("  save s          %s   cp %s   ratio %s\n", Spread(StatsOf(Row.Save)).c_str(),
                    Spread(StatsOf(Row.Copy)).c_str(),
                    Spread(StatsOf(Ratios(Row.Save, Row.Copy)), 2).c_str());
        std::printf("                  cp then sync %s   ratio %s\n",
                    Spread(StatsOf(Row.CopySync)).c_str(),
                    Spread(StatsOf(Ratios(Row.Save, Row.CopySync)), 2).c_str());
        std::printf("  peak memory of a load %.1f MB, %.2fx the file\n", Row.PeakBytes / Mb,
                    static_cast<double>(Row.PeakBytes) / Row.FileBytes);
    }
    std::printf("\nA close that merges, beside a plain one (median, fastest-slowest):\n");
    for (const TFigures& Row : Rows) {
        const double Close = StatsOf(Row.Close).Median, Merge = StatsOf(Row.MergingClose).Median;
        const double Load = StatsOf(Row.Load).Median;
        std::printf(
            "%s %zu articles: close s %s   merging close s %s   load s %.3f   "
            "(merging - plain) / load %.2f\n",
            ShapeName(Row.Shape), Row.Articles, Spread(StatsOf(Row.Close)).c_str(),
            Spread(StatsOf(Row.MergingClose)).c_str(), Load, (Merge - Close) / Load);
    }
    std::printf(
        "goals: load <= 2x its floor (cat file > scratch; cat scratch), save <= 1.5x cp,\n"
        "       peak memory of a load <= 2x the file, a close that merges <= a close and one\n"
        "       load (%zu articles changed and %zu added on each side).\n",
        SideChanges, SideChanges);
}

}  // namespace

int main(int Argc, char** Argv) {
    SetAllocatorForLoads();  // as the program does
    std::vector<std::string> Args(Argv + 1, Argv + Argc);
    if (Args.size() == 2 && Args[0] == "--load-only") LoadOnly(Args[1]);
    // Loads FOLDER's file and saves it over itself five times, printing each
    // save's time: for a profiler's runs.
    if (Args.size() == 2 && Args[0] == "--save-only") {
        TArticleStore Store(Args[1]);
        TCollection Loaded;
        Store.LoadArticles(Loaded);
        for (int Round = 0; Round < 5; ++Round)
            std::printf("%.3f\n", Seconds([&] { Store.SaveArticles(Loaded); }));
        return 0;
    }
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
    bool CacheDropped = true;
    try {
        Folder = TemporaryFolder(Parsed.Parent);
        for (TShape Shape : Parsed.Shapes)
            for (std::size_t Count : Parsed.Counts)
                Rows.push_back(Measure(Folder, Count, Shape, Parsed.Rounds, CacheDropped));
        PrintTable(Rows, Parsed.Rounds, CacheDropped);
    } catch (const std::exception& Error) {
        std::cerr << "store_bench: " << Error.what() << '\n';
        Status = 1;
    }
    if (!Folder.empty()) fs::remove_all(Folder);
    return Status;
}
