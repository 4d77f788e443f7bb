// The start of a run: the journal that an earlier run left, applied to the
// collection just loaded, or kept aside.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <unordered_map>

#include "unBackups.h"
#include "unDurable.h"
#include "unErrors.h"
#include "unFile.h"
#include "unJournal.h"
#include "unMerge.h"
#include "unOwnFile.h"

namespace fs = std::filesystem;

namespace kz {

namespace {

constexpr std::size_t ReadBlockSize = 1 << 20;

// Whether two identities stand for the same article file: by their content
// hashes when both have one, else by where the file is and when it changed.
bool IsSameFile(const TJournalFileId& A, const TJournalFileId& B) {
    if (A.Exists != B.Exists || A.Size != B.Size) return false;
    if (!A.Hash.empty() && !B.Hash.empty()) return A.Hash == B.Hash;
    return A.Device == B.Device && A.Inode == B.Inode && A.ModifiedNs == B.ModifiedNs;
}

// The size of the collection a journal began against: its header's count, or,
// with the header damaged, the index the first appended article got (every
// append takes the next index), else one past the highest index replaced.
std::uint64_t BaseCount(const TJournalContents& Journal) {
    if (Journal.HasHeader) return Journal.Run.ArticleCount;
    std::uint64_t Base = 0;
    for (const TStoredChange& Change : Journal.Changes) {
        if (!Change.Replace) return Change.Index;
        Base = std::max(Base, Change.Index + 1);
    }
    return Base;
}

// The journal's changes reduced to the last version of each article they
// touched: replaced ones in the order of their positions, then appended ones.
// An article stored several times in a run is one article recovered.
std::vector<TStoredChange> NetChanges(const TJournalContents& Journal) {
    const std::uint64_t Base = BaseCount(Journal);
    std::map<std::uint64_t, TArticle> Replaced;
    std::vector<TArticle> Appended;
    for (const TStoredChange& Change : Journal.Changes) {
        if (Change.Replace && Change.Index < Base)
            Replaced[Change.Index] = Change.Article;
        else if (Change.Replace && Change.Index - Base < Appended.size())
            Appended[Change.Index - Base] = Change.Article;
        else
            Appended.push_back(Change.Article);
    }
    std::vector<TStoredChange> Net;
    for (auto& [Index, Article] : Replaced) Net.push_back({true, Index, std::move(Article)});
    for (TArticle& Article : Appended) Net.push_back({false, 0, std::move(Article)});
    return Net;
}

}  // namespace

std::vector<std::size_t> AppendMissing(TCollection& Articles, std::size_t Count,
                                       const std::function<TArticleView(std::size_t)>& View,
                                       std::size_t& Present) {
    std::unordered_multimap<std::uint64_t, std::size_t> Known;  // hash to index
    Known.reserve(Articles.size() + Count);
    for (std::size_t Index = 0; Index < Articles.size(); ++Index)
        Known.emplace(ArticleHash(Articles.View(Index)), Index);
    std::vector<std::size_t> Added;
    for (std::size_t Index = 0; Index < Count; ++Index) {
        const TArticleView Article = View(Index);
        const std::uint64_t Hash = ArticleHash(Article);
        const auto [From, To] = Known.equal_range(Hash);
        if (std::any_of(From, To, [&](const auto& Entry) {
                return Articles.View(Entry.second) == Article;
            })) {
            ++Present;
            continue;
        }
        Known.emplace(Hash, Articles.size());
        Articles.Append(ArticleOf(Article));
        Added.push_back(Index);
    }
    return Added;
}

fs::path TJournal::KeepAside() {
    return KeepBackup(Ops_, Path(), Path(), TKeepBy::Move, ReadBlockSize).Path;
}

TRecovery TJournal::Start(TCollection& Articles, std::optional<TFingerprint> Content) {
    TRecovery Result;
    Run_ = ThisRun(Articles.size(), Content);
    // Read only when it is this user's own regular file: another user's, a
    // link, a pipe or a file larger than a journal is never applied.
    TFile File(Ops_, Path());
    const TOwnFile Own = OpenOwnFile(File, SizeLimit_);
    if (Own.Kind == TOwnFile::TKind::Absent) return Result;
    if (Own.Error != 0 && Own.Error != ELOOP) {
        Stopped_ = true;
        RaiseErrno(Own.Error, Path());
    }
    if (Own.Kind == TOwnFile::TKind::Refused) {
        Result.Kind = TRecovery::TKind::Refused;
        Result.Refused = Own.Refusal;
        // Out of the way, so that this run's journal can be made; where the
        // folder does not allow that (another user's file in a sticky
        // folder), this run keeps none rather than write through it.
        try {
            Result.KeptAs = KeepAside();
        } catch (const EStoreError&) {
            Stopped_ = InUse_ = true;
        }
        return Result;
    }
    if (Ops_.Lock(File.Fd(), LOCK_EX | LOCK_NB) != 0) {
        Stopped_ = InUse_ = true;
        Result.Kind = TRecovery::TKind::InUse;
        return Result;
    }
    std::string Bytes;
    Bytes.reserve(static_cast<std::size_t>(Own.Info.st_size));
    {
        std::vector<char> Block(ReadBlockSize);
        while (const std::size_t Got = File.Read(Block.data(), Block.size())) {
            Bytes.append(Block.data(), Got);
            if (Bytes.size() > SizeLimit_) RaiseErrno(EFBIG, Path());  // grown since
        }
    }
    const int Fd = File.Release();
    Fd_ = Fd;  // holds the lock until this run's journal replaces the file
    const TJournalContents Journal = ParseJournal(Bytes);
    Result.Run = Journal.Run;
    Result.TornTailBytes = Journal.TornTailBytes;
    Result.DamagedBytes = Journal.DamagedBytes;
    Result.HeaderDamaged = Journal.HeaderDamaged;

    const bool SameFile =
        Journal.HasHeader && IsSameFile(Journal.Run.ArticlesFile, Run_.ArticlesFile);
    if (!Journal.HasHeader && Journal.DamagedBytes == 0 && IsCutShortJournalStart(Bytes)) {
        // An empty file, or its first record cut short or never written over
        // its zeros: no run got as far as storing anything.
        Result.Kind = TRecovery::TKind::Empty;
        Remove();
        return Result;
    }
    // A whole header names the folder it was written for; a damaged one says
    // nothing to be trusted, and its records are only added where the file
    // lacks them, as to a file replaced since.
    if ((!Journal.HasHeader && !Journal.HeaderDamaged) ||
        (Journal.HasHeader && !SameFile && Journal.Run.Folder != Run_.Folder)) {
        Result.Kind = TRecovery::TKind::KeptAside;
        Result.KeptAs = KeepAside();
        CloseFile();
        return Result;
    }

    std::vector<TStoredChange> Applied;
    std::vector<TStoredChange> Net = NetChanges(Journal);
    if (SameFile) {
        Result.Kind = TRecovery::TKind::Recovered;
        for (TStoredChange& Change : Net) {
            if (!Change.Replace || Change.Index >= Articles.size()) {
                // Written anew with the index it takes, as "Ok" writes an append.
                Change.Replace = false;
                Change.Index = Articles.size();
                Articles.Append(Change.Article);
            } else {
                Result.Replaced.emplace(Change.Index, Articles.Article(Change.Index));
                Articles.Store(Change.Index, Change.Article);
            }
            Applied.push_back(std::move(Change));
        }
    } else {
        Result.Kind = TRecovery::TKind::Appended;
        Result.FirstAdded = Articles.size();
        const std::vector<std::size_t> Added = AppendMissing(
            Articles, Net.size(), [&](std::size_t At) { return ViewOf(Net[At].Article); },
            Result.AlreadyPresent);
        for (const std::size_t At : Added)
            Applied.push_back(
                {false, Result.FirstAdded + Applied.size(), std::move(Net[At].Article)});
    }
    Result.Articles = Applied.size();
    if (Journal.Draft) {
        Result.Draft = Journal.Draft;
        if (!SameFile || Result.Draft->Index >= Articles.size()) Result.Draft->Edit = false;
        if (!Result.Draft->Edit) Result.Draft->Index = 0;
    }
    if (Applied.empty() && !Result.Draft) {
        // Nothing the collection lacks (the journal of a save that got through).
        Remove();
        Result.Kind = TRecovery::TKind::Empty;
        return Result;
    }
    Rewrite(Applied, Result.Draft);
    return Result;
}

}  // namespace kz
