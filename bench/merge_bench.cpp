// Times the merge of a window's changes with the file another program changed,
// on the program's own collection read from a file: the store's save that
// merges (their file read block by block against the base, merged and written),
// beside a plain save and the copy it cannot go below, in each round, and the
// memory that save takes; and the three-way merge alone on both collections
// as loaded. Usage: merge_bench [--dir FOLDER] [--shape long|short] [--rounds N]
// [ARTICLES...] (default 1000000 short articles).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "generate.h"
#include "support.h"
#include "unMemory.h"
#include "unMerge.h"
#include "unMergeText.h"
#include "unStore.h"

using namespace kz;
using namespace bench;

namespace fs = std::filesystem;

namespace {

constexpr double Mb = 1024.0 * 1024.0;

// The current resident memory of this process.
std::size_t ResidentBytes() {
    std::ifstream Status("/proc/self/status");
    for (std::string Line; std::getline(Status, Line);)
        if (Line.starts_with("VmRSS:")) return std::stoull(Line.substr(6)) * 1024;
    return 0;
}

// Starts the high-water mark afresh at the memory in use now.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

TArticle Retitled(TArticle Of, const std::string& Title) {
    Of.Title = Title;
    return Of;
}

// The window's side: five articles stored in place (their versions as loaded
// in Loaded), three added.
void ChangeOurs(TCollection& Window, std::map<std::size_t, TArticle>& Loaded) {
    const std::size_t Count = Window.size();
    Loaded.clear();
    for (std::size_t At : {Count / 7, Count / 3, Count / 2, Count - 10, std::size_t{0}}) {
        Loaded.emplace(At, Window.Article(At));
        Window.Store(At, Retitled(Window.Article(At), "ours " + std::to_string(At)));
    }
    for (const char* Title : {"added here 1", "added on both", "added here 2"})
        Window.Append(TArticle{Title, "", {}});
}

// The other program's version of Base: five edits in place (one as ours, one
// unlike ours), an article deleted, two appended (one also added here).
TCollection Theirs(const TCollection& Base) {
    const std::size_t Count = Base.size();
    std::map<std::size_t, TArticle> Edited;
    for (std::size_t At : {Count / 5, Count / 7, Count / 2 + 1, Count - 3})
        Edited.emplace(At, Retitled(Base.Article(At), "theirs " + std::to_string(At)));
    Edited[Count / 3] = Retitled(Base.Article(Count / 3), "ours " + std::to_string(Count / 3));
    TCollection Out = TCollection::SharingBlocks(Base);
    for (std::size_t At = 0; At < Count; ++At) {
        if (At == Count / 9) continue;
        if (const auto Found = Edited.find(At); Found != Edited.end())
            Out.Append(Found->second);
        else
            Out.AppendFrom(Base, At);
    }
    Out.Append(TArticle{"appended there", "", {}});
    Out.Append(TArticle{"added on both", "", {}});
    return Out;
}

struct TFigures {
    std::size_t FileBytes = 0;
    std::vector<double> Merging, Plain, CopySync, Merge;
    std::size_t PeakBytes = 0, PeakAbove = 0;  // the merging save's, the highest of the rounds
    std::size_t Compared = 0;
    std::string Summary;
};

void Copy(const fs::path& From, const fs::path& To) {
    fs::copy_file(From, To, fs::copy_options::overwrite_existing);
}

TFigures Measure(const fs::path& Folder, std::size_t Count, TShape Shape, int RoundCount) {
    const fs::path Work = Folder / "work", BaseFolder = Folder / "base",
                   TheirFolder = Folder / "theirs";
    for (const fs::path& Each : {Work, BaseFolder, TheirFolder}) fs::create_directories(Each);
    const fs::path BaseFile = BaseFolder / ArticlesFileName,
                   TheirFile = TheirFolder / ArticlesFileName, File = Work / ArticlesFileName;
    if (Shape == TShape::Short)
        WriteShortArticles(BaseFile, Count);
    else
        TArticleStore(BaseFolder).SaveArticles(Generate(Count, Shape));
    {
        TCollection Base;
        TArticleStore(BaseFolder).LoadArticles(Base);
        TArticleStore(TheirFolder).SaveArticles(Theirs(Base));
    }
    TFigures Figures;
    Figures.FileBytes = fs::file_size(BaseFile);
    for (int Round = 0; Round < RoundCount; ++Round) {
        std::cerr << "merge_bench: " << ShapeName(Shape) << ' ' << Count << ", round " << Round + 1
                  << '\n';
        Figures.CopySync.push_back(CopyFloors(BaseFile, Work / "copy.txt").CopySync);
        // The window loaded the base and changed it; the other program saved its
        // version over it meanwhile.
        Copy(BaseFile, File);
        std::optional<TArticleStore> Store(std::in_place, Work);
        TCollection Window;
        Store->LoadArticles(Window);
        std::map<std::size_t, TArticle> Loaded;
        ChangeOurs(Window, Loaded);
        Copy(TheirFile, File);
        Settle();
        const std::size_t Before = ResidentBytes();
        ResetPeak();
        TSaveResult Saved;
        Figures.Merging.push_back(Seconds([&] { Saved = Store->SaveMerging(Window, Loaded); }));
        const std::size_t Peak = PeakResidentBytes();
        Figures.PeakBytes = std::max(Figures.PeakBytes, Peak);
        Figures.PeakAbove = std::max(Figures.PeakAbove, Peak - std::min(Peak, Before));
        if (!Saved.Merged) throw std::runtime_error("the save did not merge");
        Figures.Summary = MergeSummary(*Saved.Merged);
        Settle();
        // A plain save of what it wrote, the file as it left it.
        Figures.Plain.push_back(Seconds([&] { Store->SaveArticles(Window); }));
        Store.reset();
        for (const fs::directory_entry& Entry : fs::directory_iterator(Work))
            if (Entry.path().filename() != ArticlesFileName) fs::remove(Entry.path());
        Settle();
    }
    // The merge alone, on both collections as loaded, with their hashes.
    TCollection Window, Other;
    TArticleStore(BaseFolder).LoadArticles(Window);
    TArticleStore(TheirFolder).LoadArticles(Other);
    std::map<std::size_t, TArticle> Loaded;
    ChangeOurs(Window, Loaded);
    TMergeOurs Ours;
    for (const auto& [At, Article] : Loaded) Ours.Stored.emplace(At, Window.Article(At));
    for (std::size_t At = Count; At < Window.size(); ++At) Ours.Added.push_back(Window.Article(At));
    TMergeBase Base{ArticleHashes(Window, Count), Loaded, &Window};
    for (const auto& [At, Article] : Loaded) Base.Hashes[At] = ArticleHash(Article);
    const std::vector<std::uint64_t> OtherHashes = ArticleHashes(Other);
    for (int Round = 0; Round < RoundCount; ++Round) {
        TMergeResult Result;
        Figures.Merge.push_back(
            Seconds([&] { Result = MergeArticles(Base, Ours, Other, OtherHashes); }));
        Figures.Compared = Result.Compared;
    }
    fs::remove_all(Work), fs::remove_all(BaseFolder), fs::remove_all(TheirFolder);
    return Figures;
}

std::string Spread(const std::vector<double>& Values, int Decimals = 3) {
    const TStats Stats = StatsOf(Values);
    char Text[64];
    std::snprintf(Text, sizeof Text, "%.*f (%.*f-%.*f)", Decimals, Stats.Median, Decimals,
                  Stats.Min, Decimals, Stats.Max);
    return Text;
}

}  // namespace

