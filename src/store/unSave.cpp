// The save: the collection written to a temporary file beside "Articles.txt",
// flushed, and renamed over it; the previous file kept as a backup first when
// the collection does not stand for it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "unBuilders.h"
#include "unDurable.h"
#include "unErrors.h"
#include "unFile.h"
#include "unFingerprint.h"
#include "unFolderLock.h"
#include "unFormat.h"
#include "unGathered.h"
#include "unInPlaceSave.h"
#include "unMergeRead.h"
#include "unProgress.h"
#include "unReading.h"
#include "unStore.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

// Writes Articles to Out with gathered writes, from where their bytes are,
// counting them into Progress; the fingerprint of what was written.
TFingerprint WriteGathered(TFile& Out, const TCollection& Articles, std::size_t BatchBytes,
                           TProgress& Progress) {
    TGatheredFile Writer(Out);
    TProgressSpans Counted(Writer, Progress);
    TSpanWriter Spans(Counted, BatchBytes);
    WriteCollection(Spans, Articles);
    Writer.Finish();
    return Writer.Value();
}

}  // namespace

TFingerprint TArticleStore::WriteArticles(TFile& Out, const TCollection& Articles) {
    // About as many bytes as were last read or written.
    Progress_.Start(Disk_.Known ? Disk_.Known->Print.Size : 0);
    return WriteGathered(Out, Articles, Tuning_.BlockSize, Progress_);
}

void TArticleStore::CarryAttributes(int Fd, const fs::path& Old, const struct stat& Info) {
    // Extended attributes (ACLs among them) first: the mode set after them
    // then stands as the old file's, with the user's own rights added.
    TFile Source(Ops_, Old);
    if (Source.Open(O_RDONLY | O_NONBLOCK | O_NOFOLLOW)) {
        std::vector<char> Names(64 << 10), Value(64 << 10);
        const ssize_t Length = Ops_.ListAttributes(Source.Fd(), Names.data(), Names.size());
        for (ssize_t At = 0; At < Length;) {
            const char* Name = Names.data() + At;
            At += static_cast<ssize_t>(std::strlen(Name)) + 1;
            const ssize_t Size = Ops_.GetAttribute(Source.Fd(), Name, Value.data(), Value.size());
            // Best effort: some attributes only the system or root may set.
            if (Size >= 0) Ops_.SetAttribute(Fd, Name, Value.data(), static_cast<size_t>(Size));
        }
    }
    if (Info.st_uid != Ops_.UserId() || Info.st_gid != Ops_.GroupId())
        Ops_.Fchown(Fd, Info.st_uid, Info.st_gid);  // where allowed, as for root
    Ops_.Fchmod(Fd, (Info.st_mode & 07777) | S_IRUSR | S_IWUSR);
}

void TArticleStore::Remember(const fs::path& Path, const TFingerprint& Print, std::size_t Count) {
    // The file is written: a status that cannot be read now is no failed
    // save, only a file the next save cannot tell unchanged (it keeps a backup).
    struct stat New {};
    TStandsFor Now;
    Now.ReadAny = true;
    Now.Base.Count = Count;
    Now.Complete = Ops_.Stat(Path.c_str(), &New) == 0;
    if (Now.Complete) Now.Known = TKnownFile{IdentityOf(New), Print, true, NowNs()};
    Disk_ = std::move(Now);
}

void TArticleStore::RetryingWhenFull(const std::function<void()>& Save) {
    Saving_ = {};
    try {
        return Save();
    } catch (const EInOutError& Error) {
        // Once the new file is in place, another attempt would take it for a
        // change on disk; a failure after that is passed on as it is.
        if (!Error.IsDiskFull() || Saving_.Renamed || !RemoveScratch()) throw;
    }
    Saving_ = {};
    Saving_.RemovedScratch = true;
    Save();
}

std::optional<fs::path> TArticleStore::SaveArticles(const TCollection& Articles) {
    std::optional<fs::path> Kept;
    RetryingWhenFull([&] { Kept = SavePlainOnce(Articles); });
    return Kept;
}

