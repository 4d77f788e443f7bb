#include "FaultOps.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "unStore.h"

using namespace kz;

namespace fs = std::filesystem;

namespace {

// What a failed system call returns, with its errno set.
int Fail(int Errno) {
    errno = Errno;
    return -1;
}

// The bytes the regular files directly in Folder take.
std::uint64_t BytesIn(const fs::path& Folder) {
    std::uint64_t Bytes = 0;
    std::error_code Error;
    for (const fs::directory_entry& Entry : fs::directory_iterator(Folder, Error)) {
        std::error_code SizeError;
        if (Entry.is_regular_file(SizeError)) {
            const std::uintmax_t Size = Entry.file_size(SizeError);
            if (!SizeError) Bytes += Size;
        }
    }
    return Bytes;
}

}  // namespace

const char* OpName(TOp Op) {
    static constexpr const char* Names[OpCount] = {
        "Open",     "Read", "Write",    "Fsync",      "Close",   "Rename",    "Link",
        "Unlink",   "Stat", "Readlink", "Chmod",      "Chown",   "SyncRange", "Attributes",
        "DataSync", "Lock", "Access",   "ListFolder", "HostName"};
    return Names[static_cast<std::size_t>(Op)];
}

void TFaultOps::Reset(std::optional<TFault> Fault) {
    std::lock_guard Lock(Mutex_);
    Calls_.fill(0);
    Fault_ = std::move(Fault);
    Matched_ = 0;
    Fired_ = false;
    Committed_ = false;
    FaultPath_.clear();
}

void TFaultOps::Disarm() {
    std::lock_guard Lock(Mutex_);
    Fault_.reset();
}

int TFaultOps::Calls(TOp Op) const {
    std::lock_guard Lock(Mutex_);
    return Calls_[static_cast<std::size_t>(Op)];
}

bool TFaultOps::Fired() const {
    std::lock_guard Lock(Mutex_);
    return Fired_;
}

bool TFaultOps::Committed() const {
    std::lock_guard Lock(Mutex_);
    return Committed_;
}

std::string TFaultOps::FaultPath() const {
    std::lock_guard Lock(Mutex_);
    return FaultPath_;
}

std::string TFaultOps::PathOf(int Fd) const {
    std::lock_guard Lock(Mutex_);
    auto It = Paths_.find(Fd);
    return It == Paths_.end() ? std::string() : It->second;
}

int TFaultOps::Hit(TOp Op, const std::string& Path) {
    std::lock_guard Lock(Mutex_);
    int Call = ++Calls_[static_cast<std::size_t>(Op)];
    if (!Fault_ || Fault_->Op != Op) return -1;
    if (Fault_->Where) {
        if (!Fault_->Where(fs::path(Path).filename().string())) return -1;
        Call = ++Matched_;
    }
    if (Fault_->Call != 0 && Fault_->Call != Call) return -1;
    if (Fault_->Dies) _exit(0);
    Fired_ = true;
    FaultPath_ = Path;
    return Fault_->Errno;
}

int TFaultOps::Open(const char* Path, int Flags, mode_t Mode) {
    if (int Errno = Hit(TOp::Open, Path); Errno >= 0) return Fail(Errno);
    if (OpenHook)
        if (int Errno = OpenHook(Path, Flags)) return Fail(Errno);
    return Opened(TFileOps::Open(Path, Flags, Mode), Path);
}

int TFaultOps::Opened(int Fd, const std::string& Path) {
    if (Fd >= 0) {
        std::lock_guard Lock(Mutex_);
        Paths_[Fd] = Path;
    }
    return Fd;
}

ssize_t TFaultOps::Read(int Fd, void* Buffer, size_t Size) {
    if (BeforeRead) BeforeRead(PathOf(Fd));
    if (int Errno = Hit(TOp::Read, PathOf(Fd)); Errno >= 0) return Fail(Errno);
    return TFileOps::Read(Fd, Buffer, Size);
}

