// The system calls that the article file goes through. Tests replace them to
// inject faults (a full disk, an I/O error, a short write) at any one call.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

class TFileOps {
  public:
    virtual ~TFileOps() = default;
    // Each mirrors its POSIX namesake: -1 with errno set on failure.
    virtual int Open(const char* Path, int Flags, mode_t Mode);
    virtual ssize_t Read(int Fd, void* Buffer, size_t Size);
    virtual ssize_t ReadAt(int Fd, void* Buffer, size_t Size, off_t Offset);  // pread
    virtual ssize_t Write(int Fd, const void* Buffer, size_t Size);
    virtual int Fsync(int Fd);
    virtual int Close(int Fd);
    virtual int Rename(const char* From, const char* To);
    virtual int Link(const char* From, const char* To);
    virtual int Unlink(const char* Path);

    // ---- Used by the journal (unJournal) ----
    virtual int Fdatasync(int Fd);
    virtual int Flock(int Fd, int Operation);
    virtual int Stat(const char* Path, struct stat* Info);

    // The operations of the running system.
    static TFileOps& System();
};
