// The save: the collection written to a temporary file beside "Articles.txt",
// flushed, and renamed over it; the previous file kept as a backup first when
// the collection does not stand for it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "unErrors.h"
#include "unFile.h"
#include "unFingerprint.h"
#include "unFolderLock.h"
#include "unFormat.h"
#include "unPipes.h"
#include "unStore.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

// A new file beside the target that becomes the target by a rename; removed
// unless it got there. Its errors name the target, the file the user knows.
class TTempFile {
  public:
    TTempFile(TFileOps& Ops, const fs::path& Target) : File(Ops, Target), Ops_(Ops) {
        std::string Name = (Target.parent_path() / ("." + Target.filename().string() + ".XXXXXX"));
        const int Fd = Ops.MakeTemp(Name.data(), O_CLOEXEC);
        if (Fd < 0) RaiseErrno(errno, Target);
        File.Adopt(Fd);
        Path_ = Name;
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    ~TTempFile() {
        if (!Path_.empty()) Ops_.Unlink(Path_.c_str());
    }
    // Renames the file onto Target, which it then is: it is no longer removed.
    // False, with errno set, when the rename fails.
    bool RenameOnto(const fs::path& Target) {
        if (Ops_.Rename(Path_.c_str(), Target.c_str()) != 0) return false;
        Path_.clear();
        return true;
    }

    TFile File;

  private:
    TFileOps& Ops_;
    fs::path Path_;
};

}  // namespace

// How many names after the highest backup a save tries before it gives up:
// more than that means another program is taking them as fast as they come.
constexpr int BackupTries = 100;

fs::path TArticleStore::KeepBackup(const fs::path& Target, bool& MovedAway, bool CopyOnly) {
    MovedAway = false;
    const int First = HighestBackup(Target) + 1;
    for (int Number = First; Number < First + BackupTries; ++Number) {
        const fs::path Backup = NumberedBackup(Target, Number);
        if (!NameIsFree(Backup)) continue;
        if (!CopyOnly && Ops_.Link(Target.c_str(), Backup.c_str()) == 0) return Backup;
        if (errno == EEXIST) continue;
        // No hard link here (the file system lacks them, or they are
        // restricted): copy the file; failing that, move it aside, which
        // leaves no "Articles.txt" until the new one takes its place.
        if (CopyFile(Target, Backup)) return Backup;
        if (!NameIsFree(Backup)) continue;
        if (CopyOnly) RaiseErrno(errno ? errno : EIO, Backup);
        if (Ops_.Rename(Target.c_str(), Backup.c_str()) != 0) RaiseErrno(errno, Backup);
        MovedAway = true;
        return Backup;
    }
    RaiseErrno(EEXIST, NumberedBackup(Target, First));
}

bool TArticleStore::CopyFile(const fs::path& From, const fs::path& To) {
    TFile Source(Ops_, From), Copy(Ops_, To);
    if (!Source.Open(O_RDONLY) || !Copy.Open(O_WRONLY | O_CREAT | O_EXCL, 0600)) return false;
    try {
        struct stat Info {};
        if (Ops_.Fstat(Source.Fd(), &Info) == 0) Ops_.Fchmod(Copy.Fd(), Info.st_mode & 07777);
        std::vector<char> Block(Tuning_.BlockSize);
        while (const std::size_t Got = Source.Read(Block.data(), Block.size()))
            Copy.Write({Block.data(), Got});
        Copy.Sync();
        Copy.Close();
        return true;
    } catch (const EStoreError&) {
        Ops_.Unlink(To.c_str());
        return false;
    }
}

TFingerprint TArticleStore::WriteArticles(TFile& Out, const TArticles& Articles) {
    TBackgroundWriter Writer(Out, Tuning_.BlockSize);
    THashingSink Hashed(Writer);
    WriteCollection(Hashed, Articles, Tuning_.BlockSize);
    Writer.Finish();
    return Hashed.Value();
}

