#include "unStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace kz {

namespace fs = std::filesystem;

namespace {

// How many links a path may go through before it counts as a loop, as the system counts.
constexpr int MaxLinkHops = 40;

// Half of the machine's memory; no bound when that is not known.
std::size_t HalfTheMemory(TFileOps& Ops) {
    const std::uint64_t Bytes = Ops.PhysicalMemory();
    return Bytes ? static_cast<std::size_t>(Bytes / 2) : SIZE_MAX;
}

}  // namespace

TArticleStore::TArticleStore(fs::path Folder, TFileOps& Ops)
    : Folder_(std::move(Folder)), Ops_(Ops), MemoryLimit_(HalfTheMemory(Ops)) {}

TArticleStore::~TArticleStore() {
    if (FolderFd_ >= 0) Ops_.Close(FolderFd_);
}

std::optional<fs::path> TArticleStore::FollowFolder() {
    struct stat Loaded {
    }, There{};
    if (FolderFd_ < 0 || Ops_.Fstat(FolderFd_, &Loaded) != 0) return std::nullopt;
    const fs::path Name = Folder_.empty() ? "." : Folder_;
    if (Ops_.Stat(Name.c_str(), &There) == 0 && There.st_dev == Loaded.st_dev &&
        There.st_ino == Loaded.st_ino)
        return std::nullopt;
    // The system knows where an open folder is now.
    std::string Now;
    if (Ops_.Readlink(("/proc/self/fd/" + std::to_string(FolderFd_)).c_str(), Now) != 0 ||
        !fs::path(Now).is_absolute() || Ops_.Stat(Now.c_str(), &There) != 0 ||
        There.st_dev != Loaded.st_dev || There.st_ino != Loaded.st_ino)
        return std::nullopt;  // removed, or out of this process's sight
    Folder_ = Now;
    return Folder_;
}

fs::path TArticleStore::ArticlesPath() const {
    return Folder_ / ArticlesFileName;
}

bool TArticleStore::StandsFor(const fs::path& Path, const struct stat& Info) const {
    return Disk_.Complete && Disk_.Known && Disk_.Known->Verbatim && HoldsKnownBytes(Path, Info);
}

bool TArticleStore::HoldsKnownBytes(const fs::path& Path, const struct stat& Info) const {
    if (!Disk_.Known) return false;
    const TKnownFile& Known = *Disk_.Known;
    const TFileIdentity Now = IdentityOf(Info);
    if (Now.Size != Known.Id.Size) return false;
    // File time stamps move in ticks of the kernel's clock: a file changed
    // within a second before it was read may change again without a new time
    // stamp. Its bytes decide; so they do when the time stamps moved (a touch,
    // a chmod, a copy of the same bytes).
    constexpr std::int64_t Tick = 1'000'000'000;
    const bool Racy = Known.Id.ModifiedNs >= Known.SeenAt - Tick;
    if (Now == Known.Id && !Racy) return true;
    const std::optional<TFingerprint> Print = FingerprintOf(Ops_, Path, Tuning_.BlockSize);
    return Print && *Print == Known.Print;
}

fs::path TArticleStore::ResolveLinks(fs::path Path) const {
    for (int Hops = 0; Hops < MaxLinkHops; ++Hops) {
        struct stat Info {};
        if (Ops_.Lstat(Path.c_str(), &Info) != 0 || !S_ISLNK(Info.st_mode)) return Path;
        // In a folder that others may write, another user's link could name
        // any file this user may read or write: a link is followed only when
        // it is this user's or its folder's owner's, as the kernel's rule for
        // sticky folders has it.
        if (Info.st_uid != Ops_.UserId()) {
            const fs::path Parent = Path.parent_path().empty() ? "." : Path.parent_path();
            struct stat Folder {};
            if (Ops_.Stat(Parent.c_str(), &Folder) != 0 || Folder.st_uid != Info.st_uid)
                throw ELinkRefused(Path);
        }
        std::string Target;
        if (Ops_.Readlink(Path.c_str(), Target) != 0) return Path;
        Path = fs::path(Target).is_absolute() ? fs::path(Target) : Path.parent_path() / Target;
    }
    RaiseErrno(ELOOP, Path);
}

bool TArticleStore::StatFile(const fs::path& Path, struct stat& Info) const {
    if (Ops_.Stat(Path.c_str(), &Info) == 0) return true;
    if (errno == ENOENT) return false;
    RaiseErrno(errno, Path);
}

bool TArticleStore::NeedsBackup() const {
    fs::path Target;
    try {
        Target = ResolveLinks(ArticlesPath());
    } catch (const ELinkRefused&) {
        return true;  // a file is there that the collection does not stand for
    }
    struct stat Info {};
    return StatFile(Target, Info) && !StandsFor(Target, Info);
}

fs::path TArticleStore::NextBackupPath() const {
    const fs::path Target = ResolveLinks(ArticlesPath());
    const fs::path Backup = NumberedBackup(Target, HighestBackup(Ops_, Target) + 1);
    // A name too long for the folder, say, is an error now rather than at the save.
    NameIsFree(Ops_, Backup);
    return Backup;
}

TKeptBackup TArticleStore::KeepBackup(const fs::path& Target) {
    return kz::KeepBackup(Ops_, Target, Target, TKeepBy::Link, Tuning_.BlockSize);
}

fs::path TArticleStore::MoveToBackup(const fs::path& From) const {
    return kz::KeepBackup(Ops_, From, ResolveLinks(ArticlesPath()), TKeepBy::Move,
                          Tuning_.BlockSize)
        .Path;
}

bool TArticleStore::CanKeepBackup() const {
    fs::path Target;
    try {
        Target = ResolveLinks(ArticlesPath());
    } catch (const ELinkRefused&) {
        return false;
    } catch (const EStoreError&) {
        Target = ArticlesPath();
    }
    // A file whose status cannot be read is taken for none there, as the
    // save itself then finds out.
    struct stat Info {};
    return Ops_.Stat(Target.c_str(), &Info) != 0 || S_ISREG(Info.st_mode);
}

}  // namespace kz
