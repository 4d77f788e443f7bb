// The article file of one folder: "Articles.txt", loaded through the scratch
// copy and saved so that it is always either the old file or the new one, whole.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "unBackups.h"
#include "unDurable.h"
#include "unErrors.h"
#include "unFile.h"
#include "unFileOps.h"
#include "unFingerprint.h"
#include "unInPlaceSave.h"
#include "unMerge.h"
#include "unOwnFile.h"
#include "unProgress.h"
#include "unReading.h"
#include "unRecord.h"
#include "unTuning.h"

namespace kz {

// Why a load left stored lines unread (the session words it for the log).
struct TLoadProblem {
    enum class TKind {
        LinkRefused,         // Path, a link on the way, is another user's: not followed
        CannotOpen,          // Path could not be opened: Error, the error's message
        NotRegular,          // Path is not a regular file
        SaveUnderWay,        // the process holding the lock was saving Path in place
        TextAfterEnd,        // the text after an end-of-file mark in Path was not read
        CountWithoutDigits,  // Path's count line holds no digits: the lines after it were unread
        LinesLeft,           // the lines after the last article in Path were not read
    };
    TKind Kind = TKind::CannotOpen;
    std::filesystem::path Path;
    std::string Error;
};

// Something else a load's log line tells, each its own kind.
struct TLoadLockBusy {  // Path was locked by Holder (none: unknown), and read without waiting
    std::filesystem::path Path;
    std::optional<TLockHolder> Holder;
};
struct TLoadNotTakenBack {  // Target's in-place save was cut short: Error kept its articles
    std::filesystem::path Target;
    std::string Error;
};
struct TLoadStraight {  // the scratch copy Scratch could not be written (Why): Path read straight
    std::filesystem::path Scratch, Path;
    std::string Why;
};
struct TLoadNotWrittenBack {  // Path holds lines a save does not write back as they are
    std::filesystem::path Path;
    TReadResult Passes;
};
using TLoadNotice = std::variant<TLoadLockBusy, TInPlaceFinish, TLoadNotTakenBack, TLoadStraight,
                                 TLoadNotWrittenBack>;

// What a load tells its caller.
struct TLoadResult {
    // Both "Articles.txt" and the scratch copy could be opened: the caller goes
    // on with its start-up. False leaves the collection as it was.
    bool Opened = false;
    // Every stored line reached the collection. False when a file that exists
    // could not be opened or read, when non-empty lines follow the last block,
    // or (seen through NeedsBackup after an exception) when the load stopped on
    // an error.
    bool Complete = false;
    // When not Complete: what was left unread and why.
    std::optional<TLoadProblem> Problem;
    // What else the log should tell, in this order: the file was read another
    // way than through the scratch copy, an in-place save cut short was
    // found, or it holds lines that a save would not write back as they are
    // (it is then kept as a backup by the first save). An in-place save whose
    // copy of the file's articles is gone is told in a box too.
    std::vector<TLoadNotice> Notices;
};

// Why another program's file was not taken as a version of the collection.
struct TNotTaken {
    enum class TKind {
        None,          // it was taken
        Error,         // it could not be opened or read: Error, the error's message
        Refused,       // it is not this user's own file: Refusal
        NotRegular,    // it is not a regular file
        NotWhole,      // it is not one a writer left whole: NotWhole
        NoArticle,     // it holds no article, where the base holds some
        NoneInCommon,  // it shares no article with the base
    };
    TNotTaken() = default;
    explicit TNotTaken(TKind Kind, std::string Error = {}) : Kind(Kind), Error(std::move(Error)) {}
    explicit TNotTaken(const TOwnRefusal& Refusal) : Kind(TKind::Refused), Refusal(Refusal) {}
    explicit TNotTaken(TNotWhole NotWhole) : Kind(TKind::NotWhole), NotWhole(std::move(NotWhole)) {}
    explicit operator bool() const { return Kind != TKind::None; }

    TKind Kind = TKind::None;
    std::string Error;
    TOwnRefusal Refusal;
    TNotWhole NotWhole;
};

// What a save that merges when the file changed on disk did.
struct TSaveResult {
    // Where the file on disk was kept first, when it was.
    std::optional<std::filesystem::path> Backup;
    // The file had changed since the load or the last save, and the window's
    // changes were merged into it (MergeArticles): what the merge did.
    std::optional<TMergeReport> Merged;
    // The file changed once more between the merge and the rename: Backup is
    // that later version, which the merge did not see.
    bool ChangedAfterMerge = false;
    // The file had changed on disk and was not merged: why (the session
    // words it for the box and the log: "it is empty", ...). It is the
    // backup, and the window's articles were written.
    TNotTaken NotMerged;
    // The other program deleted articles this window did not change, which
    // the merge left out: the window's own collection was kept here as well.
    std::optional<std::filesystem::path> OursKept;
};

class TArticleStore {
  public:
    explicit TArticleStore(std::filesystem::path Folder, TFileOps& Ops = TFileOps::System());
    ~TArticleStore();
    TArticleStore(const TArticleStore&) = delete;
    TArticleStore& operator=(const TArticleStore&) = delete;

