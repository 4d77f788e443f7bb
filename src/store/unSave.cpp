// The save: the collection written to a temporary file beside "Articles.txt",
// flushed, and renamed over it; the previous file kept as a backup first when
// the collection does not stand for it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <string>
#include <system_error>
#include <vector>

#include "unDiskThreads.h"
#include "unDurable.h"
#include "unErrors.h"
#include "unFile.h"
#include "unFingerprint.h"
#include "unFolderLock.h"
#include "unFormat.h"
#include "unInPlaceSave.h"
#include "unProgress.h"
#include "unReading.h"
#include "unStore.h"

namespace kz {

namespace fs = std::filesystem;

TFingerprint TArticleStore::WriteArticles(TFile& Out, const TCollection& Articles) {
    // About as many bytes as were last read or written.
    Progress_.Start(Known_ ? Known_->Print.Size : 0);
    TBackgroundWriter Writer(Out, Tuning_.BlockSize);
    TProgressSink Counted(Writer, Progress_);
    THashingSink Hashed(Counted);
    WriteCollection(Hashed, Articles, Tuning_.BlockSize);
    Writer.Finish();
    Base_.Written = Articles.size();
    return Hashed.Value();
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

void TArticleStore::Remember(const fs::path& Path, const TFingerprint& Print) {
    // The file is written: a status that cannot be read now is no failed
    // save, only a file the next save cannot tell unchanged (it keeps a backup).
    struct stat New {};
    ReadAny_ = true;
    Base_.Count = Base_.Written;
    Base_.Loaded.clear();
    LoadComplete_ = Ops_.Stat(Path.c_str(), &New) == 0;
    if (LoadComplete_)
        Known_ = TKnownFile{IdentityOf(New), Print, true, NowNs()};
    else
        Known_.reset();
}

void TArticleStore::RetryingWhenFull(const std::function<void()>& Save) {
    RemovedScratch_ = false;
    try {
        return Save();
    } catch (const EInOutError& Error) {
        // Once the new file is in place, another attempt would take it for a
        // change on disk; a failure after that is passed on as it is.
        if (!Error.IsDiskFull() || Renamed_ || !RemoveScratch()) throw;
    }
    RemovedScratch_ = true;
    Save();
}

std::optional<fs::path> TArticleStore::SaveArticles(const TCollection& Articles) {
    std::optional<fs::path> Kept;
    RetryingWhenFull([&] { Kept = SaveOnce(Articles).Result.Backup; });
    return Kept;
}

TSaveResult TArticleStore::SaveMerging(TCollection& Articles) {
    // A copy: the save that gets through starts the next base.
    const std::map<std::size_t, TArticle> Loaded = Base_.Loaded;
    return SaveMerging(Articles, Loaded);
}

void TArticleStore::KeepLoadedVersion(std::size_t At, const TCollection& Articles) {
    if (Base_.Count && At < *Base_.Count && !Base_.Loaded.contains(At))
        Base_.Loaded.emplace(At, Articles.Article(At));
}

void TArticleStore::KeepLoadedVersion(std::size_t At, TArticle Loaded) {
    Base_.Loaded.try_emplace(At, std::move(Loaded));
}

TSaveResult TArticleStore::SaveMerging(TCollection& Articles,
                                       const std::map<std::size_t, TArticle>& Loaded) {
    TSaveAttempt Attempt;
    // A file changed again between the merge's reading and the rename is
    // merged anew, a few times; after that the save keeps it as the backup.
    for (int Tries = 1;; ++Tries) {
        RetryingWhenFull([&] { Attempt = SaveOnce(Articles, &Loaded, Tries < MergeTries); });
        if (!Attempt.MergeAgain) break;
    }
    if (Attempt.Merged) Articles = std::move(*Attempt.Merged);
    return std::move(Attempt.Result);
}

std::optional<TCollection> TArticleStore::MergeWithDisk(
    const fs::path& Target, struct stat& Old, const TCollection& Articles,
    const std::map<std::size_t, TArticle>& Loaded, TSaveResult& Result) {
    if (!Base_.Count) return std::nullopt;
    const std::size_t BaseSize = *Base_.Count;
    if (Articles.size() < BaseSize || HoldsKnownBytes(Target, Old)) return std::nullopt;
    // The base is hashed while theirs is read.
    std::future<std::vector<std::uint64_t>> BaseHashes;
    try {
        BaseHashes =
            std::async(std::launch::async, [&] { return ArticleHashes(Articles, BaseSize); });
    } catch (const std::system_error&) {
    }
    // Theirs, read as a load reads it, but through a scratch copy of its
    // own: the start's stays the copy of what the load read. Only a whole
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
        TFingerprint Print;
        std::optional<TLoadStraight> Straight;
        const TReadResult Passes =
            ReadFile(Source, Target, Size, Theirs, Options, Print, Straight, TScratch::Own);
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
    TMergeBase Base{BaseHashes.valid() ? BaseHashes.get() : ArticleHashes(Articles, BaseSize),
                    Loaded, &Articles};
    for (const auto& [At, Article] : Loaded)
        if (At < BaseSize) Base.Hashes[At] = ArticleHash(Article);
    TMergeResult Merge = MergeArticles(Base, Ours, Theirs, ArticleHashes(Theirs));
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

TArticleStore::TSaveAttempt TArticleStore::SaveOnce(const TCollection& Ours,
                                                    const std::map<std::size_t, TArticle>* Loaded,
                                                    bool MayMergeAgain) {
    Renamed_ = false;
    TSaveAttempt Out;
    fs::path Target;
    try {
        Target = ResolveLinks(ArticlesPath());
    } catch (const ELinkRefused&) {
        // Nothing was read through it, and nothing is stored: nothing to save.
        if (!ReadAny_ && Ours.empty()) return Out;
        throw;
    }
    // Another copy of the program saves or loads this file (through any
    // folder or link) only after this one.
    Progress_.Waiting = true;
    const TFolderLock Lock(Ops_, Target.parent_path(), Target, SavePatience_);
    Progress_.Waiting = false;
    if (Lock.Busy()) throw ELockBusy(Target, Lock.Holder());
    struct stat Old {};
    const bool Exists = StatFile(Target, Old);
    // Only a regular file is replaced: a directory or a device of that name is
    // the user's, not an article file.
    if (Exists && !S_ISREG(Old.st_mode)) RaiseErrno(EISDIR, Target);
    // A file that could not be read is not replaced by a collection holding none of it.
    if (Exists && !ReadAny_ && Ours.empty()) return Out;
    // A write-protected file that was read is refused, as a program that
    // writes it in place would be. One that could not be read at all (another
    // user's) is kept as the backup of what the user stored.
    if (Exists && ReadAny_ && Ops_.Access(Target.c_str(), W_OK) != 0) RaiseErrno(errno, Target);
    // The file changed on disk since: the changes of both go to it.
    if (Loaded && Exists) Out.Merged = MergeWithDisk(Target, Old, Ours, *Loaded, Out.Result);
    const TCollection& Articles = Out.Merged ? *Out.Merged : Ours;
    // The merge leaves out what the other program deleted: this window's
    // version is kept first, under a backup name of its own, until the save is done.
    TKeptOurs KeptOurs(Ops_);
    if (Out.Merged && !Out.Result.Merged->TheirsDeleted.empty())
        Out.Result.OursKept = KeptOurs.Keep(*this, Target, Ours);
    if (Exists && Old.st_nlink > 1) {
        const TInPlaceSaved Saved =
            SaveInPlace(Ops_, Target, !StandsFor(Target, Old), Articles, Tuning_.BlockSize,
                        [&](TFile& Out) { return WriteArticles(Out, Articles); });
        Remember(Target, Saved.Print);
        KeptOurs.Done();
        Out.Result.Backup = Saved.Backup;
        return Out;
    }
    bool Backup = Exists && !StandsFor(Target, Old);

    TNewFile Temp(Ops_, Target);
    const TFingerprint Print = WriteArticles(Temp.File, Articles);
    if (Exists)
        CarryAttributes(Temp.File.Fd(), Target, Old);
    else
        Ops_.Fchmod(Temp.File.Fd(), (0666 & ~Ops_.Umask()) | S_IRUSR | S_IWUSR);
    Temp.Flush();
    Temp.File.Close();

    // The file may have changed while this one was written, by a program that
    // does not take the lock: the check is made again just before the rename.
    struct stat Now {};
    const bool ExistsNow = StatFile(Target, Now);
    if (ExistsNow && (!Exists || IdentityOf(Now) != IdentityOf(Old))) {
        Backup = !StandsFor(Target, Now);
        if (Loaded && MayMergeAgain) {
            Out.MergeAgain = true;  // the new file and the window's copy go
            return Out;
        }
        if (Out.Result.Merged) Out.Result.ChangedAfterMerge = true;
    }

    std::optional<fs::path> Kept;
    bool MovedAway = false;
    if (Backup && ExistsNow) {
        const TKeptBackup Backup = KeepBackup(Target);
        Kept = Backup.Path;
        MovedAway = Backup.MovedAway;
    }
    try {
        Temp.Commit([&] {
            // Undo the backup, so that a retry keeps the file under the same name.
            if (MovedAway)
                Ops_.Rename(Kept->c_str(), Target.c_str());
            else if (Kept)
                Ops_.Unlink(Kept->c_str());
        });
    } catch (const EStoreError&) {
        // Once renamed the new file is whole under its name: a failed flush
        // of the folder after that is not a failed save.
        if (!Temp.Renamed()) throw;
    }
    Renamed_ = true;
    KeptOurs.Done();
    Remember(Target, Print);
    Out.Result.Backup = Kept;
    return Out;
}

fs::path TArticleStore::TKeptOurs::Keep(TArticleStore& Store, const fs::path& Target,
                                        const TCollection& Articles) {
    const std::size_t BlockSize = Store.Tuning_.BlockSize;
    Path_ = KeepUnderNextName(Ops_, Target, 0, [&](const fs::path& Backup) {
        TNewFile Copy(Ops_, Backup);
        TBackgroundWriter Writer(Copy.File, BlockSize);
        WriteCollection(Writer, Articles, BlockSize);
        Writer.Finish();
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
