// An open file descriptor whose failures raise EInOutError, and the two
// calls on a descriptor that every durable write makes: write all, flush.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

#include "unFileOps.h"
#include "unLines.h"

namespace kz {

// Writes all of Bytes to Fd, however many calls the system needs, through
// EINTR; a write that takes nothing is a full disk. Errors name Path.
void WriteAll(TFileOps& Ops, int Fd, std::string_view Bytes, const std::filesystem::path& Path);
// fsync: the file's bytes and its status on the disk. Errors name Path.
void FlushFile(TFileOps& Ops, int Fd, const std::filesystem::path& Path);
// fdatasync: the bytes appended to a file on the disk (the journal's records).
void FlushData(TFileOps& Ops, int Fd, const std::filesystem::path& Path);

// A descriptor opened through TFileOps. Its errors name Path, the file the user
// knows (a temporary file's errors name the file it will replace). The
// destructor closes a descriptor still open without reporting: it serves the
// error paths, where a failed close adds nothing.
class TFile : public TByteSource, public TRandomSource, public TBlockSink {
  public:
    TFile(TFileOps& Ops, std::filesystem::path Path) : Ops_(Ops), Path_(std::move(Path)) {}
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    ~TFile() override;

    // Opens Path; false with errno set on failure.
    bool Open(int Flags, mode_t Mode = 0) { return OpenAs(Path_, Flags, Mode); }
    // Opens another name than the one the errors carry.
    bool OpenAs(const std::filesystem::path& Name, int Flags, mode_t Mode);
    // Takes a descriptor opened elsewhere.
    void Adopt(int Fd) { Fd_ = Fd; }
    // Gives the descriptor up to the caller, who closes it.
    int Release() { return std::exchange(Fd_, -1); }
    void Close();
    void Sync();
    // Up to Size bytes; 0 at the end.
    std::size_t Read(char* Buffer, std::size_t Size);
    std::size_t ReadBlock(std::vector<char>& Block) override {
        return Read(Block.data(), Block.size());
    }
    std::size_t ReadInto(char* Buffer, std::size_t Size) override { return Read(Buffer, Size); }
    std::size_t ReadAt(char* Buffer, std::size_t Size, std::uint64_t Offset) override;
    // Writes all of Data, however many calls the system needs for it.
    void Write(std::string_view Data);
    void Put(std::string& Block) override;

    int Fd() const { return Fd_; }
    const std::filesystem::path& Path() const { return Path_; }
    TFileOps& Ops() const { return Ops_; }

  private:
    TFileOps& Ops_;
    std::filesystem::path Path_;
    int Fd_ = -1;
};

}  // namespace kz
