#include "unJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <utility>

#include "unDurable.h"
#include "unErrors.h"
#include "unFile.h"
#include "unOwnFile.h"

namespace fs = std::filesystem;

namespace kz {

namespace {

std::string AbsoluteFolder(TFileOps& Ops, const fs::path& Folder) {
    std::string Current;
    const fs::path Absolute = Folder.is_absolute() || Ops.CurrentFolder(Current) != 0
                                  ? Folder
                                  : fs::path(Current) / Folder;
    return Absolute.lexically_normal().string();
}

}  // namespace

TJournalFileId FileIdOf(TFileOps& Ops, const fs::path& Path) {
    struct stat Info {};
    TJournalFileId Id;
    if (Ops.Stat(Path.c_str(), &Info) != 0) return Id;
    static_cast<TFileIdentity&>(Id) = IdentityOf(Info);
    Id.ChangedNs = 0;  // not recorded
    Id.Exists = true;
    return Id;
}

// ---------------------------------------------------------------------------
// The journal file

TJournal::TJournal(fs::path Folder, TFileOps& Ops)
    : Folder_(std::move(Folder)),
      Ops_(Ops),
      SizeLimit_(Ops.PhysicalMemory() ? Ops.PhysicalMemory() / 2 : UINT64_MAX) {}

void TJournal::MakePrivate(int Fd) {
    // The journal holds the articles: no more readable than their file,
    // followed through a link only when the link is the user's (0600 else).
    const fs::path Articles = Folder_ / ArticlesFileName;
    struct stat Info {};
    bool Exists = Ops_.Lstat(Articles.c_str(), &Info) == 0;
    if (Exists && S_ISLNK(Info.st_mode))
        Exists = Info.st_uid == Ops_.UserId() && Ops_.Stat(Articles.c_str(), &Info) == 0;
    MakePrivateLike(Ops_, Fd, Exists && S_ISREG(Info.st_mode) ? &Info : nullptr);
}

TJournal::~TJournal() {
    CloseFile();
}

TJournalRun TJournal::ThisRun(std::uint64_t ArticleCount,
                              const std::optional<TFingerprint>& Content) {
    TJournalRun Run;
    Run.Pid = static_cast<std::uint64_t>(Ops_.ProcessId());
    Run.StartTime = Ops_.Now() / 1'000'000'000;
    Run.Host = ThisHost(Ops_);
    Run.Folder = AbsoluteFolder(Ops_, Folder_);
    Run.ArticlesFile = FileIdOf(Ops_, Folder_ / ArticlesFileName);
    if (Content && Run.ArticlesFile.Exists)
        Run.ArticlesFile.Hash = std::to_string(Content->Size) + ":" + std::to_string(Content->Hash);
    Run.ArticleCount = ArticleCount;
    return Run;
}

void TJournal::CloseFile() {
    if (Fd_ >= 0) Ops_.Close(Fd_);
    Fd_ = -1;
}

void TJournal::Rewrite(const std::vector<TStoredChange>& Changes,
                       const std::optional<TDraft>& Draft) {
    std::string Bytes = HeaderRecord(Run_);
    std::uint64_t Stored = 0;
    for (const TStoredChange& Change : Changes) {
        const std::string Record = StoredRecord(Change);
        Stored += Record.size();
        Bytes += Record;
    }
    if (Draft) Bytes += DraftRecord(*Draft);

    // Written under its fixed new name, which removes an earlier run's
    // leftover; where that name cannot be taken (another user's file planted
    // there in a shared folder), under a free one, so that no file of another
    // can turn the journal off.
    fs::path Fixed = Path(), Free = Path();
    Fixed += ".new";
    Free += ".new.XXXXXX";
    std::optional<TNewFile> New;
    try {
        New.emplace(Ops_, Path(), Fixed);
    } catch (const EStoreError&) {
        New.emplace(Ops_, Path(), Free);
    }
    Ops_.Lock(New->File.Fd(), LOCK_EX | LOCK_NB);  // a fresh file: nobody else holds it
    MakePrivate(New->File.Fd());
    New->File.Write(Bytes);
    New->Commit();
    CloseFile();
    Fd_ = New->File.Release();
    Changes_ = Changes;
    StoredBytes_ = Stored;
    DraftBytes_ = 0;
    Draft_ = Draft;
    Written_ = Bytes.size();
}

void TJournal::Create(const std::string& First) {
    int Fd = Ops_.Open(Path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // A file of the journal's name that no running window keeps (another
    // program's, a sync tool's copy from another machine) is kept aside.
    fs::path KeptAs;
    if (Fd < 0 && errno == EEXIST) {
        if (!ClearName(KeptAs)) {
            // Another window on this folder began its journal after this one started.
            InUse_ = true;
            throw EJournalInUse();
        }
        if (!KeptAs.empty()) Loss_ = TJournalLoss{TJournalLoss::TKind::Replaced, KeptAs};
        Fd = Ops_.Open(Path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (Fd < 0) RaiseErrno(errno, Path());
    Fd_ = Fd;
    if (Ops_.Lock(Fd, LOCK_EX | LOCK_NB) != 0) RaiseErrno(errno, Path());
    MakePrivate(Fd);
    const std::string Bytes = HeaderRecord(Run_) + First;
    WriteAll(Ops_, Fd, Bytes, Path());
    Written_ = Bytes.size();
    FlushData(Ops_, Fd, Path());
    // The new name must be durable too, or a crash could leave no journal.
    FlushFolder(Ops_, Folder_);
}

bool TJournal::ClearName(fs::path& KeptAs) {
    // Opened without following a link or waiting on a pipe: only a regular
    // file is looked into, for another window's lock and for its bytes.
    const int Fd = Ops_.Open(Path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
    struct stat Info {};
    std::optional<TFingerprint> Print;
    if (Fd >= 0 && Ops_.Fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode)) {
        if (Ops_.Lock(Fd, LOCK_EX | LOCK_NB) != 0) {
            Ops_.Close(Fd);
            return false;
        }
        TFile File(Ops_, Path());
        File.Adopt(Fd);  // closed with it, once the name is clear
        try {
            THashingSource Source(File);
            std::vector<char> Block(1 << 16);
            while (Source.ReadBlock(Block) > 0) {
            }
            Print = Source.Value();
        } catch (const EStoreError&) {
        }
        if (Print && Print == LastKept_) {
            if (Ops_.Unlink(Path().c_str()) != 0 && errno != ENOENT) RaiseErrno(errno, Path());
        } else {
            KeptAs = KeepAside();
            LastKept_ = Print;
        }
        return true;
    }
    if (Fd >= 0) Ops_.Close(Fd);
    struct stat Named {};
    if (Ops_.Lstat(Path().c_str(), &Named) != 0) {
        if (errno == ENOENT) return true;
        RaiseErrno(errno, Path());
    }
    KeptAs = KeepAside();  // a link, a folder, a pipe: renamed, never read
    return true;
}

bool TJournal::Reclaim() {
    if (Stopped_ || Fd_ < 0) return Stopped_;
    TJournalLoss Loss;
    struct stat Named {};
    if (Ops_.Lstat(Path().c_str(), &Named) != 0) {
        if (errno != ENOENT) RaiseErrno(errno, Path());
        Loss.Kind = TJournalLoss::TKind::Removed;
    } else if (!NamesThisFile()) {
        Loss.Kind = TJournalLoss::TKind::Replaced;
    } else if (static_cast<std::uint64_t>(Named.st_size) != Written_) {
        Loss.Kind = TJournalLoss::TKind::Changed;
    } else {
        return false;
    }
    Loss_ = Loss;
    if (Loss.Kind == TJournalLoss::TKind::Changed) {
        // This run's own file, written over: kept as it is now, unread.
        Loss_->KeptAs = KeepAside();
    } else if (Loss.Kind == TJournalLoss::TKind::Replaced && !ClearName(Loss_->KeptAs)) {
        Loss_->Kind = TJournalLoss::TKind::InUse;
        CloseFile();
        Stopped_ = InUse_ = true;
        return true;
    }
    Rewrite(Changes_, Draft_);
    Loss_->Articles = Changes_.size();
    Loss_->Draft = Draft_.has_value();
    return true;
}

std::optional<TJournalLoss> TJournal::Check() {
    try {
        Reclaim();
    } catch (...) {
        Stopped_ = true;
        throw;
    }
    return std::exchange(Loss_, std::nullopt);
}

void TJournal::Append(const std::string& Record) {
    if (Stopped_) return;
    try {
        if (Fd_ < 0) {
            Create(Record);
            return;
        }
        // The journal written anew holds what this record adds (Changes_ and
        // Draft_ hold it already), so the record itself is not written twice.
        if (Reclaim()) return;
        WriteAll(Ops_, Fd_, Record, Path());
        Written_ += Record.size();
        FlushData(Ops_, Fd_, Path());
        // Durable, but perhaps in a file another program has just removed or
        // replaced: then the journal is written anew, this record with it.
        Reclaim();
    } catch (...) {
        // A record cut short ends what a later start can read: take no more.
        Stopped_ = true;
        throw;
    }
}

void TJournal::Store(const TStoredChange& Change) {
    Store(std::vector<TStoredChange>{Change});
}

void TJournal::Store(const std::vector<TStoredChange>& Changes) {
    std::string Records;
    for (const TStoredChange& Change : Changes) Records += StoredRecord(Change);
    // What a journal written anew holds, before the write that may need it.
    Changes_.insert(Changes_.end(), Changes.begin(), Changes.end());
    StoredBytes_ += Records.size();
    Draft_.reset();
    Append(Records);
}

void TJournal::SetDraft(const TDraft& Draft) {
    if (Stopped_) return;
    const std::string Record = DraftRecord(Draft);
    // Drafts only replace one another; once they fill most of the file it is
    // written anew with the stores and this draft alone.
    if (Fd_ >= 0 && DraftBytes_ > RewriteFrom_ && DraftBytes_ > StoredBytes_) {
        try {
            Reclaim();
            if (!Stopped_) Rewrite(Changes_, Draft);
        } catch (...) {
            Stopped_ = true;
            throw;
        }
        return;
    }
    Draft_ = Draft;
    Append(Record);
    DraftBytes_ += Record.size();
}

void TJournal::DiscardDraft() {
    if (!Draft_) return;
    Draft_.reset();
    Append(DraftDiscardedRecord());
}

void TJournal::Saved(std::uint64_t ArticleCount, std::optional<TFingerprint> Content,
                     const std::optional<TDraft>& Draft) {
    Run_ = ThisRun(ArticleCount, Content);
    if (Draft && !InUse_) {
        try {
            // A journal of this run is replaced by one rename, so a crash
            // leaves the old one or the new; without one, the draft starts a
            // journal as a first record does, never over another window's.
            // Never renamed over a file another program put at the name.
            fs::path KeptAs;
            if (Fd_ >= 0 && !NamesThisFile() && !ClearName(KeptAs)) {
                CloseFile();
                InUse_ = true;
                throw EJournalInUse();
            }
            if (Fd_ >= 0) {
                Rewrite({}, Draft);
            } else {
                Stopped_ = false;
                Changes_.clear();
                StoredBytes_ = DraftBytes_ = 0;
                Append(DraftRecord(*Draft));
                Draft_ = Draft;
            }
            Stopped_ = false;
            return;
        } catch (...) {
            const std::exception_ptr Error = std::current_exception();
            try {
                Remove();
            } catch (const EStoreError&) {
            }
            Stopped_ = InUse_;
            std::rethrow_exception(Error);
        }
    }
    Remove();
    Stopped_ = InUse_;
}

void TJournal::Remove() {
    if (Fd_ >= 0 && NamesThisFile()) {
        try {
            RemoveDurably(Ops_, Path());
        } catch (...) {
            CloseFile();
            throw;
        }
    }
    CloseFile();
    Changes_.clear();
    StoredBytes_ = DraftBytes_ = 0;
    Draft_.reset();
    Written_ = 0;
    Loss_.reset();
}

bool TJournal::NamesThisFile() {
    struct stat Mine {};
    struct stat Named {};
    return Ops_.Fstat(Fd_, &Mine) == 0 && Ops_.Lstat(Path().c_str(), &Named) == 0 &&
           Named.st_dev == Mine.st_dev && Named.st_ino == Mine.st_ino;
}

}  // namespace kz