TSaveResult TArticleStore::SaveMerging(TCollection& Articles) {
    // A copy: the save that gets through starts the next base.
    const std::map<std::size_t, TArticle> Loaded = Disk_.Base.Loaded;
    return SaveMerging(Articles, Loaded);
}

void TArticleStore::KeepLoadedVersion(std::size_t At, const TCollection& Articles) {
    TSaveBase& Base = Disk_.Base;
    if (Base.Count && At < *Base.Count && !Base.Loaded.contains(At))
        Base.Loaded.emplace(At, Articles.Article(At));
}

void TArticleStore::KeepLoadedVersion(std::size_t At, TArticle Loaded) {
    Disk_.Base.Loaded.try_emplace(At, std::move(Loaded));
}

TSaveResult TArticleStore::SaveMerging(TCollection& Articles,
                                       const std::map<std::size_t, TArticle>& Loaded) {
    TSaveAttempt Attempt;
    // A file changed again between the merge's reading and the rename is
    // merged anew, a few times; after that the save keeps it as the backup.
    for (int Tries = 1;; ++Tries) {
        RetryingWhenFull([&] { Attempt = SaveMergingOnce(Articles, Loaded, Tries < MergeTries); });
        if (!Attempt.MergeAgain) break;
    }
    if (Attempt.Merged) Articles = std::move(*Attempt.Merged);
    return std::move(Attempt.Result);
}

std::optional<TCollection> TArticleStore::MergeWithDisk(
    const fs::path& Target, struct stat& Old, const TCollection& Articles,
    const std::map<std::size_t, TArticle>& Loaded, TSaveResult& Result) {
    if (!Disk_.Base.Count) return std::nullopt;
    const std::size_t BaseSize = *Disk_.Base.Count;
    if (Articles.size() < BaseSize || HoldsKnownBytes(Target, Old)) return std::nullopt;
    // The base is hashed while theirs is read, and each run of theirs that
    // the base holds lets its bytes go once read.
    TTheirReading Reading(Articles, BaseSize, Loaded);
    // Theirs, read as a load reads it, but through memory: the start's
    // scratch copy stays the copy of what the load read. Only a whole
    // collection of the same lineage is merged; anything else (a read error,
    // a file cut short, text of another kind, a file sharing no article with
    // the base) is kept as the backup, and NotMerged says why.
    TCollection Theirs;
    using TWhy = TNotTaken::TKind;
    const auto NotMerged = [&](TNotTaken Why) -> std::optional<TCollection> {
        Result.NotMerged = std::move(Why);
        return std::nullopt;
    };
    try {
        TFile Source(Ops_, Target);
        if (!Source.Open(O_RDONLY | O_NONBLOCK | O_NOFOLLOW))
            return NotMerged(TNotTaken(TWhy::Error, EInOutError::FromErrno(errno, Target).what()));
        struct stat Info {};
        if (Ops_.Fstat(Source.Fd(), &Info) != 0 || !S_ISREG(Info.st_mode))
            return NotMerged(TNotTaken(TWhy::NotRegular));
        const auto Size = static_cast<std::uint64_t>(Info.st_size);
        TReadOptions Options{MemoryLimit_, Tuning_, LoadInParallel(Tuning_, Size)};
        Reading.Watch(Options);
        TFingerprint Print;
        std::optional<TLoadStraight> Straight;
        const TReadResult Passes =
            ReadFile(Source, Target, Size, Theirs, Options, Print, Straight, TScratch::Memory);
        if (std::optional<TNotWhole> Why = WhyNotWholeFile(Source, Size, Passes))
            return NotMerged(TNotTaken(std::move(*Why)));
        Old = Info;
    } catch (const EStoreError& Error) {
        return NotMerged(TNotTaken(TWhy::Error, Error.what()));
    }
    TMergeOurs Ours;
    for (const auto& [At, Article] : Loaded)
        if (At < BaseSize) Ours.Stored.emplace(At, Articles.Article(At));
    for (std::size_t At = BaseSize; At < Articles.size(); ++At)
        Ours.Added.push_back(Articles.Article(At));
    // The base as loaded: ours, but the loaded version where one was stored in place.
    const TMergeBase Base{Reading.TakeBaseHashes(), Loaded, &Articles};
    Theirs = Reading.Whole(Theirs);
    TMergeResult Merge = MergeArticles(Base, Ours, Theirs, Reading.TakeTheirHashes());
    if (Merge.Report.NoChange) return std::nullopt;
    // A file sharing no article with a base that has some is a replacement,
    // not an edit: merged, it would delete every article left as loaded.
    if (!Base.Hashes.empty() && Merge.Shared == 0)
        return NotMerged(TNotTaken(Theirs.empty() ? TWhy::NoArticle : TWhy::NoneInCommon));
    Result.Merged = std::move(Merge.Report);
    return std::move(Merge.Articles);
}

