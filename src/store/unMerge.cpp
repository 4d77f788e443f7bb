#include "unMerge.h"

#include <xxhash.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "unProcessors.h"
#include "unWording.h"

namespace kz {

std::uint64_t ArticleHash(const TArticleView& Article) {
    // Each field seeds the next, and the line count seeds the text, so that
    // moving bytes across a boundary changes the hash.
    std::uint64_t Hash = XXH3_64bits_withSeed(Article.Title.data(), Article.Title.size(), 0x4b5a);
    Hash = XXH3_64bits_withSeed(Article.Ref.data(), Article.Ref.size(), Hash);
    Hash ^= XXH3_64bits_withSeed(nullptr, 0, Article.Text.size());
    for (const std::string_view Line : Article.Text)
        Hash = XXH3_64bits_withSeed(Line.data(), Line.size(), Hash);
    return Hash;
}

std::vector<std::uint64_t> ArticleHashes(const TCollection& Articles, std::size_t Count) {
    std::vector<std::uint64_t> Hashes(std::min(Count, Articles.size()));
    const auto HashRun = [&](std::size_t From, std::size_t To) {
        for (std::size_t At = From; At < To; ++At) Hashes[At] = ArticleHash(Articles.View(At));
    };
    // Runs of at least this many articles are worth a thread of their own.
    InRuns(Hashes.size(), 1 << 14, 16, HashRun);
    return Hashes;
}

namespace {

constexpr std::size_t None = SIZE_MAX;

// Which theirs article each base article is, and back.
struct TAlignment {
    std::vector<std::size_t> TheirsOf;  // by base position; None when deleted
    std::vector<std::size_t> BaseOf;    // by theirs position; None when added
    std::vector<bool> Moved;            // by base position: found out of order
    std::size_t Compared = 0;
};

// The longest increasing run of Pairs' second members, Pairs sorted by the first.
std::vector<std::pair<std::size_t, std::size_t>> LongestIncreasing(
    const std::vector<std::pair<std::size_t, std::size_t>>& Pairs) {
    std::vector<std::size_t> Tops;  // index into Pairs of the top of each pile
    std::vector<std::size_t> Below(Pairs.size(), None);
    for (std::size_t At = 0; At < Pairs.size(); ++At) {
        const auto Pile = std::lower_bound(
            Tops.begin(), Tops.end(), Pairs[At].second,
            [&](std::size_t Top, std::size_t Value) { return Pairs[Top].second < Value; });
        if (Pile != Tops.begin()) Below[At] = *(Pile - 1);
        if (Pile == Tops.end())
            Tops.push_back(At);
        else
            *Pile = At;
    }
    std::vector<std::pair<std::size_t, std::size_t>> Run;
    for (std::size_t At = Tops.empty() ? None : Tops.back(); At != None; At = Below[At])
        Run.push_back(Pairs[At]);
    std::reverse(Run.begin(), Run.end());
    return Run;
}

// Aligns the hash sequences B and T in order, then the rest by moves.
TAlignment Align(const std::vector<std::uint64_t>& B, const std::vector<std::uint64_t>& T) {
    TAlignment A;
    A.TheirsOf.assign(B.size(), None);
    A.BaseOf.assign(T.size(), None);
    A.Moved.assign(B.size(), false);
    const auto Match = [&](std::size_t Bi, std::size_t Ti) {
        A.TheirsOf[Bi] = Ti;
        A.BaseOf[Ti] = Bi;
    };

    struct TRegion {
        std::size_t B0, B1, T0, T1;
    };
    std::vector<TRegion> Work = {{0, B.size(), 0, T.size()}};
    std::size_t Budget = 8 * (B.size() + T.size()) + 1024;
    struct TCount {
        std::size_t InBase = 0, InTheirs = 0, BaseAt = 0, TheirsAt = 0;
    };
    std::unordered_map<std::uint64_t, TCount> Counts;
    while (!Work.empty()) {
        TRegion R = Work.back();
        Work.pop_back();
        while (R.B0 < R.B1 && R.T0 < R.T1 && B[R.B0] == T[R.T0]) Match(R.B0++, R.T0++);
        // One article edited in place, deleted or inserted there, between
        // equal ones, is stepped over: a file with a few such changes here and
        // there and appends is aligned in one pass rather than by anchors.
        while (R.B0 < R.B1 && R.T0 < R.T1) {
            if (R.B0 + 1 < R.B1 && R.T0 + 1 < R.T1 && B[R.B0 + 1] == T[R.T0 + 1])
                ++R.B0, ++R.T0;
            else if (R.B0 + 1 < R.B1 && B[R.B0 + 1] == T[R.T0])
                ++R.B0;
            else if (R.T0 + 1 < R.T1 && B[R.B0] == T[R.T0 + 1])
                ++R.T0;
            else
                break;
            while (R.B0 < R.B1 && R.T0 < R.T1 && B[R.B0] == T[R.T0]) Match(R.B0++, R.T0++);
        }
        while (R.B0 < R.B1 && R.T0 < R.T1 && B[R.B1 - 1] == T[R.T1 - 1]) Match(--R.B1, --R.T1);
        const std::size_t Size = (R.B1 - R.B0) + (R.T1 - R.T0);
        if (R.B0 == R.B1 || R.T0 == R.T1 || Size > Budget) continue;
        Budget -= Size;
        A.Compared += Size;
        // The anchors: hashes that occur once on each side, in the longest common order.
        Counts.clear();
        Counts.reserve(Size);
        for (std::size_t Bi = R.B0; Bi < R.B1; ++Bi) {
            TCount& C = Counts[B[Bi]];
            ++C.InBase, C.BaseAt = Bi;
        }
        for (std::size_t Ti = R.T0; Ti < R.T1; ++Ti)
            if (const auto Found = Counts.find(T[Ti]); Found != Counts.end()) {
                ++Found->second.InTheirs, Found->second.TheirsAt = Ti;
            }
        std::vector<std::pair<std::size_t, std::size_t>> Unique;
        for (std::size_t Bi = R.B0; Bi < R.B1; ++Bi) {
            const TCount& C = Counts[B[Bi]];
            if (C.InBase == 1 && C.InTheirs == 1) Unique.emplace_back(Bi, C.TheirsAt);
        }
        const auto Anchors = LongestIncreasing(Unique);
        if (Anchors.empty()) continue;
        std::size_t B0 = R.B0, T0 = R.T0;
        for (const auto& [Bi, Ti] : Anchors) {
            Match(Bi, Ti);
            if (B0 < Bi && T0 < Ti) Work.push_back({B0, Bi, T0, Ti});
            B0 = Bi + 1, T0 = Ti + 1;
        }
        if (B0 < R.B1 && T0 < R.T1) Work.push_back({B0, R.B1, T0, R.T1});
    }

    // What is left on both sides with the same hash was moved.
    std::unordered_multimap<std::uint64_t, std::size_t> Left;
    for (std::size_t Ti = 0; Ti < T.size(); ++Ti)
        if (A.BaseOf[Ti] == None) Left.emplace(T[Ti], Ti);
    if (Left.empty()) return A;
    for (std::size_t Bi = 0; Bi < B.size(); ++Bi) {
        if (A.TheirsOf[Bi] != None) continue;
        const auto [First, Last] = Left.equal_range(B[Bi]);
        if (First == Last) continue;
        // The earliest of equal ones, so that copies keep their order.
        auto Pick = std::min_element(
            First, Last, [](const auto& L, const auto& R) { return L.second < R.second; });
        Match(Bi, Pick->second);
        A.Moved[Bi] = true;
        Left.erase(Pick);
    }
    return A;
}

// Whether base article Bi is in their file in the loaded order.
bool InOrder(const TAlignment& A, std::size_t Bi) {
    return A.TheirsOf[Bi] != None && !A.Moved[Bi];
}

// Where the stretch of differences around base article P begins: on the base
// side, and on theirs (just after the last article before it still in order).
std::pair<std::size_t, std::size_t> StretchStart(const TAlignment& A, std::size_t P) {
    std::size_t B0 = P;
    while (B0 > 0 && !InOrder(A, B0 - 1)) --B0;
    return {B0, B0 > 0 ? A.TheirsOf[B0 - 1] + 1 : 0};
}

// Their version of our changed article at base position P, which has no
// match: an unpaired added article in the stretch of differences around it.
// Loaded is the article as loaded, when known; AlikeOnly looks only for one
// equal to ours.
std::size_t TheirVersion(const TAlignment& A, const std::vector<bool>& Paired, std::size_t P,
                         const TArticle* Loaded, const TArticle& Now, const TCollection& Theirs,
                         bool AlikeOnly) {
    const auto [B0, T0] = StretchStart(A, P);
    std::size_t B1 = P + 1;
    while (B1 < A.TheirsOf.size() && !InOrder(A, B1)) ++B1;
    const std::size_t T1 = B1 < A.TheirsOf.size() ? A.TheirsOf[B1] : Theirs.size();
    std::vector<std::size_t> Candidates;
    for (std::size_t Ti = T0; Ti < T1; ++Ti)
        if (A.BaseOf[Ti] == None && !Paired[Ti]) Candidates.push_back(Ti);
    for (std::size_t Ti : Candidates)
        if (Theirs.Holds(Ti, Now)) return Ti;
    if (AlikeOnly) return None;
    if (Loaded) {
        for (std::size_t Ti : Candidates)
            if (Theirs.TitleOf(Ti) == Loaded->Title) return Ti;
        for (std::size_t Ti : Candidates)
            if (Theirs.View(Ti).Ref == Loaded->Ref) return Ti;
    }
    std::size_t Rank = 0, Count = 0;
    for (std::size_t Bi = B0; Bi < B1; ++Bi)
        if (A.TheirsOf[Bi] == None) {
            if (Bi < P) ++Rank;
            ++Count;
        }
    // In a long stretch the same rank says nothing: a rewritten file.
    return Count == Candidates.size() && Count <= 4 ? Candidates[Rank] : None;
}

}  // namespace

TMergeResult MergeArticles(const TMergeBase& Base, const TMergeOurs& Ours,
                           const TCollection& Theirs, std::vector<std::uint64_t> TheirHashes) {
    TMergeResult Result;
    TMergeReport& Report = Result.Report;
    if (TheirHashes.size() != Theirs.size()) TheirHashes = ArticleHashes(Theirs);
    Report.NoChange = TheirHashes == Base.Hashes;
    const TAlignment A = Align(Base.Hashes, TheirHashes);
    Result.Compared = A.Compared;

    std::vector<const TArticle*> Replace(Theirs.size(), nullptr);  // ours in their place
    std::vector<bool> Paired(Theirs.size(), false);             // their version of one we changed
    std::map<std::size_t, std::vector<const TArticle*>> After;  // ours they deleted, by place
    std::vector<std::size_t> TheirConflicts;
    std::vector<const TArticle*> OursNew;  // stored past the loaded ones, then added
    const auto LoadedOf = [&](std::size_t P) -> const TArticle* {
        const auto Found = Base.Loaded.find(P);
        return Found != Base.Loaded.end() ? &Found->second : nullptr;
    };
    const auto Changed = [&](std::size_t P, const TArticle& Now) {
        const TArticle* Loaded = LoadedOf(P);
        return Loaded ? !(Now == *Loaded) : ArticleHash(Now) != Base.Hashes[P];
    };
    // First the articles changed alike on both sides, so that no other of ours
    // takes their version for its own.
    std::set<std::size_t> Alike;
    for (const auto& [P, Now] : Ours.Stored)
        if (P < Base.Hashes.size() && A.TheirsOf[P] == None && Changed(P, Now))
            if (const std::size_t Ti = TheirVersion(A, Paired, P, nullptr, Now, Theirs, true);
                Ti != None)
                Alike.insert(P), Paired[Ti] = true;
    for (const auto& [P, Now] : Ours.Stored) {
        if (P >= Base.Hashes.size()) {
            OursNew.push_back(&Now);
            continue;
        }
        if (!Changed(P, Now)) continue;
        if (Alike.contains(P)) {
            ++Report.ChangedAlike;
            continue;
        }
        const TArticle* Loaded = LoadedOf(P);
        std::size_t Ti = A.TheirsOf[P];
        if (Ti != None && (!Loaded || Theirs.Holds(Ti, *Loaded))) {
            Replace[Ti] = &Now;  // changed by us only
            continue;
        }
        if (Ti == None) Ti = TheirVersion(A, Paired, P, Loaded, Now, Theirs, false);
        if (Ti == None) {
            // Deleted by them: after the nearest earlier article still in order.
            After[StretchStart(A, P).second].push_back(&Now);
            Report.OursKeptDeleted.push_back(Now.Title);
            continue;
        }
        Paired[Ti] = true;
        if (Theirs.Holds(Ti, Now)) {
            ++Report.ChangedAlike;
            continue;
        }
        Replace[Ti] = &Now;
        TheirConflicts.push_back(Ti);
        Report.Conflicts.push_back(Now.Title);
    }

    // Our new articles, less those they added too.
    // (Their version of one we changed counts: it may be an article they added
    // that the stretch of differences paired with ours.)
    std::unordered_multimap<std::uint64_t, std::size_t> TheirAdded;
    for (std::size_t Ti = 0; Ti < Theirs.size(); ++Ti)
        if (A.BaseOf[Ti] == None) {
            TheirAdded.emplace(TheirHashes[Ti], Ti);
            if (!Paired[Ti]) Report.TheirsKept.emplace_back(Theirs.TitleOf(Ti));
        }
    for (const TArticle& New : Ours.Added) OursNew.push_back(&New);
    std::vector<const TArticle*> OursAdded;
    for (const TArticle* New : OursNew) {
        const auto [First, Last] = TheirAdded.equal_range(ArticleHash(*New));
        const auto Same =
            std::find_if(First, Last, [&](const auto& X) { return Theirs.Holds(X.second, *New); });
        if (Same == Last) {
            OursAdded.push_back(New);
            continue;
        }
        TheirAdded.erase(Same);
        Report.DuplicatesDropped.push_back(New->Title);
    }
    // Their articles are entries into their blocks, not copies: the merge
    // holds one collection's bytes.
    TCollection& Out = Result.Articles = TCollection::SharingBlocks(Theirs);
    auto Place = After.begin();
    for (std::size_t Ti = 0; Ti <= Theirs.size(); ++Ti) {
        if (Place != After.end() && Place->first == Ti) {
            for (const TArticle* Kept : Place->second) Out.Append(*Kept);
            ++Place;
        }
        if (Ti == Theirs.size()) break;
        if (Replace[Ti])
            Out.Append(*Replace[Ti]);
        else
            Out.AppendFrom(Theirs, Ti);
    }
    for (const TArticle* New : OursAdded) Out.Append(*New);
    for (std::size_t Ti : TheirConflicts) Out.AppendFrom(Theirs, Ti);
    return Result;
}

namespace {

// "1 article", "2 articles".
std::string Count(std::size_t N) {
    return CountOf(N, "article", "articles");
}

// Up to Max titles of List in quotes, and how many more there are.
std::string Titles(const std::vector<std::string>& List, const TTitleText& Title, std::size_t Max) {
    std::string Text;
    for (std::size_t At = 0; At < List.size() && At < Max; ++At)
        Text += (At ? ", \"" : "\"") + (Title ? Title(List[At]) : List[At]) + "\"";
    if (List.size() > Max) Text += " and " + std::to_string(List.size() - Max) + " more";
    return Text;
}

}  // namespace

std::string MergeSummary(const TMergeReport& Report, const TTitleText& Title,
                         std::size_t MaxTitles) {
    std::vector<std::string> Parts;
    if (const std::size_t N = Report.TheirsKept.size())
        Parts.push_back(Count(N) + " stored by another program " + WasOrWere(N) + " kept");
    if (const std::size_t N = Report.Conflicts.size())
        Parts.push_back(Count(N) + " " + WasOrWere(N) +
                        " changed in both: " + Titles(Report.Conflicts, Title, MaxTitles) +
                        " (this program's version is in its place, the other at the end)");
    if (const std::size_t N = Report.OursKeptDeleted.size())
        Parts.push_back(Count(N) + " deleted by another program " + WasOrWere(N) +
                        " kept, since this one changed " + (N == 1 ? "it: " : "them: ") +
                        Titles(Report.OursKeptDeleted, Title, MaxTitles));
    if (const std::size_t N = Report.DuplicatesDropped.size())
        Parts.push_back(Count(N) + " added here " + WasOrWere(N) +
                        " already added by another program and " + (N == 1 ? "is" : "are") +
                        " in the file once");
    std::string Text;
    for (const std::string& Part : Parts) Text += (Text.empty() ? "" : "; ") + Part;
    return Text;
}

std::string MergeBoxText(const TMergeReport& Report, std::string_view FileName,
                         std::string_view Backup, const TTitleText& Title) {
    std::string Text = "\"" + std::string(FileName) +
                       "\" was changed by another program while this one was open; the changes "
                       "were merged";
    if (const std::string Summary = MergeSummary(Report, Title); !Summary.empty())
        Text += ": " + Summary;
    return Text + ". That version was kept as \"" + std::string(Backup) + "\"";
}

std::vector<std::string> MergeLogLines(const TMergeReport& Report, const TTitleText& Title) {
    if (Report.NoChange) return {};
    const std::string Summary = MergeSummary(Report, Title);
    std::vector<std::string> Lines = {"Save - merged with the file on disk" +
                                      (Summary.empty() ? std::string() : ": " + Summary)};
    for (const std::string& Conflict : Report.Conflicts)
        Lines.push_back("Save - changed in both, both versions kept: \"" +
                        (Title ? Title(Conflict) : Conflict) + "\"");
    return Lines;
}

}  // namespace kz
