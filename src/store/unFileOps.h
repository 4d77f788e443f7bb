// The system calls of the article file: every call that the load and the save
// make to the file system goes through TFileOps, so that tests can fail any one
// of them (a full disk, an I/O error, a short write, a refused rename).
//
// Each method mirrors its POSIX namesake: -1 (or a null/negative result where the
// namesake has one) with errno set on failure; reads and writes may be short and
// any call may fail with EINTR. An implementation must pass the arguments on
// unchanged and report what the system reported.
//
// Threads: a load and a save call Open, Close, Read, ReadAt, Write and
// SyncFileRange from worker threads as well as from the caller's thread, on
// different descriptors at the same time; an implementation must allow that.
// Every other call comes from the thread that called the store.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kz {

class TFileOps {
  public:
    virtual ~TFileOps() = default;

    // Descriptors. Any thread.
    virtual int Open(const char* Path, int Flags, mode_t Mode);
    virtual int Close(int Fd);
    virtual ssize_t Read(int Fd, void* Buffer, size_t Size);
    virtual ssize_t ReadAt(int Fd, void* Buffer, size_t Size, off_t Offset);  // pread
    virtual ssize_t Write(int Fd, const void* Buffer, size_t Size);
    // sync_file_range(SYNC_FILE_RANGE_WRITE): starts writing a range to disk.
    virtual int SyncFileRange(int Fd, off_t Offset, off_t Size);

    // The caller's thread only.
    virtual int Fsync(int Fd);
    // mkostemp: Template ends in "XXXXXX", which is replaced by the name made.
    virtual int MakeTemp(char* Template, int Flags);
    virtual int Stat(const char* Path, struct stat* Info);
    virtual int Lstat(const char* Path, struct stat* Info);
    virtual int Fstat(int Fd, struct stat* Info);
    // readlink, into Target (which it replaces); -1 with errno on failure.
    virtual int Readlink(const char* Path, std::string& Target);
    virtual int Fchmod(int Fd, mode_t Mode);
    virtual int Fchown(int Fd, uid_t Owner, gid_t Group);
    // The extended attributes of a descriptor (ACLs among them): flistxattr,
    // fgetxattr and fsetxattr.
    virtual ssize_t ListAttributes(int Fd, char* Names, size_t Size);
    virtual ssize_t GetAttribute(int Fd, const char* Name, void* Value, size_t Size);
    virtual int SetAttribute(int Fd, const char* Name, const void* Value, size_t Size);
    virtual int Rename(const char* From, const char* To);
    virtual int Link(const char* From, const char* To);
    virtual int Unlink(const char* Path);
    // The process's file mode creation mask, read without changing it.
    virtual mode_t Umask();
    // flock: Operation is LOCK_EX, LOCK_UN (LOCK_NB may be added).
    virtual int Lock(int Fd, int Operation);
    // faccessat with the effective ids (AT_EACCESS).
    virtual int Access(const char* Path, int Mode);
    // The names in a folder, "." and ".." left out, into Names (which it replaces).
    virtual int ListFolder(const char* Path, std::vector<std::string>& Names);

    // ---- Used by the journal (unJournal) ----
    // fdatasync. The journal calls it, and Open, Write, Close, Lock, Stat,
    // Rename, Link and Unlink, from its writer thread too, one call at a time.
    virtual int Fdatasync(int Fd);

    // The operations of the running system.
    static TFileOps& System();
};

}  // namespace kz
