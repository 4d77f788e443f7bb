// The article file of one folder: "Articles.txt", loaded through the scratch
// copy and saved so that it is always either the old file or the new one, whole.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "unErrors.h"
#include "unFileOps.h"
#include "unRecord.h"
#include "unTuning.h"

namespace kz {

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
    // When not Complete: what was left unread and why, one line for the log.
    std::string Problem;
};

class TArticleStore {
  public:
    explicit TArticleStore(std::filesystem::path Folder, TFileOps& Ops = TFileOps::System());

    // Replaces Articles with the collection read from "Articles.txt" in two passes
    // through "Artices_tmp.txt". Raises EStoreError for any failure after both
    // files are open; what had been read stays in Articles.
    TLoadResult LoadArticles(TArticles& Articles);

    // Writes Articles to "Articles.txt" through a temporary file and a rename.
    // When NeedsBackup() holds, the previous file is first kept under
    // NextBackupPath(); the path it went to is returned. Raises EStoreError on
    // any failure, leaving the previous file as it was.
    std::optional<std::filesystem::path> SaveArticles(const TArticles& Articles);

    // The next save keeps the current "Articles.txt" first: the file exists and
    // the collection does not stand for it (the load did not get through, left
    // data unread, or the file changed on disk since it was loaded or saved).
    bool NeedsBackup() const;
    // Where the next backup goes: the first free "Articles.txt.~N~" beside the file.
    std::filesystem::path NextBackupPath() const;
    // "Articles.txt" in the store's folder.
    std::filesystem::path ArticlesPath() const;

    // The memory a load may use for the collection before it stops with
    // "Out of memory"; by default half of the machine's physical memory.
    void SetMemoryLimit(std::size_t Bytes) { MemoryLimit_ = Bytes; }
    // The block sizes and threads of loads and saves; tests make them small.
    void SetTuning(const TStoreTuning& Tuning) { Tuning_ = Tuning; }

  private:
    // What tells one version of a file from another on disk.
    struct TFileId {
        std::uint64_t Device = 0, Inode = 0;
        std::int64_t Size = 0, ModifiedNs = 0, ChangedNs = 0;
        bool operator==(const TFileId&) const = default;
    };
    static TFileId IdOf(const struct stat& Info);
    // The collection stands for the file with this status: it was read whole or written from it.
    bool StandsFor(const struct stat& Info) const;

    // Follows symbolic links from Path to the file they name, so that a save
    // replaces that file and leaves the links in place.
    std::filesystem::path ResolveLinks(std::filesystem::path Path) const;
    // Stats Path into Info; false when there is no such file.
    bool StatFile(const std::filesystem::path& Path, struct stat& Info) const;
    bool NameIsFree(const std::filesystem::path& Path) const;
    // "Articles.txt.~Number~" beside Target.
    static std::filesystem::path NumberedBackup(const std::filesystem::path& Target, int Number);

    // Keeps the current file under the next free backup name; MovedAway tells
    // that it was renamed there rather than linked.
    std::filesystem::path KeepBackup(const std::filesystem::path& Target, bool& MovedAway);
    // Copies From to the new file To; false, with To removed, when it cannot.
    bool CopyFile(const std::filesystem::path& From, const std::filesystem::path& To);
    void SyncFolder(const std::filesystem::path& Folder);

    std::filesystem::path Folder_;
    TFileOps& Ops_;
    std::size_t MemoryLimit_;
    TStoreTuning Tuning_;
    bool LoadComplete_ = false;
    std::optional<TFileId> KnownFile_;  // the file last read whole or written
};

}  // namespace kz