ssize_t TFaultOps::ReadAt(int Fd, void* Buffer, size_t Size, off_t Offset) {
    if (BeforeRead) BeforeRead(PathOf(Fd));
    if (int Errno = Hit(TOp::Read, PathOf(Fd)); Errno >= 0) return Fail(Errno);
    return TFileOps::ReadAt(Fd, Buffer, Size, Offset);
}

ssize_t TFaultOps::Write(int Fd, const void* Buffer, size_t Size) {
    const iovec Span{const_cast<void*>(Buffer), Size};
    return Writev(Fd, &Span, 1);
}

ssize_t TFaultOps::Writev(int Fd, const struct iovec* Spans, int Count) {
    if (BeforeWrite) BeforeWrite(PathOf(Fd));
    bool Short = AllWritesShort;
    if (int Errno = Hit(TOp::Write, PathOf(Fd)); Errno > 0) {
        return Fail(Errno);
    } else if (Errno == 0) {
        Short = true;
    }
    std::size_t Size = 0;
    for (int At = 0; At < Count; ++At) Size += Spans[At].iov_len;
    if (Short && Size > 1) Size /= 2;
    if (Disk) {
        const std::uint64_t Used = BytesIn(Disk->Folder);
        if (Used >= Disk->Bytes) return Fail(ENOSPC);
        Size = static_cast<size_t>(std::min<std::uint64_t>(Size, Disk->Bytes - Used));
    }
    // The spans cut to the bytes let through.
    std::vector<iovec> Taken;
    for (int At = 0; At < Count && Size > 0; ++At) {
        Taken.push_back({Spans[At].iov_base, std::min(Size, Spans[At].iov_len)});
        Size -= Taken.back().iov_len;
    }
    if (Taken.empty()) return TFileOps::Write(Fd, Count > 0 ? Spans[0].iov_base : nullptr, 0);
    return TFileOps::Writev(Fd, Taken.data(), static_cast<int>(Taken.size()));
}

int TFaultOps::Fsync(int Fd) {
    if (int Errno = Hit(TOp::Fsync, PathOf(Fd)); Errno >= 0) return Fail(Errno);
    return TFileOps::Fsync(Fd);
}

int TFaultOps::Close(int Fd) {
    const std::string Path = PathOf(Fd);
    {
        std::lock_guard Lock(Mutex_);
        Paths_.erase(Fd);
    }
    if (int Errno = Hit(TOp::Close, Path); Errno >= 0) {
        // A failing close still releases the descriptor, as close(2) does on Linux.
        TFileOps::Close(Fd);
        return Fail(Errno);
    }
    return TFileOps::Close(Fd);
}

int TFaultOps::Rename(const char* From, const char* To) {
    if (int Errno = Hit(TOp::Rename, From); Errno >= 0) return Fail(Errno);
    if (RenameHook)
        if (int Errno = RenameHook(From, To)) return Fail(Errno);
    const int Result = TFileOps::Rename(From, To);
    const bool FromTemp = fs::path(From).filename().string().starts_with(".Articles.txt.");
    if (Result == 0 && FromTemp && fs::path(To).filename() == ArticlesFileName) {
        std::lock_guard Lock(Mutex_);
        Committed_ = true;
    }
    return Result;
}

int TFaultOps::Link(const char* From, const char* To) {
    if (int Errno = Hit(TOp::Link, From); Errno >= 0) return Fail(Errno);
    if (LinkHook)
        if (int Errno = LinkHook(From, To)) return Fail(Errno);
    return TFileOps::Link(From, To);
}

int TFaultOps::Unlink(const char* Path) {
    if (int Errno = Hit(TOp::Unlink, Path); Errno >= 0) return Fail(Errno);
    return TFileOps::Unlink(Path);
}

int TFaultOps::MakeTemp(char* Template, int Flags) {
    if (int Errno = Hit(TOp::Open, Template); Errno >= 0) return Fail(Errno);
    if (OpenHook)
        if (int Errno = OpenHook(Template, Flags | O_CREAT | O_RDWR)) return Fail(Errno);
    const int Fd = TFileOps::MakeTemp(Template, Flags);
    return Opened(Fd, Template);
}

