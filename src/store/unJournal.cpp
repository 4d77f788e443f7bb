#include "unJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <exception>

#include "unErrors.h"
#include "unFile.h"

namespace fs = std::filesystem;

namespace kz {

namespace {

std::string HostName() {
    char Name[256] = {};
    if (gethostname(Name, sizeof Name - 1) != 0) return {};
    return Name;
}

std::string AbsoluteFolder(const fs::path& Folder) {
    std::error_code Error;
    const fs::path Absolute = fs::absolute(Folder, Error);
    return (Error ? Folder : Absolute).lexically_normal().string();
}

}  // namespace

TJournalFileId FileIdOf(TFileOps& Ops, const fs::path& Path) {
    struct stat Info {};
    TJournalFileId Id;
    if (Ops.Stat(Path.c_str(), &Info) != 0) return Id;
    Id.Exists = true;
    Id.Device = static_cast<std::uint64_t>(Info.st_dev);
    Id.Inode = static_cast<std::uint64_t>(Info.st_ino);
    Id.Size = static_cast<std::uint64_t>(Info.st_size);
    Id.ModifiedNs = Info.st_mtim.tv_sec * 1'000'000'000LL + Info.st_mtim.tv_nsec;
    return Id;
}

// ---------------------------------------------------------------------------
// The journal file

TJournal::TJournal(fs::path Folder, TFileOps& Ops) : Folder_(std::move(Folder)), Ops_(Ops) {}

TJournal::~TJournal() {
    CloseFile();
}

TJournalRun TJournal::ThisRun(std::uint64_t ArticleCount,
                              const std::optional<TFingerprint>& Content) {
    TJournalRun Run;
    Run.Pid = static_cast<std::uint64_t>(getpid());
    Run.StartTime = static_cast<std::int64_t>(std::time(nullptr));
    Run.Host = HostName();
    Run.Folder = AbsoluteFolder(Folder_);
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

void TJournal::SyncFolder() {
    const int Fd = Ops_.Open(Folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (Fd < 0) RaiseErrno(errno, Folder_);
    const int Result = Ops_.Fsync(Fd);
    const int Error = errno;
    Ops_.Close(Fd);
    if (Result != 0) RaiseErrno(Error, Folder_);
}

void TJournal::WriteAll(int Fd, std::string_view Bytes) {
    while (!Bytes.empty()) {
        const ssize_t Written = Ops_.Write(Fd, Bytes.data(), Bytes.size());
        if (Written < 0 && errno == EINTR) continue;
        if (Written <= 0) RaiseErrno(Written < 0 ? errno : ENOSPC, Path());
        Bytes.remove_prefix(static_cast<std::size_t>(Written));
    }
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

    fs::path Temp = Path();
    Temp += ".new";
    Ops_.Unlink(Temp.c_str());
    const int Fd = Ops_.Open(Temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd < 0) RaiseErrno(errno, Path());
    try {
        Ops_.Lock(Fd, LOCK_EX | LOCK_NB);  // a fresh file: nobody else holds it
        WriteAll(Fd, Bytes);
        if (Ops_.Fdatasync(Fd) != 0) RaiseErrno(errno, Path());
        if (Ops_.Rename(Temp.c_str(), Path().c_str()) != 0) RaiseErrno(errno, Path());
    } catch (...) {
        Ops_.Close(Fd);
        Ops_.Unlink(Temp.c_str());
        throw;
    }
    CloseFile();
    Fd_ = Fd;
    SyncFolder();
    Changes_ = Changes;
    StoredBytes_ = Stored;
    DraftBytes_ = 0;
    HasDraft_ = Draft.has_value();
}

void TJournal::Create(const std::string& First) {
    const int Fd = Ops_.Open(Path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd < 0 && errno == EEXIST) {
        // Another window on this folder began its journal after this one started.
        InUse_ = true;
        throw EStoreError("another window on this folder keeps it");
    }
    if (Fd < 0) RaiseErrno(errno, Path());
    Fd_ = Fd;
    if (Ops_.Lock(Fd, LOCK_EX | LOCK_NB) != 0) RaiseErrno(errno, Path());
    WriteAll(Fd, HeaderRecord(Run_) + First);
    if (Ops_.Fdatasync(Fd) != 0) RaiseErrno(errno, Path());
    // The new name must be durable too, or a crash could leave no journal.
    SyncFolder();
}

void TJournal::Append(const std::string& Record) {
    if (Stopped_) return;
    try {
        if (Fd_ < 0) {
            Create(Record);
            return;
        }
        WriteAll(Fd_, Record);
        if (Ops_.Fdatasync(Fd_) != 0) RaiseErrno(errno, Path());
    } catch (...) {
        // A record cut short ends what a later start can read: take no more.
        Stopped_ = true;
        throw;
    }
}

void TJournal::Store(const TStoredChange& Change) {
    const std::string Record = StoredRecord(Change);
    Append(Record);
    Changes_.push_back(Change);
    StoredBytes_ += Record.size();
    HasDraft_ = false;
}

void TJournal::SetDraft(const TDraft& Draft) {
    if (Stopped_) return;
    const std::string Record = DraftRecord(Draft);
    // Drafts only replace one another; once they fill most of the file it is
    // written anew with the stores and this draft alone.
    if (Fd_ >= 0 && DraftBytes_ > (16u << 20) && DraftBytes_ > StoredBytes_) {
        try {
            Rewrite(Changes_, Draft);
        } catch (...) {
            Stopped_ = true;
            throw;
        }
        return;
    }
    Append(Record);
    DraftBytes_ += Record.size();
    HasDraft_ = true;
}

void TJournal::DiscardDraft() {
    if (!HasDraft_) return;
    Append(DraftDiscardedRecord());
    HasDraft_ = false;
}

void TJournal::Saved(std::uint64_t ArticleCount, std::optional<TFingerprint> Content,
                     const std::optional<TDraft>& Draft) {
    Run_ = ThisRun(ArticleCount, Content);
    if (Draft && !InUse_) {
        try {
            // A journal of this run is replaced by one rename, so a crash
            // leaves the old one or the new; without one, the draft starts a
            // journal as a first record does, never over another window's.
            if (Fd_ >= 0) {
                Rewrite({}, Draft);
            } else {
                Stopped_ = false;
                Changes_.clear();
                StoredBytes_ = DraftBytes_ = 0;
                Append(DraftRecord(*Draft));
                HasDraft_ = true;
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
    if (Fd_ >= 0) {
        if (Ops_.Unlink(Path().c_str()) != 0 && errno != ENOENT) {
            const int Error = errno;
            CloseFile();
            RaiseErrno(Error, Path());
        }
        SyncFolder();
    }
    CloseFile();
    Changes_.clear();
    StoredBytes_ = DraftBytes_ = 0;
    HasDraft_ = false;
}

}  // namespace kz