bool TArticleStore::RemoveScratch() {
    fs::path Target;
    try {
        Target = ResolveLinks(ArticlesPath());
    } catch (const EStoreError&) {
        return false;
    }
    const TFolderLock Lock(Ops_, Target.parent_path(), Target, SavePatience_);
    return !Lock.Busy() && Ops_.Unlink((Folder_ / ScratchFileName).c_str()) == 0;
}

std::optional<fs::path> TArticleStore::SavePath(const TCollection& Articles) const {
    try {
        return ResolveLinks(ArticlesPath());
    } catch (const ELinkRefused&) {
        // Nothing was read through it, and nothing is stored: nothing to save.
        if (!Disk_.ReadAny && Articles.empty()) return std::nullopt;
        throw;
    }
}

std::optional<TArticleStore::TSaveTarget> TArticleStore::CheckTarget(
    const fs::path& Path, const TCollection& Articles) const {
    TSaveTarget Target{Path};
    Target.Exists = StatFile(Path, Target.Old);
    // Only a regular file is replaced: a directory or a device of that name is
    // the user's, not an article file.
    if (Target.Exists && !S_ISREG(Target.Old.st_mode)) RaiseErrno(EISDIR, Path);
    // A file that could not be read is not replaced by a collection holding none of it.
    if (Target.Exists && !Disk_.ReadAny && Articles.empty()) return std::nullopt;
    // A write-protected file that was read is refused, as a program that
    // writes it in place would be. One that could not be read at all (another
    // user's) is kept as the backup of what the user stored.
    if (Target.Exists && Disk_.ReadAny && Ops_.Access(Path.c_str(), W_OK) != 0)
        RaiseErrno(errno, Path);
    return Target;
}

std::optional<fs::path> TArticleStore::SavePlainOnce(const TCollection& Articles) {
    const std::optional<fs::path> Path = SavePath(Articles);
    if (!Path) return std::nullopt;
    // Another copy of the program saves or loads this file (through any
    // folder or link) only after this one.
    Progress_.Waiting = true;
    const TFolderLock Lock(Ops_, Path->parent_path(), *Path, SavePatience_);
    Progress_.Waiting = false;
    if (Lock.Busy()) throw ELockBusy(*Path, Lock.Holder());
    std::optional<TSaveTarget> Target = CheckTarget(*Path, Articles);
    if (!Target) return std::nullopt;
    TKeptOurs None(Ops_);
    return WriteOver(*Target, Articles, false, None).Backup;
}

TArticleStore::TSaveAttempt TArticleStore::SaveMergingOnce(
    const TCollection& Ours, const std::map<std::size_t, TArticle>& Loaded, bool MayMergeAgain) {
    TSaveAttempt Out;
    const std::optional<fs::path> Path = SavePath(Ours);
    if (!Path) return Out;
    Progress_.Waiting = true;
    const TFolderLock Lock(Ops_, Path->parent_path(), *Path, SavePatience_);
    Progress_.Waiting = false;
    if (Lock.Busy()) throw ELockBusy(*Path, Lock.Holder());
    std::optional<TSaveTarget> Target = CheckTarget(*Path, Ours);
    if (!Target) return Out;
    // The file changed on disk since: the changes of both go to it.
    if (Target->Exists)
        Out.Merged = MergeWithDisk(Target->Path, Target->Old, Ours, Loaded, Out.Result);
    const TCollection& Articles = Out.Merged ? *Out.Merged : Ours;
    // The merge leaves out what the other program deleted: this window's
    // version is kept first, under a backup name of its own, until the save is done.
    TKeptOurs KeptOurs(Ops_);
    if (Out.Merged && !Out.Result.Merged->TheirsDeleted.empty())
        Out.Result.OursKept = KeptOurs.Keep(*this, Target->Path, Ours);
    const TWritten Written = WriteOver(*Target, Articles, MayMergeAgain, KeptOurs);
    // Given up: the new file and the window's copy go, and the merge is made anew.
    Out.MergeAgain = Written.GaveUp;
    if (Written.ChangedMeanwhile && Out.Result.Merged) Out.Result.ChangedAfterMerge = true;
    Out.Result.Backup = Written.Backup;
    return Out;
}

