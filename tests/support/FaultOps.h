// A TFileOps for tests that counts the system calls the store makes and
// fails a chosen one.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "unFileOps.h"

// The system calls TFileOps passes through.
// Stat stands for stat, lstat and fstat; Attributes for the calls on extended
// attributes; Open also for making a temporary file; DataSync for fdatasync
// (the journal's flushes), apart from Fsync (the save's and the folders');
// HostName for gethostname.
enum class TOp {
    Open,
    Read,
    Write,
    Fsync,
    Close,
    Rename,
    Link,
    Unlink,
    Stat,
    Readlink,
    Chmod,
    Chown,
    SyncRange,
    Attributes,
    DataSync,
    Lock,
    Access,
    ListFolder,
    HostName
};
inline constexpr std::size_t OpCount = 19;
const char* OpName(TOp Op);

// Passes every call to the system, counting them, and makes one chosen call fail:
// the Nth call (from 1) of one operation, or every one, on any file or only on
// files a filter accepts, returns -1 with a chosen errno, or, for a Write, writes
// only part of what was asked, or the process ends at it as if killed. Hooks
// can also fail calls by path.
// The store may call it from several threads at once.
class TFaultOps : public kz::TFileOps {
  public:
    struct TFault {
        TOp Op;
        int Call;       // which call of Op, counted from 1; 0: every one
        int Errno = 0;  // 0: a short write instead of an error
        // When set, only calls on files whose name it accepts count and fail.
        std::function<bool(const std::string& FileName)> Where = {};
        // The process ends there (_exit(0)) before the call, as if killed.
        bool Dies = false;
    };

    int Open(const char* Path, int Flags, mode_t Mode) override;
    ssize_t Read(int Fd, void* Buffer, size_t Size) override;
    // Counted and failed as a Read: to the store both are reads of a file.
    ssize_t ReadAt(int Fd, void* Buffer, size_t Size, off_t Offset) override;
    ssize_t Write(int Fd, const void* Buffer, size_t Size) override;
    // Counted and failed as a Write, short as a Write is: one write of the spans.
    ssize_t Writev(int Fd, const struct iovec* Spans, int Count) override;
    int Fsync(int Fd) override;
    int Close(int Fd) override;
    int Rename(const char* From, const char* To) override;
    int Link(const char* From, const char* To) override;
    int Unlink(const char* Path) override;
    int MakeTemp(char* Template, int Flags) override;
    int Stat(const char* Path, struct stat* Info) override;
    int Lstat(const char* Path, struct stat* Info) override;
    int Fstat(int Fd, struct stat* Info) override;
    int Readlink(const char* Path, std::string& Target) override;
    int Fchmod(int Fd, mode_t Mode) override;
    int Fchown(int Fd, uid_t Owner, gid_t Group) override;
    int SyncFileRange(int Fd, off_t Offset, off_t Size) override;
    ssize_t ListAttributes(int Fd, char* Names, size_t Size) override;
    ssize_t GetAttribute(int Fd, const char* Name, void* Value, size_t Size) override;
    int SetAttribute(int Fd, const char* Name, const void* Value, size_t Size) override;
    int Fdatasync(int Fd) override;
    int Lock(int Fd, int Operation) override;
    int Access(const char* Path, int Mode) override;
    int ListFolder(const char* Path, std::vector<std::string>& Names) override;
    int HostName(std::string& Name) override;
    // Umask, ProcessId and Now cannot fail: they are passed through uncounted,
    // or give Pid and Clock when those are set.
    pid_t ProcessId() override;
    std::int64_t Now() override;

    // Starts counting again from zero and arms Fault (none: count only).
    void Reset(std::optional<TFault> Fault = std::nullopt);
    // Lets every call through from now on; Fired() still tells of a hit before.
    void Disarm();
    int Calls(TOp Op) const;
    // The armed fault was hit.
    bool Fired() const;
    // A temporary file was renamed onto "Articles.txt" since the last Reset.
    bool Committed() const;
    // The file an open descriptor was opened on (empty when unknown).
    std::string PathOf(int Fd) const;
    // The path of the descriptor that the fault hit, or of the call's first argument.
    std::string FaultPath() const;

    // What ProcessId, HostName (when it does not fail) and Now give instead of the system's.
    std::optional<pid_t> Pid;
    std::optional<std::string> Host;
    std::optional<std::int64_t> Clock;

    // Makes every write short (at most half of what was asked, at least one byte).
    bool AllWritesShort = false;
    // A disk that holds Bytes for the files of Folder: a write that would take
    // them past it writes what fits, and the next fails with ENOSPC.
    struct TDisk {
        std::filesystem::path Folder;
        std::uint64_t Bytes = 0;
    };
    std::optional<TDisk> Disk;
    // Called before each read (Read, ReadAt) or Write with the file's path,
    // on the thread that makes it: a slow disk is a hook that sleeps.
    std::function<void(const std::string&Path)> BeforeRead, BeforeWrite;
    // Returns an errno to fail an Open with, or 0 to let it through.
    std::function<int(const std::string& Path, int Flags)> OpenHook;
    // Returns an errno to fail a Rename or Link with, or 0 to let it through.
    std::function<int(const std::string&From, const std::string&To)> RenameHook, LinkHook;

  private:
    // Records the file a new descriptor is open on.
    int Opened(int Fd, const std::string& Path);
    // Counts the call and gives the errno of the armed fault when it hits it:
    // 0 for a short write, -1 when it does not hit.
    int Hit(TOp Op, const std::string& Path);

    mutable std::mutex Mutex_;  // guards the counts and the descriptor table
    std::array<int, OpCount> Calls_{};
    std::optional<TFault> Fault_;
    int Matched_ = 0;  // calls that the fault's filter accepted
    bool Fired_ = false;
    bool Committed_ = false;
    std::string FaultPath_;
    std::map<int, std::string> Paths_;
};