    // Replaces Articles with the collection read from "Articles.txt" in two passes
    // through "Artices_tmp.txt". Raises EStoreError for any failure after both
    // files are open; what had been read stays in Articles. CountKnown, when
    // given, is told the number of articles as soon as it is read, on the
    // thread that reads and before Articles holds them; it may be told again
    // when the reading starts over from the file.
    TLoadResult LoadArticles(TCollection& Articles,
                             const std::function<void(std::size_t)>& CountKnown = {});

    // Writes Articles to "Articles.txt" through a temporary file and a rename.
    // When NeedsBackup() holds, the previous file is first kept under
    // NextBackupPath(); the path it went to is returned. Raises EStoreError on
    // any failure, leaving the previous file as it was. A save that fails with
    // "Disk full" while the scratch copy of the load is there removes that
    // copy (it is derived from the file) and is tried once more.
    std::optional<std::filesystem::path> SaveArticles(const TCollection& Articles);
    // Saves as SaveArticles does; but when "Articles.txt" changed on disk since
    // the load or the last save, and both the collection then and the file now
    // were read whole, the window's changes are merged into the file's
    // articles and those are written, under the folder lock from the reading
    // to the rename. The changes: the articles past the loaded ones were
    // added, and each position of Loaded (which holds the article as loaded)
    // was stored in place; the others are as loaded. After a merge Articles holds what was written.
    // A file that cannot be read as a collection is not merged: it is kept as
    // a backup, as by SaveArticles; so is one whose articles are the loaded
    // ones (other line ends or comments), which is no change.
    TSaveResult SaveMerging(TCollection& Articles, const std::map<std::size_t, TArticle>& Loaded);
    // The same with the versions as loaded that KeepLoadedVersion kept.
    TSaveResult SaveMerging(TCollection& Articles);
    // Article At of Articles is about to be stored in place: its version as
    // loaded is kept for the merge, the first time since the base was read or
    // written, for an article of the base.
    void KeepLoadedVersion(std::size_t At, const TCollection& Articles);
    // The same for Loaded, the version as loaded of article At, which the
    // journal's recovery stored over (the first one kept stays).
    void KeepLoadedVersion(std::size_t At, TArticle Loaded);
    // The number of articles the base of a merge holds: those last read whole
    // or written; none when the collection stands for no file read whole.
    std::optional<std::size_t> BaseCount() const { return Disk_.Base.Count; }
    // The last SaveArticles removed the scratch copy to make room.
    bool RemovedScratchForRoom() const { return Saving_.RemovedScratch; }

    // The next save keeps the current "Articles.txt" first: the file exists and
    // the collection does not stand for it (the load did not get through, left
    // data unread, or the file changed on disk since it was loaded or saved).
    bool NeedsBackup() const;
    // Where the next backup goes: "Articles.txt.~N~" beside the file, N one
    // above the highest number there.
    std::filesystem::path NextBackupPath() const;
    // "Articles.txt" in the store's folder.
    std::filesystem::path ArticlesPath() const;
    // The folder the collection was loaded from, held open since the load:
    // when it has been renamed or moved since (and another may stand at its
    // old path), the store's folder becomes where it is now, which is
    // returned; none when it is where it was (or cannot be found).
    std::optional<std::filesystem::path> FollowFolder();
    // Moves the file From to the next backup name of "Articles.txt" (where
    // its links lead), never replacing a file there; the name it took.
    std::filesystem::path MoveToBackup(const std::filesystem::path& From) const;
    // The system calls it makes.
    TFileOps& Ops() const { return Ops_; }
    // "Articles.txt" is absent or a regular file (through a symbolic link):
    // a save can keep it as a backup and replace it. A directory, pipe or
    // device of that name is left as it is, and no save goes to it.
    bool CanKeepBackup() const;
    // The size and hash of the file the collection was last read whole from
    // or written to; none when it stands for no file (the journal's check).
    std::optional<TFingerprint> KnownContent() const {
        return Disk_.Known ? std::optional<TFingerprint>(Disk_.Known->Print) : std::nullopt;
    }

