#include "unFileOps.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

int TFileOps::Open(const char* Path, int Flags, mode_t Mode) {
    return ::open(Path, Flags, Mode);
}
ssize_t TFileOps::Read(int Fd, void* Buffer, size_t Size) {
    return ::read(Fd, Buffer, Size);
}
ssize_t TFileOps::ReadAt(int Fd, void* Buffer, size_t Size, off_t Offset) {
    return ::pread(Fd, Buffer, Size, Offset);
}
ssize_t TFileOps::Write(int Fd, const void* Buffer, size_t Size) {
    return ::write(Fd, Buffer, Size);
}
int TFileOps::Fsync(int Fd) {
    return ::fsync(Fd);
}
int TFileOps::Close(int Fd) {
    return ::close(Fd);
}
int TFileOps::Rename(const char* From, const char* To) {
    return std::rename(From, To);
}
int TFileOps::Link(const char* From, const char* To) {
    return ::link(From, To);
}
int TFileOps::Unlink(const char* Path) {
    return ::unlink(Path);
}

// ---- Used by the journal (unJournal) ----
int TFileOps::Fdatasync(int Fd) {
    return ::fdatasync(Fd);
}
int TFileOps::Flock(int Fd, int Operation) {
    return ::flock(Fd, Operation);
}
int TFileOps::Stat(const char* Path, struct stat* Info) {
    return ::stat(Path, Info);
}

TFileOps& TFileOps::System() {
    static TFileOps Ops;
    return Ops;
}