TArticleStore::TWritten TArticleStore::WriteOver(TSaveTarget& Target, const TCollection& Articles,
                                                 bool GiveUpWhenChanged, TKeptOurs& KeptOurs) {
    Saving_.Renamed = false;
    TWritten Out;
    const fs::path& Path = Target.Path;
    const struct stat& Old = Target.Old;
    if (Target.Exists && Old.st_nlink > 1) {
        const TInPlaceSaved Saved =
            SaveInPlace(Ops_, Path, !StandsFor(Path, Old), Articles, Tuning_.BlockSize,
                        [&](TFile& Out) { return WriteArticles(Out, Articles); });
        Remember(Path, Saved.Print, Articles.size());
        KeptOurs.Done();
        Out.Backup = Saved.Backup;
        return Out;
    }
    bool Backup = Target.Exists && !StandsFor(Path, Old);

    TNewFile Temp(Ops_, Path);
    const TFingerprint Print = WriteArticles(Temp.File, Articles);
    if (Target.Exists)
        CarryAttributes(Temp.File.Fd(), Path, Old);
    else
        Ops_.Fchmod(Temp.File.Fd(), (0666 & ~Ops_.Umask()) | S_IRUSR | S_IWUSR);
    Temp.Flush();
    Temp.File.Close();

    // The file may have changed while this one was written, by a program that
    // does not take the lock: the check is made again just before the rename.
    struct stat Now {};
    const bool ExistsNow = StatFile(Path, Now);
    if (ExistsNow && (!Target.Exists || IdentityOf(Now) != IdentityOf(Old))) {
        Backup = !StandsFor(Path, Now);
        Out.ChangedMeanwhile = true;
        if (GiveUpWhenChanged) {
            Out.GaveUp = true;
            return Out;
        }
    }

    std::optional<fs::path> Kept;
    bool MovedAway = false;
    if (Backup && ExistsNow) {
        const TKeptBackup Backup = KeepBackup(Path);
        Kept = Backup.Path;
        MovedAway = Backup.MovedAway;
    }
    try {
        Temp.Commit([&] {
            // Undo the backup, so that a retry keeps the file under the same name.
            if (MovedAway)
                Ops_.Rename(Kept->c_str(), Path.c_str());
            else if (Kept)
                Ops_.Unlink(Kept->c_str());
        });
    } catch (const EStoreError&) {
        // Once renamed the new file is whole under its name: a failed flush
        // of the folder after that is not a failed save.
        if (!Temp.Renamed()) throw;
    }
    Saving_.Renamed = true;
    KeptOurs.Done();
    Remember(Path, Print, Articles.size());
    Out.Backup = Kept;
    return Out;
}

fs::path TArticleStore::TKeptOurs::Keep(TArticleStore& Store, const fs::path& Target,
                                        const TCollection& Articles) {
    const std::size_t BlockSize = Store.Tuning_.BlockSize;
    Path_ = KeepUnderNextName(Ops_, Target, 0, [&](const fs::path& Backup) {
        TNewFile Copy(Ops_, Backup);
        WriteGathered(Copy.File, Articles, BlockSize, Store.Progress_);
        Copy.Flush();
        Copy.File.Close();
        if (!NameIsFree(Ops_, Backup)) return false;  // taken meanwhile
        Copy.Commit();
        return true;
    });
    return Path_;
}

TArticleStore::TKeptOurs::~TKeptOurs() {
    // The save did not get through: the file it was kept beside is unchanged.
    if (!Path_.empty()) Ops_.Unlink(Path_.c_str());
}

}  // namespace kz
