// The errors the store raises, with their messages: the names the user is
// shown for them (the session words those that carry a file or a process).
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "unFileOps.h"

namespace kz {

// Every error the store raises. what() is its message, shown to the user as
// it is, or worded around what the error carries (the session's StoreErrorText).
class EStoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A symbolic link on the way to "Articles.txt" that belongs to another user
// than this one and the owner of its folder: not followed (see ResolveLinks).
// Link() is that link, which the session's words name.
class ELinkRefused : public EStoreError {
  public:
    explicit ELinkRefused(std::filesystem::path Link);
    const std::filesystem::path& Link() const { return Link_; }

  private:
    std::filesystem::path Link_;
};

// The journal's name is taken by the journal of another window on this folder.
class EJournalInUse : public EStoreError {
  public:
    EJournalInUse();
};

// A load stopped on request (TProgress::Stop) before it read the whole file;
// the session never takes up or saves what it read.
class ELoadStopped : public EStoreError {
  public:
    ELoadStopped();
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
    // "Disk full": the disk, or the user's quota on it, had no room (ENOSPC, EDQUOT).
    bool IsDiskFull() const { return Code_ == 101; }
    // The file the failed operation worked on.
    const std::filesystem::path& Path() const { return Path_; }

  private:
    EInOutError(int Code, std::string Message, std::filesystem::path Path);

    int Code_;
    std::filesystem::path Path_;
};

// What a save fails with while the lock of Path's folder or file is busy:
// Holder held it (none: the system does not tell who), and did not let go.
class ELockBusy : public EStoreError {
  public:
    ELockBusy(std::filesystem::path Path, std::optional<TLockHolder> Holder);
    const std::filesystem::path& Path() const { return Path_; }
    const std::optional<TLockHolder>& Holder() const { return Holder_; }

  private:
    std::filesystem::path Path_;
    std::optional<TLockHolder> Holder_;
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

// Raises the EInOutError for a system call that failed with Errno on Path.
[[noreturn]] void RaiseErrno(int Errno, const std::filesystem::path& Path);

// The error as the store reports it: running out of memory while building the
// collection (std::bad_alloc, std::length_error) is "Out of memory", like a
// collection over the memory budget; anything else is passed on as it is.
std::exception_ptr ToStoreError(std::exception_ptr Error);

}  // namespace kz
