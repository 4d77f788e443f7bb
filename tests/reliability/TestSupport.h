// Shared pieces of the reliability tests: a scratch folder, whole-file helpers
// and a TFileOps that fails one chosen system call.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "unFileOps.h"
#include "unStore.h"

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed with everything in it.
class TTempFolder {
  public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const fs::path& Path() const { return Path_; }
    fs::path operator/(const fs::path& Name) const { return Path_ / Name; }

  private:
    fs::path Path_;
};

// The whole file as bytes; nullopt when it cannot be read.
std::optional<std::string> ReadBytes(const fs::path& Path);
// Writes Bytes as the whole file (the test's own setup, not the store's save).
void WriteBytes(const fs::path& Path, const std::string& Bytes);
// Compares file contents (nullopt: no such file) and, when they differ, tells
// the sizes and the first differing offset instead of printing megabytes.
testing::AssertionResult SameBytes(const std::optional<std::string>& Got,
                                   const std::optional<std::string>& Want);
// The names in Folder, sorted.
std::vector<std::string> ListFolder(const fs::path& Folder);
// The names in Folder of the save's temporary files ".Articles.txt.XXXXXX".
std::vector<std::string> TempFiles(const fs::path& Folder);
// The backups "Articles.txt.~N~" in Folder, sorted by name.
std::vector<std::string> Backups(const fs::path& Folder);

// The bytes that a save of Articles writes, made with the store itself in a scratch folder.
std::string SavedBytes(const TArticles& Articles);
// Shows an article in a failed check by its title and sizes, not its bytes.
void PrintTo(const TArticle& Article, std::ostream* Out);

// A collection of Count small articles with varied fields.
TArticles MakeArticles(std::size_t Count);

// The system calls TFileOps passes through.
enum class TOp { Open, Read, Write, Fsync, Close, Rename, Link, Unlink };
inline constexpr std::size_t OpCount = 8;
const char* OpName(TOp Op);

// Passes every call to the system, counting them, and makes one chosen call fail:
// the Nth call (from 1) of one operation returns -1 with a chosen errno, or, for a
// Write, writes only part of what was asked. Hooks can also fail calls by path.
// The store may call it from several threads at once.
class TFaultOps : public TFileOps {
  public:
    struct TFault {
        TOp Op;
        int Call;       // which call of Op, counted from 1
        int Errno = 0;  // 0: a short write instead of an error
    };

    int Open(const char* Path, int Flags, mode_t Mode) override;
    ssize_t Read(int Fd, void* Buffer, size_t Size) override;
    // Counted and failed as a Read: to the store both are reads of a file.
    ssize_t ReadAt(int Fd, void* Buffer, size_t Size, off_t Offset) override;
    ssize_t Write(int Fd, const void* Buffer, size_t Size) override;
    int Fsync(int Fd) override;
    int Close(int Fd) override;
    int Rename(const char* From, const char* To) override;
    int Link(const char* From, const char* To) override;
    int Unlink(const char* Path) override;

    // Starts counting again from zero and arms Fault (none: count only).
    void Reset(std::optional<TFault> Fault = std::nullopt);
    int Calls(TOp Op) const;
    // The armed fault was hit.
    bool Fired() const;
    // A temporary file was renamed onto "Articles.txt" since the last Reset.
    bool Committed() const;
    // The file an open descriptor was opened on (empty when unknown).
    std::string PathOf(int Fd) const;
    // The path of the descriptor that the fault hit, or of the call's first argument.
    std::string FaultPath() const;

    // Makes every write short (at most half of what was asked, at least one byte).
    bool AllWritesShort = false;
    // Returns an errno to fail an Open with, or 0 to let it through.
    std::function<int(const std::string& Path, int Flags)> OpenHook;
    // Returns an errno to fail a Rename or Link with, or 0 to let it through.
    std::function<int(const std::string&From, const std::string&To)> RenameHook, LinkHook;

  private:
    // Counts the call and gives the errno of the armed fault when it hits it:
    // 0 for a short write, -1 when it does not hit.
    int Hit(TOp Op, const std::string& Path);

    mutable std::mutex Mutex_;  // guards the counts and the descriptor table
    std::array<int, OpCount> Calls_{};
    std::optional<TFault> Fault_;
    bool Fired_ = false;
    bool Committed_ = false;
    std::string FaultPath_;
    std::map<int, std::string> Paths_;
};