void TArticleStore::CarryAttributes(int Fd, const fs::path& Old, const struct stat& Info) {
    // Extended attributes (ACLs among them) first: the mode set after them
    // then stands as the old file's, with the user's own rights added.
    TFile Source(Ops_, Old);
    if (Source.Open(O_RDONLY | O_NONBLOCK)) {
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
    if (Info.st_uid != geteuid() || Info.st_gid != getegid())
        Ops_.Fchown(Fd, Info.st_uid, Info.st_gid);  // where allowed, as for root
    Ops_.Fchmod(Fd, (Info.st_mode & 07777) | S_IRUSR | S_IWUSR);
}

void TArticleStore::Remember(const fs::path& Path, const TFingerprint& Print) {
    struct stat New {};
    LoadComplete_ = StatFile(Path, New);
    ReadAny_ = true;
    Known_ = TKnownFile{IdOf(New), Print, true, NowNs()};
}

std::optional<fs::path> TArticleStore::SaveInPlace(const fs::path& Target,
                                                   const TArticles& Articles) {
    // Its other names would keep the old file after a rename; this one copy
    // keeps the old contents until the new ones are on the disk.
    bool MovedAway = false;
    const fs::path Kept = KeepBackup(Target, MovedAway, true);
    TFile Out(Ops_, Target);
    if (!Out.Open(O_WRONLY | O_TRUNC | O_NONBLOCK)) RaiseErrno(errno, Target);
    const TFingerprint Print = WriteArticles(Out, Articles);
    Out.Sync();
    Out.Close();
    Remember(Target, Print);
    return Kept;
}

std::optional<fs::path> TArticleStore::SaveArticles(const TArticles& Articles) {
    RemovedScratch_ = false;
    try {
        return SaveOnce(Articles);
    } catch (const EInOutError& Error) {
        // Once the new file is in place, another attempt would take it for a
        // change on disk; a failure after that is passed on as it is.
        if (!Error.IsDiskFull() || Renamed_ || !RemoveScratch()) throw;
    }
    RemovedScratch_ = true;
    return SaveOnce(Articles);
}

bool TArticleStore::RemoveScratch() {
    const TFolderLock Lock(Ops_, Folder_);
    return Ops_.Unlink((Folder_ / ScratchFileName).c_str()) == 0;
}

std::optional<fs::path> TArticleStore::SaveOnce(const TArticles& Articles) {
    Renamed_ = false;
    const fs::path Target = ResolveLinks(ArticlesPath());
    // Another copy of the program saves or loads in this folder only after this one.
    const TFolderLock Lock(Ops_, Target.parent_path());
    struct stat Old {};
    const bool Exists = StatFile(Target, Old);
    // Only a regular file is replaced: a directory or a device of that name is
    // the user's, not an article file.
    if (Exists && !S_ISREG(Old.st_mode)) RaiseErrno(EISDIR, Target);
    // A file that could not be read is not replaced by a collection holding none of it.
    if (Exists && !ReadAny_ && Articles.empty()) return std::nullopt;
    // A write-protected file that was read is refused, as a program that
    // writes it in place would be. One that could not be read at all (another
    // user's) is kept as the backup of what the user stored.
    if (Exists && ReadAny_ && Ops_.Access(Target.c_str(), W_OK) != 0) RaiseErrno(errno, Target);
    if (Exists && Old.st_nlink > 1) return SaveInPlace(Target, Articles);
    bool Backup = Exists && !StandsFor(Target, Old);

    TTempFile Temp(Ops_, Target);
    const TFingerprint Print = WriteArticles(Temp.File, Articles);
    if (Exists)
        CarryAttributes(Temp.File.Fd(), Target, Old);
    else
        Ops_.Fchmod(Temp.File.Fd(), (0666 & ~Ops_.Umask()) | S_IRUSR | S_IWUSR);
    Temp.File.Sync();
    Temp.File.Close();

    // The file may have changed while this one was written, by a program that
    // does not take the lock: the check is made again just before the rename.
    struct stat Now {};
    const bool ExistsNow = StatFile(Target, Now);
    if (ExistsNow && (!Exists || IdOf(Now) != IdOf(Old))) Backup = !StandsFor(Target, Now);

    std::optional<fs::path> Kept;
    bool MovedAway = false;
    if (Backup && ExistsNow) Kept = KeepBackup(Target, MovedAway);
    if (!Temp.RenameOnto(Target)) {
        const int Error = errno;
        // Undo the backup, so that a retry keeps the file under the same name.
        if (MovedAway)
            Ops_.Rename(Kept->c_str(), Target.c_str());
        else if (Kept)
            Ops_.Unlink(Kept->c_str());
        RaiseErrno(Error, Target);
    }
    Renamed_ = true;
    SyncFolder(Target.parent_path());
    Remember(Target, Print);
    return Kept;
}

void TArticleStore::SyncFolder(const fs::path& Folder) {
    // The rename is durable once the folder is synced. The new file is already
    // in place, so a failure here is not reported as a failed save.
    const int Fd = Ops_.Open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (Fd < 0) return;
    Ops_.Fsync(Fd);
    Ops_.Close(Fd);
}

}  // namespace kz