int TFaultOps::Stat(const char* Path, struct stat* Info) {
    if (int Errno = Hit(TOp::Stat, Path); Errno >= 0) return Fail(Errno);
    return TFileOps::Stat(Path, Info);
}

int TFaultOps::Lstat(const char* Path, struct stat* Info) {
    if (int Errno = Hit(TOp::Stat, Path); Errno >= 0) return Fail(Errno);
    return TFileOps::Lstat(Path, Info);
}

int TFaultOps::Fstat(int Fd, struct stat* Info) {
    if (int Errno = Hit(TOp::Stat, PathOf(Fd)); Errno >= 0) return Fail(Errno);
    return TFileOps::Fstat(Fd, Info);
}

int TFaultOps::Readlink(const char* Path, std::string& Target) {
    if (int Errno = Hit(TOp::Readlink, Path); Errno >= 0) return Fail(Errno);
    return TFileOps::Readlink(Path, Target);
}

int TFaultOps::Fchmod(int Fd, mode_t Mode) {
    if (int Errno = Hit(TOp::Chmod, PathOf(Fd)); Errno >= 0) return Fail(Errno);
    return TFileOps::Fchmod(Fd, Mode);
}

int TFaultOps::Fchown(int Fd, uid_t Owner, gid_t Group) {
    if (int Errno = Hit(TOp::Chown, PathOf(Fd)); Errno >= 0) return Fail(Errno);
    return TFileOps::Fchown(Fd, Owner, Group);
}

int TFaultOps::SyncFileRange(int Fd, off_t Offset, off_t Size) {
    if (int Errno = Hit(TOp::SyncRange, PathOf(Fd)); Errno >= 0) return Fail(Errno);
    return TFileOps::SyncFileRange(Fd, Offset, Size);
}

ssize_t TFaultOps::ListAttributes(int Fd, char* Names, size_t Size) {
    if (int Errno = Hit(TOp::Attributes, PathOf(Fd)); Errno >= 0) return Fail(Errno);
    return TFileOps::ListAttributes(Fd, Names, Size);
}

ssize_t TFaultOps::GetAttribute(int Fd, const char* Name, void* Value, size_t Size) {
    if (int Errno = Hit(TOp::Attributes, PathOf(Fd)); Errno >= 0) return Fail(Errno);
    return TFileOps::GetAttribute(Fd, Name, Value, Size);
}

int TFaultOps::SetAttribute(int Fd, const char* Name, const void* Value, size_t Size) {
    if (int Errno = Hit(TOp::Attributes, PathOf(Fd)); Errno >= 0) return Fail(Errno);
    return TFileOps::SetAttribute(Fd, Name, Value, Size);
}

int TFaultOps::Fdatasync(int Fd) {
    if (int Errno = Hit(TOp::DataSync, PathOf(Fd)); Errno >= 0) return Fail(Errno);
    return TFileOps::Fdatasync(Fd);
}

int TFaultOps::Lock(int Fd, int Operation) {
    if (int Errno = Hit(TOp::Lock, PathOf(Fd)); Errno >= 0) return Fail(Errno);
    return TFileOps::Lock(Fd, Operation);
}

int TFaultOps::Access(const char* Path, int Mode) {
    if (int Errno = Hit(TOp::Access, Path); Errno >= 0) return Fail(Errno);
    return TFileOps::Access(Path, Mode);
}

int TFaultOps::ListFolder(const char* Path, std::vector<std::string>& Names) {
    if (int Errno = Hit(TOp::ListFolder, Path); Errno >= 0) return Fail(Errno);
    return TFileOps::ListFolder(Path, Names);
}

int TFaultOps::HostName(std::string& Name) {
    if (int Errno = Hit(TOp::HostName, ""); Errno >= 0) return Fail(Errno);
    if (!Host) return TFileOps::HostName(Name);
    Name = *Host;
    return 0;
}

pid_t TFaultOps::ProcessId() {
    return Pid ? *Pid : TFileOps::ProcessId();
}

std::int64_t TFaultOps::Now() {
    return Clock ? *Clock : TFileOps::Now();
}
