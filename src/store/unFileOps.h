// The system calls of the store and the journal: every call that they make to
// the file system, and the process facts and the clock they record, go through
// TFileOps, so that tests can fail any one of them (a full disk, an I/O error,
// a short write, a refused rename) or fix what they return.
//
// Each method mirrors its POSIX namesake: -1 (or a null/negative result where the
// namesake has one) with errno set on failure; reads and writes may be short and
// any call may fail with EINTR. An implementation must pass the arguments on
// unchanged and report what the system reported.
//
// Each method says which threads call it. "The store's thread" is the thread
// that calls the store or the journal (one at a time); "the workers" are the
// threads a load or a save starts; "the journal's writer" is the thread that
// writes drafts and their discards. Calls from different threads may come at
// the same time, never on the same descriptor.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kz {

// The process that holds a lock, as the system tells of it.
struct TLockHolder {
    std::string Pid;
    std::string Command;              // the name of its command, when the system gives it
    bool OwnerKnown = false;          // its owner could be read:
    std::optional<std::string> User;  // the owner's user name, when the system has one
    unsigned Uid = 0;                 // the owner's number
};

class TFileOps {
  public:
    virtual ~TFileOps() = default;

    // ---- Descriptors ----
    // Any thread: the store's, the workers and the journal's writer.
    virtual int Open(const char* Path, int Flags, mode_t Mode);
    // Any thread.
    virtual int Close(int Fd);
    // The store's thread, the workers and the journal's writer.
    virtual ssize_t Read(int Fd, void* Buffer, size_t Size);
    // pread. The store's thread and the workers.
    virtual ssize_t ReadAt(int Fd, void* Buffer, size_t Size, off_t Offset);
    // Any thread.
    virtual ssize_t Write(int Fd, const void* Buffer, size_t Size);
    // writev: the Count spans at Spans, in order, as one write. The workers
    // (a save's writer) and the store's thread.
    virtual ssize_t Writev(int Fd, const struct iovec* Spans, int Count);
    // sync_file_range(SYNC_FILE_RANGE_WRITE): starts writing a range to disk.
    // The workers (a save's background writer).
    virtual int SyncFileRange(int Fd, off_t Offset, off_t Size);
    // The store's thread and the journal's writer.
    virtual int Fsync(int Fd);
    // fdatasync: the journal's flushes. The store's thread and the journal's writer.
    virtual int Fdatasync(int Fd);
    // flock: Operation is LOCK_EX, LOCK_UN (LOCK_NB may be added). The store's
    // thread and the journal's writer.
    virtual int Lock(int Fd, int Operation);

    // Who holds a lock on the file of Fd, as the system's table of locks
    // (/proc/locks) tells; none when it does not tell. The store's thread
    // and the workers.
    virtual std::optional<TLockHolder> LockHolder(int Fd);

    // ---- Names ----
    // mkostemp: Template ends in "XXXXXX", which is replaced by the name made.
    // The store's thread and the journal's writer.
    virtual int MakeTemp(char* Template, int Flags);
    // The store's thread and the journal's writer.
    virtual int Rename(const char* From, const char* To);
    // The store's thread and the journal's writer.
    virtual int Unlink(const char* Path);
    // The store's thread and the journal's writer.
    virtual int Link(const char* From, const char* To);
    // The store's thread and the journal's writer.
    virtual int Stat(const char* Path, struct stat* Info);
    // The store's thread and the journal's writer.
    virtual int Lstat(const char* Path, struct stat* Info);
    // The store's thread and the journal's writer.
    virtual int Fstat(int Fd, struct stat* Info);
    // readlink, into Target (which it replaces); -1 with errno on failure.
    // The store's thread.
    virtual int Readlink(const char* Path, std::string& Target);
    // faccessat with the effective ids (AT_EACCESS). The store's thread.
    virtual int Access(const char* Path, int Mode);
    // The names in a folder, "." and ".." left out, into Names (which it
    // replaces). The store's thread.
    virtual int ListFolder(const char* Path, std::vector<std::string>& Names);

    // ---- Owners, modes and attributes ----
    // The store's thread.
    virtual int Fchmod(int Fd, mode_t Mode);
    // The store's thread.
    virtual int Fchown(int Fd, uid_t Owner, gid_t Group);
    // The extended attributes of a descriptor (ACLs among them): flistxattr,
    // fgetxattr and fsetxattr. The store's thread.
    virtual ssize_t ListAttributes(int Fd, char* Names, size_t Size);
    virtual ssize_t GetAttribute(int Fd, const char* Name, void* Value, size_t Size);
    virtual int SetAttribute(int Fd, const char* Name, const void* Value, size_t Size);
    // The process's file mode creation mask, read without changing it. Any thread.
    virtual mode_t Umask();

    // ---- The process and the clock ----
    // getpid. Any thread.
    virtual pid_t ProcessId();
    // geteuid and getegid: the user and group whose rights the process has. Any thread.
    virtual uid_t UserId();
    virtual gid_t GroupId();
    // getcwd, into Path (which it replaces); -1 with errno on failure. Any thread.
    virtual int CurrentFolder(std::string& Path);
    // The machine's physical memory in bytes (sysconf's pages times their
    // size); 0 when it is not known. Any thread.
    virtual std::uint64_t PhysicalMemory();
    // gethostname, into Name (which it replaces); -1 with errno on failure. Any thread.
    virtual int HostName(std::string& Name);
    // The wall clock (CLOCK_REALTIME) in nanoseconds since the epoch, as file
    // time stamps count. Any thread.
    virtual std::int64_t Now();

    // The operations of the running system.
    static TFileOps& System();
};

// This machine's name as the journal records it; empty when it is not known.
std::string ThisHost(TFileOps& Ops);

}  // namespace kz
