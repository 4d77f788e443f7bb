/*
 * Turns the raw descriptor calls of TFileOps into calls that finish their work or raise
 * EInOutError. The free functions take a bare descriptor; TFile's Write, Put and Sync hand them
 * its own descriptor and Path_. Opening differs: it returns false and leaves errno to the caller.
 * Opens, reads and writes are repeated after EINTR, flushes and closes are not.
 */
#include "unFile.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "unErrors.h"

namespace kz {

namespace fs = std::filesystem;

void WriteAll(TFileOps& Ops, int Fd, std::string_view Bytes, const fs::path& Path) {
    while (!Bytes.empty()) {
        const ssize_t Put = Ops.Write(Fd, Bytes.data(), Bytes.size());
        if (Put < 0 && errno == EINTR) continue;
        if (Put < 0) RaiseErrno(errno, Path);
        // A write that takes nothing would loop for ever; only a full disk does that.
        if (Put == 0) RaiseErrno(ENOSPC, Path);
        Bytes.remove_prefix(static_cast<std::size_t>(Put));
    }
}

void FlushFile(TFileOps& Ops, int Fd, const fs::path& Path) {
    if (Ops.Fsync(Fd) != 0) RaiseErrno(errno, Path);
}

void FlushData(TFileOps& Ops, int Fd, const fs::path& Path) {
    if (Ops.Fdatasync(Fd) != 0) RaiseErrno(errno, Path);
}

TFile::~TFile() {
    if (Fd_ >= 0) Ops_.Close(Fd_);
}

bool TFile::OpenAs(const std::filesystem::path& Name, int Flags, mode_t Mode) {
    do Fd_ = Ops_.Open(Name.c_str(), Flags | O_CLOEXEC, Mode);
    while (Fd_ < 0 && errno == EINTR);
    return Fd_ >= 0;
}

void TFile::Close() {
    // Fd_ becomes -1 before the result is known, so when this raises, the destructor does not
    // close a number that another thread's open may have been given since.
    if (Ops_.Close(std::exchange(Fd_, -1)) != 0) RaiseErrno(errno, Path_);
}

void TFile::Sync() {
    FlushFile(Ops_, Fd_, Path_);
}

std::size_t TFile::Read(char* Buffer, std::size_t Size) {
    for (;;) {
        const ssize_t Got = Ops_.Read(Fd_, Buffer, Size);
        if (Got >= 0) return static_cast<std::size_t>(Got);
        if (errno != EINTR) RaiseErrno(errno, Path_);
    }
}

std::size_t TFile::ReadAt(char* Buffer, std::size_t Size, std::uint64_t Offset) {
    std::size_t Done = 0;
    while (Done < Size) {
        const ssize_t Got =
            Ops_.ReadAt(Fd_, Buffer + Done, Size - Done, static_cast<off_t>(Offset + Done));
        if (Got < 0 && errno == EINTR) continue;
        if (Got < 0) RaiseErrno(errno, Path_);
        // The end of the file: with 10 bytes wanted and 6 read, the next call asks for 4 at Offset
        // + 6, gets 0, and 6 is returned.
        if (Got == 0) break;
        Done += static_cast<std::size_t>(Got);
    }
    return Done;
}

void TFile::Write(std::string_view Data) {
    WriteAll(Ops_, Fd_, Data, Path_);
}

void TFile::Put(std::string& Block) {
    Write(Block);
    // Reached only when all of Block is written; if Write raises, Block keeps its bytes.
    Block.clear();
}

}  // namespace kz
