// The article record, the collection and the article file "Articles.txt".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "unFileOps.h"

struct stat;

// One article. Every field is a run of bytes carried unchanged between the
// window and the file; no field holds CR or LF.
struct TArticle {
    std::string Title;
    std::string Ref;
    std::vector<std::string> Text;  // one element per line, without line ends

    bool operator==(const TArticle&) const = default;
};

// The collection, in file order and list order.
using TArticles = std::vector<TArticle>;

inline constexpr const char* ArticlesFileName = "Articles.txt";
// The comment-free copy that every load writes and reads back; it is left in place.
inline constexpr const char* ScratchFileName = "Artices_tmp.txt";

// The largest article count and text line count a load accepts; a larger or
// negative count stops the load with "Range check error".
inline constexpr std::int32_t MaxArticleCount = 10'000'000;
inline constexpr std::int32_t MaxLineCount = 10'000'000;

// Every error the store raises. what() is the message shown to the user.
class EStoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A file operation that failed. Code() is the classic code for the messages
// "File not found" (2), "Invalid filename" (3), "Too many open files" (4),
// "File access denied" (5), "Read beyond end of file" (100), "Disk full" (101)
// and "Invalid numeric input" (106); any other failure carries the system's
// errno and the message "I/O error <errno>".
class EInOutError : public EStoreError {
  public:
    EInOutError(int Code, std::filesystem::path Path);
    // The error for a system call that failed with Errno on Path: ENOENT gives
    // "File not found", EACCES "File access denied", ENOSPC "Disk full" and so
    // on; an errno without a classic counterpart gives "I/O error <errno>".
    static EInOutError FromErrno(int Errno, std::filesystem::path Path);

    int Code() const { return Code_; }
    // The file the failed operation worked on.
    const std::filesystem::path& Path() const { return Path_; }

  private:
    EInOutError(int Code, std::string Message, std::filesystem::path Path);

    int Code_;
    std::filesystem::path Path_;
};

// "Range check error": a negative count, or one above the largest accepted.
class ERangeError : public EStoreError {
  public:
    ERangeError();
};

// "Out of memory": the collection would not fit in the memory the load may use.
class EOutOfMemory : public EStoreError {
  public:
    EOutOfMemory();
};

// The message for an I/O error code: the classic message for 2, 3, 4, 5, 100,
// 101 and 106, otherwise "I/O error <Code>".
std::string InOutErrorMessage(int Code);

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

// The article file of one folder: loads it through the scratch copy and saves
// it so that "Articles.txt" is always either the old file or the new one, whole.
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
    // "Articles.txt" is absent or a regular file (through a symbolic link):
    // a save can keep it as a backup and replace it. A directory, pipe or
    // device of that name is left as it is, and no save goes to it.
    bool CanKeepBackup() const;

    // The memory a load may use for the collection before it stops with
    // "Out of memory"; by default half of the machine's physical memory.
    void SetMemoryLimit(std::size_t Bytes) { MemoryLimit_ = Bytes; }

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
    // Keeps the current file under the next free backup name; MovedAway tells
    // that it was renamed there rather than linked.
    std::filesystem::path KeepBackup(const std::filesystem::path& Target, bool& MovedAway);
    // Copies From to the new file To; false, with To removed, when it cannot.
    bool CopyFile(const std::filesystem::path& From, const std::filesystem::path& To);
    void SyncFolder(const std::filesystem::path& Folder);

    std::filesystem::path Folder_;
    TFileOps& Ops_;
    std::size_t MemoryLimit_;
    bool LoadComplete_ = false;
    std::optional<TFileId> KnownFile_;  // the file last read whole or written
};
