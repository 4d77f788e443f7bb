/*
 * Hands the store's and the journal's requests to the Linux kernel, mostly as one system call
 * each, with the result and errno passed straight back. Nothing here retries: a short read or
 * write, or EINTR, reaches the caller, who must loop. The lock holder and the creation mask have
 * no such call and are parsed from text under /proc. The object has no fields, so threads can
 * share the one instance that System() returns.
 */
#include "unFileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

namespace kz {

int TFileOps::Open(const char* Path, int Flags, mode_t Mode) {
    return ::open(Path, Flags, Mode);
}
int TFileOps::Close(int Fd) {
    return ::close(Fd);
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
ssize_t TFileOps::Writev(int Fd, const struct iovec* Spans, int Count) {
    return ::writev(Fd, Spans, Count);
}
int TFileOps::SyncFileRange(int Fd, off_t Offset, off_t Size) {
    // This flag alone starts write-out of the range's dirty pages without waiting for it to
    // finish, and it flushes no metadata. Durability still needs Fsync or Fdatasync.
    return ::sync_file_range(Fd, Offset, Size, SYNC_FILE_RANGE_WRITE);
}
int TFileOps::Fsync(int Fd) {
    return ::fsync(Fd);
}
int TFileOps::MakeTemp(char* Template, int Flags) {
    return ::mkostemp(Template, Flags);
}
int TFileOps::Stat(const char* Path, struct stat* Info) {
    return ::stat(Path, Info);
}
int TFileOps::Lstat(const char* Path, struct stat* Info) {
    return ::lstat(Path, Info);
}
int TFileOps::Fstat(int Fd, struct stat* Info) {
    return ::fstat(Fd, Info);
}
int TFileOps::Readlink(const char* Path, std::string& Target) {
    char Buffer[PATH_MAX];
    const ssize_t Length = ::readlink(Path, Buffer, sizeof Buffer);
    if (Length < 0) return -1;
    // readlink adds no terminating zero, so the length it returned marks the end of the target.
    Target.assign(Buffer, static_cast<std::size_t>(Length));
    return 0;
}
int TFileOps::Fchmod(int Fd, mode_t Mode) {
    return ::fchmod(Fd, Mode);
}
int TFileOps::Fchown(int Fd, uid_t Owner, gid_t Group) {
    return ::fchown(Fd, Owner, Group);
}
ssize_t TFileOps::ListAttributes(int Fd, char* Names, size_t Size) {
    return ::flistxattr(Fd, Names, Size);
}
ssize_t TFileOps::GetAttribute(int Fd, const char* Name, void* Value, size_t Size) {
    return ::fgetxattr(Fd, Name, Value, Size);
}
int TFileOps::SetAttribute(int Fd, const char* Name, const void* Value, size_t Size) {
    // Flags of 0 create the attribute or replace one already there.
    return ::fsetxattr(Fd, Name, Value, Size, 0);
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

// Linux reports the mask in /proc/self/status; umask() itself would have to
// change it to read it, which races with every thread that creates a file.
mode_t TFileOps::Umask() {
    // This value stands when the status file cannot be opened or has no "Umask:" line.
    mode_t Mask = 022;
    if (FILE* Status = std::fopen("/proc/self/status", "re")) {
        char Line[256];
        while (std::fgets(Line, sizeof Line, Status))
            if (std::strncmp(Line, "Umask:", 6) == 0) {
                // The number is octal, and strtoul skips the blanks before it: "Umask:\t0022"
                // gives 022, which is 18 in decimal.
                Mask = static_cast<mode_t>(std::strtoul(Line + 6, nullptr, 8));
                break;
            }
        std::fclose(Status);
    }
    return Mask;
}

int TFileOps::Lock(int Fd, int Operation) {
    return ::flock(Fd, Operation);
}
std::optional<TLockHolder> TFileOps::LockHolder(int Fd) {
    struct stat Info {};
    if (::fstat(Fd, &Info) != 0) return {};
    char Id[64];
    // Builds the file's key as /proc/locks prints it, device numbers in hex and inode in decimal:
    // major 254, minor 0, inode 10953476 give "fe:00:10953476".
    std::snprintf(Id, sizeof Id, "%02x:%02x:%llu", major(Info.st_dev), minor(Info.st_dev),
                  static_cast<unsigned long long>(Info.st_ino));
    // "1: FLOCK  ADVISORY  WRITE 8461 fe:00:10953476 0 EOF"
    std::ifstream Locks("/proc/locks");
    std::string Line;
    while (std::getline(Locks, Line)) {
        std::istringstream Fields(Line);
        std::string Number, Kind, Mode, Access, Pid, File;
        Fields >> Number >> Kind >> Mode >> Access >> Pid >> File;
        if (Kind == "->") continue;  // a process waiting for the lock
        // Pid 0 names no process that /proc could describe, and this process's own locks do not
        // count as another holder.
        if (File != Id || Pid.empty() || Pid == "0" || std::to_string(::getpid()) == Pid) continue;
        std::string Name;
        std::ifstream(("/proc/" + Pid + "/comm").c_str()) >> Name;
        struct stat Process {};
        TLockHolder Holder;
        Holder.Pid = Pid;
        Holder.Command = Name;
        // The holder may have exited since the table was read; then the Pid is still returned,
        // with OwnerKnown false.
        if (::stat(("/proc/" + Pid).c_str(), &Process) == 0) {
            passwd Entry{}, *User = nullptr;
            char Buffer[4096];
            ::getpwuid_r(Process.st_uid, &Entry, Buffer, sizeof Buffer, &User);
            Holder.OwnerKnown = true;
            // A uid without a passwd entry leaves User empty, and Uid alone tells the owner.
            if (User) Holder.User = User->pw_name;
            Holder.Uid = Process.st_uid;
        }
        return Holder;
    }
    return std::nullopt;
}

int TFileOps::Access(const char* Path, int Mode) {
    // Plain access() would check the real ids instead of the effective ones.
    return ::faccessat(AT_FDCWD, Path, Mode, AT_EACCESS);
}
int TFileOps::ListFolder(const char* Path, std::vector<std::string>& Names) {
    DIR* Folder = ::opendir(Path);
    if (!Folder) return -1;
    Names.clear();
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    while (const dirent* Entry = ::readdir(Folder)) {
        const std::string_view Name = Entry->d_name;
        if (Name != "." && Name != "..") Names.emplace_back(Name);
    }
    const int Error = errno;
    ::closedir(Folder);
    // closedir may change errno, so readdir's value is put back for the caller. On -1 from here,
    // Names may hold part of the folder.
    errno = Error;
    return Error ? -1 : 0;
}

int TFileOps::Fdatasync(int Fd) {
    return ::fdatasync(Fd);
}

pid_t TFileOps::ProcessId() {
    return ::getpid();
}

uid_t TFileOps::UserId() {
    return ::geteuid();
}
gid_t TFileOps::GroupId() {
    return ::getegid();
}

int TFileOps::CurrentFolder(std::string& Path) {
    std::vector<char> Buffer(4096);
    // ERANGE means the path did not fit, so the buffer doubles, 4096 to 8192 and on; any other
    // error leaves Path untouched.
    while (!::getcwd(Buffer.data(), Buffer.size())) {
        if (errno != ERANGE) return -1;
        Buffer.resize(Buffer.size() * 2);
    }
    Path = Buffer.data();
    return 0;
}

std::uint64_t TFileOps::PhysicalMemory() {
    const long Pages = ::sysconf(_SC_PHYS_PAGES), PageSize = ::sysconf(_SC_PAGE_SIZE);
    if (Pages <= 0 || PageSize <= 0) return 0;
    // Both factors are widened first, so the product is 64-bit even where long has 32 bits.
    return static_cast<std::uint64_t>(Pages) * static_cast<std::uint64_t>(PageSize);
}

int TFileOps::HostName(std::string& Name) {
    // Zeroed, with its last byte withheld from gethostname, so the name stays terminated even if
    // cut short.
    char Buffer[256] = {};
    if (::gethostname(Buffer, sizeof Buffer - 1) != 0) return -1;
    Name = Buffer;
    return 0;
}

std::int64_t TFileOps::Now() {
    timespec Now{};
    ::clock_gettime(CLOCK_REALTIME, &Now);
    return Now.tv_sec * 1'000'000'000LL + Now.tv_nsec;
}

TFileOps& TFileOps::System() {
    // Built on the first call; the language makes that initialization happen once even when
    // threads race to it.
    static TFileOps Ops;
    return Ops;
}

std::string ThisHost(TFileOps& Ops) {
    std::string Name;
    return Ops.HostName(Name) == 0 ? Name : std::string();
}

}  // namespace kz