    // How far the load or the save under way has got, and the request that
    // a load stop; read and set from any thread.
    TProgress& Progress() { return Progress_; }

    // The memory a load may use for the collection before it stops with
    // "Out of memory"; by default half of the machine's physical memory.
    void SetMemoryLimit(std::size_t Bytes) { MemoryLimit_ = Bytes; }
    // The block sizes and threads of loads and saves; tests make them small.
    void SetTuning(const TStoreTuning& Tuning) { Tuning_ = Tuning; }
    // How long a load and a save wait for the lock another process holds:
    // the load then reads without it, the save fails saying who holds it.
    void SetLockPatience(std::chrono::milliseconds Load, std::chrono::milliseconds Save) {
        LoadPatience_ = Load;
        SavePatience_ = Save;
    }
    // The memory limit and tuning of a load, on one thread: for reading
    // another file as "Articles.txt" is read.
    TReadOptions ReadingOptions() const { return {MemoryLimit_, Tuning_}; }

  private:
    // The file the collection was last read from or written to.
    struct TKnownFile {
        TFileIdentity Id;
        TFingerprint Print;
        bool Verbatim = false;    // a save of what was read writes it back byte for byte
        std::int64_t SeenAt = 0;  // when it was read or written, as a file time stamp
    };
    // The time now, in the nanoseconds of file time stamps.
    std::int64_t NowNs() const { return Ops_.Now(); }
    // The collection stands for the file Path with status Info: it was read
    // whole from it, or written to it, and the file holds the same bytes still.
    bool StandsFor(const std::filesystem::path& Path, const struct stat& Info) const;
    // The file Path with status Info holds the bytes last read or written.
    bool HoldsKnownBytes(const std::filesystem::path& Path, const struct stat& Info) const;
    // Where a reading keeps the comment-free copy its second pass reads: the
    // start's scratch copy, memory a few blocks at a time (the merge's, which
    // needs no copy that outlives it, and leaves the start's copy as the
    // copy of what the load read), or memory whole.
    enum class TScratch { Shared, Memory, None };
    // Loads through the scratch copy; the reason, when the copy could not be
    // made or read and the load must read the file itself. ArticlesInfo is
    // the status of the file read, whose mode the copy takes.
    std::optional<std::string> ReadThroughScratch(TByteSource& Source, char LineEnd,
                                                  TCollection& Articles,
                                                  const TReadOptions& Options, TReadResult& Passes,
                                                  const struct stat& ArticlesInfo);

    // Reads the collection from Source (Size bytes) into Articles, through the
    // copy Scratch says, or when that cannot be made, straight;
    // the reading's findings, the file's fingerprint in Print (but through
    // memory a few blocks at a time), and in
    // Straight why it read straight. Source was opened as OpenedAs
    // (links resolved), which a straight reading opens again. Takes no lock.
    TReadResult ReadFile(TFile& Source, const std::filesystem::path& OpenedAs, std::uint64_t Size,
                         TCollection& Articles, const TReadOptions& Options, TFingerprint& Print,
                         std::optional<TLoadStraight>& Straight, TScratch Scratch);
    // The merge of a save: reads Target (whose status is Old, updated to that
    // of the file read) and merges the changes of Articles since the base into
    // it; none when the file is the known one, there is no base, or it cannot
    // be read as a collection, or it holds the loaded articles.
    std::optional<TCollection> MergeWithDisk(const std::filesystem::path& Target, struct stat& Old,
                                             const TCollection& Articles,
                                             const std::map<std::size_t, TArticle>& Loaded,
                                             TSaveResult& Result);
    // The window's own collection kept as a backup of its own while a save
    // that merged leaves articles out, removed again unless the save got through.
    class TKeptOurs {
      public:
        explicit TKeptOurs(TFileOps& Ops) : Ops_(Ops) {}
        TKeptOurs(const TKeptOurs&) = delete;
        TKeptOurs& operator=(const TKeptOurs&) = delete;
        ~TKeptOurs();
        // Writes Articles, durably, under the next backup name beside Target.
        std::filesystem::path Keep(TArticleStore& Store, const std::filesystem::path& Target,
                                   const TCollection& Articles);
        // The save got through: the copy stays.
        void Done() { Path_.clear(); }

