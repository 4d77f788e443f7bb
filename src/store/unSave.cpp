// The save: the collection written to a temporary file beside "Articles.txt",
// flushed, and renamed over it; the previous file kept as a backup first when
// the collection does not stand for it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "unErrors.h"
#include "unFile.h"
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

fs::path TArticleStore::KeepBackup(const fs::path& Target, bool& MovedAway) {
    MovedAway = false;
    for (int Number = 1;; ++Number) {
        const fs::path Backup = NumberedBackup(Target, Number);
        if (!NameIsFree(Backup)) continue;
        if (Ops_.Link(Target.c_str(), Backup.c_str()) == 0) return Backup;
        if (errno == EEXIST) continue;
        // No hard link here (the file system lacks them, or they are
        // restricted): copy the file; failing that, move it aside, which
        // leaves no "Articles.txt" until the new one takes its place.
        if (CopyFile(Target, Backup)) return Backup;
        if (!NameIsFree(Backup)) continue;
        if (Ops_.Rename(Target.c_str(), Backup.c_str()) != 0) RaiseErrno(errno, Backup);
        MovedAway = true;
        return Backup;
    }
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

std::optional<fs::path> TArticleStore::SaveArticles(const TArticles& Articles) {
    const fs::path Target = ResolveLinks(ArticlesPath());
    struct stat Old {};
    const bool Exists = StatFile(Target, Old);
    // Only a regular file is replaced: a directory or a device of that name is
    // the user's, not an article file.
    if (Exists && !S_ISREG(Old.st_mode)) RaiseErrno(EISDIR, Target);
    const bool Backup = Exists && !StandsFor(Old);

    TTempFile Temp(Ops_, Target);
    {
        TBackgroundWriter Writer(Temp.File, Tuning_.BlockSize);
        WriteCollection(Writer, Articles, Tuning_.BlockSize);
        Writer.Finish();
    }
    Ops_.Fchmod(Temp.File.Fd(), Exists ? (Old.st_mode & 07777) : (0666 & ~Ops_.Umask()));
    if (Exists && (Old.st_uid != geteuid() || Old.st_gid != getegid()))
        Ops_.Fchown(Temp.File.Fd(), Old.st_uid, Old.st_gid);  // best effort, as root may
    Temp.File.Sync();
    Temp.File.Close();

    std::optional<fs::path> Kept;
    bool MovedAway = false;
    if (Backup) Kept = KeepBackup(Target, MovedAway);
    if (!Temp.RenameOnto(Target)) {
        const int Error = errno;
        // Undo the backup, so that a retry keeps the file under the same name.
        if (MovedAway)
            Ops_.Rename(Kept->c_str(), Target.c_str());
        else if (Kept)
            Ops_.Unlink(Kept->c_str());
        RaiseErrno(Error, Target);
    }
    SyncFolder(Target.parent_path());

    struct stat New {};
    LoadComplete_ = StatFile(Target, New);
    KnownFile_ = IdOf(New);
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
