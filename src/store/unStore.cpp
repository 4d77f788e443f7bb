#include "unStore.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace kz {

namespace fs = std::filesystem;

namespace {

// How many links a path may go through before it counts as a loop, as the system counts.
constexpr int MaxLinkHops = 40;

}  // namespace

TArticleStore::TArticleStore(fs::path Folder, TFileOps& Ops)
    : Folder_(std::move(Folder)),
      Ops_(Ops),
      MemoryLimit_(static_cast<std::size_t>(sysconf(_SC_PHYS_PAGES)) *
                   static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE)) / 2) {}

fs::path TArticleStore::ArticlesPath() const {
    return Folder_ / ArticlesFileName;
}

TArticleStore::TFileId TArticleStore::IdOf(const struct stat& Info) {
    return {static_cast<std::uint64_t>(Info.st_dev), static_cast<std::uint64_t>(Info.st_ino),
            static_cast<std::int64_t>(Info.st_size),
            Info.st_mtim.tv_sec * 1'000'000'000LL + Info.st_mtim.tv_nsec,
            Info.st_ctim.tv_sec * 1'000'000'000LL + Info.st_ctim.tv_nsec};
}

bool TArticleStore::StandsFor(const struct stat& Info) const {
    return LoadComplete_ && KnownFile_ && *KnownFile_ == IdOf(Info);
}

fs::path TArticleStore::ResolveLinks(fs::path Path) const {
    for (int Hops = 0; Hops < MaxLinkHops; ++Hops) {
        struct stat Info {};
        if (Ops_.Lstat(Path.c_str(), &Info) != 0 || !S_ISLNK(Info.st_mode)) return Path;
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

bool TArticleStore::NameIsFree(const fs::path& Path) const {
    struct stat Info {};
    return Ops_.Lstat(Path.c_str(), &Info) != 0 && errno == ENOENT;
}

fs::path TArticleStore::NumberedBackup(const fs::path& Target, int Number) {
    fs::path Backup = Target;
    Backup += ".~" + std::to_string(Number) + "~";
    return Backup;
}

bool TArticleStore::NeedsBackup() const {
    struct stat Info {};
    return StatFile(ResolveLinks(ArticlesPath()), Info) && !StandsFor(Info);
}

fs::path TArticleStore::NextBackupPath() const {
    const fs::path Target = ResolveLinks(ArticlesPath());
    for (int Number = 1;; ++Number)
        if (const fs::path Backup = NumberedBackup(Target, Number); NameIsFree(Backup))
            return Backup;
}

}  // namespace kz