int main(int Argc, char** Argv) {
    SetAllocatorForLoads();  // as the program does
    const std::vector<std::string> Args(Argv + 1, Argv + Argc);
    TBenchArgs Parsed = ParseBenchArgs(Args);
    const bool CountsGiven = std::any_of(Args.begin(), Args.end(), [](const std::string& Arg) {
        return !Arg.empty() && std::isdigit(static_cast<unsigned char>(Arg[0]));
    });
    if (!CountsGiven) Parsed.Counts = {1'000'000};
    if (std::find(Args.begin(), Args.end(), "--shape") == Args.end())
        Parsed.Shapes = {TShape::Short};
    const fs::path Folder = TemporaryFolder(Parsed.Parent);
    int Status = 0;
    try {
        const std::string Machine = Conditions(true);
        std::printf("%s; the files in the page cache\n",
                    Machine.substr(0, Machine.find("; page cache")).c_str());
        std::printf(
            "median (fastest-slowest) of %d rounds; each ratio is a round's figure over its floor "
            "(cp then sync of the file) in the same round\n",
            Parsed.Rounds);
        for (TShape Shape : Parsed.Shapes)
            for (std::size_t Count : Parsed.Counts) {
                const TFigures Row = Measure(Folder, Count, Shape, Parsed.Rounds);
                std::printf("%s %zu articles, %.1f MB:\n", ShapeName(Shape), Count,
                            Row.FileBytes / Mb);
                std::printf("  the save that merges s  %s   / cp then sync %s\n",
                            Spread(Row.Merging).c_str(),
                            Spread(Ratios(Row.Merging, Row.CopySync), 2).c_str());
                std::printf("  a plain save s          %s   / cp then sync %s\n",
                            Spread(Row.Plain).c_str(),
                            Spread(Ratios(Row.Plain, Row.CopySync), 2).c_str());
                std::printf("  cp then sync s          %s\n", Spread(Row.CopySync).c_str());
                std::printf(
                    "  peak memory of the process during that save %.1f MB, %.2fx the file "
                    "(%.1f MB above what it held before)\n",
                    Row.PeakBytes / Mb, static_cast<double>(Row.PeakBytes) / Row.FileBytes,
                    Row.PeakAbove / Mb);
                std::printf("  the merge alone, on both collections as loaded s %s; compared %zu\n",
                            Spread(Row.Merge).c_str(), Row.Compared);
                std::printf("  what it did: %s\n", Row.Summary.c_str());
            }
    } catch (const std::exception& Error) {
        std::cerr << "merge_bench: " << Error.what() << '\n';
        Status = 1;
    }
    fs::remove_all(Folder);
    return Status;
}