      private:
        TFileOps& Ops_;
        std::filesystem::path Path_;
    };
    // What one attempt of a save did.
    struct TSaveAttempt {
        TSaveResult Result;
        // The articles written, when the window's changes were merged into the file's.
        std::optional<TCollection> Merged;
        // The file changed again after the merge read it, and nothing was
        // written: the merge is to be made anew.
        bool MergeAgain = false;
    };
    // One attempt of SaveArticles: the backup it kept.
    std::optional<std::filesystem::path> SavePlainOnce(const TCollection& Articles);
    // One attempt of SaveMerging, which may give up a merge to make it anew
    // (MayMergeAgain) when the file changes again before the rename.
    TSaveAttempt SaveMergingOnce(const TCollection& Ours,
                                 const std::map<std::size_t, TArticle>& Loaded, bool MayMergeAgain);

    // The steps both take. The file a save replaces: "Articles.txt" with its
    // links followed, and its status before the save.
    struct TSaveTarget {
        std::filesystem::path Path;
        bool Exists = false;
        struct stat Old {};
    };
    // The file Articles go to, its links followed; none when a link that is
    // not followed stands there and there is nothing to save.
    std::optional<std::filesystem::path> SavePath(const TCollection& Articles) const;
    // Checks the file at Path, under the folder lock, before Articles replace
    // it; none when nothing is to be saved (a file that could not be read, and
    // no articles).
    std::optional<TSaveTarget> CheckTarget(const std::filesystem::path& Path,
                                           const TCollection& Articles) const;
    // What the writing of a save did.
    struct TWritten {
        std::optional<std::filesystem::path> Backup;
        // The file changed between the check and the rename.
        bool ChangedMeanwhile = false;
        // That change stopped the save before the rename (GiveUpWhenChanged).
        bool GaveUp = false;
    };
    // Writes Articles over Target (in place, when it has other hard links),
    // keeping it as a backup first when the collection does not stand for it;
    // KeptOurs is done once the new file is in place. When the file changed
    // since Target's check and GiveUpWhenChanged, nothing replaces it.
    TWritten WriteOver(TSaveTarget& Target, const TCollection& Articles, bool GiveUpWhenChanged,
                       TKeptOurs& KeptOurs);
    // Runs Save (one attempt of a save); when it fails with "Disk full" while
    // the scratch copy is there, removes that and runs it once more.
    void RetryingWhenFull(const std::function<void()>& Save);
    // Removes the scratch copy, under the lock a load makes it under; false
    // when there was none.
    bool RemoveScratch();

    // Follows symbolic links from Path to the file they name, so that a save
    // replaces that file and leaves the links in place.
    std::filesystem::path ResolveLinks(std::filesystem::path Path) const;
    // Stats Path into Info; false when there is no such file.
    bool StatFile(const std::filesystem::path& Path, struct stat& Info) const;
    // Keeps Target (the file the links of "Articles.txt" lead to) under its
    // next backup name, as Save keeps it before replacing it.
    TKeptBackup KeepBackup(const std::filesystem::path& Target);
    // Writes Articles to Out.
    TFingerprint WriteArticles(TFile& Out, const TCollection& Articles);
    // Gives the new file Fd the owner, mode and extended attributes of the old one.
    void CarryAttributes(int Fd, const std::filesystem::path& Old, const struct stat& Info);
    // Remembers the file at Path, just written with Print and Count
    // articles, as the known file and the base of the next merge.
    void Remember(const std::filesystem::path& Path, const TFingerprint& Print, std::size_t Count);

    // How many times a save merges a file that changes again before its rename.
    static constexpr int MergeTries = 3;

    std::filesystem::path Folder_;
    TFileOps& Ops_;
    int FolderFd_ = -1;  // the folder loaded from (FollowFolder)
    std::size_t MemoryLimit_;
    TStoreTuning Tuning_;
    std::chrono::milliseconds LoadPatience_{1000}, SavePatience_{2000};
    // The base of a merge: the first Count articles of the collection a save
    // is given were last read whole or written (none when it stands for no
    // such file); Loaded holds the versions as loaded of those stored in place
    // since.
    struct TSaveBase {
        std::optional<std::size_t> Count;
        std::map<std::size_t, TArticle> Loaded;
    };
    // What the collection stands for on disk: set anew, as one value, by each
    // load and by each save that gets through.
    struct TStandsFor {
        // The load got through (or the save wrote the file and can tell it).
        bool Complete = false;
        bool ReadAny = false;  // the file could be opened (or was written)
        std::optional<TKnownFile> Known;
        TSaveBase Base;
    };
    TStandsFor Disk_;
    // What the save under way did: set anew at its start.
    struct TSaveProgress {
        bool RemovedScratch = false;  // it removed the scratch copy to make room
        bool Renamed = false;         // it put its new file in place
    };
    TSaveProgress Saving_;
    TProgress Progress_;
};

}  // namespace kz
