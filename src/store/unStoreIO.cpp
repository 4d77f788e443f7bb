/*
 * Moves bytes between file descriptors and text lines. Reading pulls: TLineReader asks a source
 * for a block and cuts lines out of it, and TReadAhead can sit between it and the file to fetch
 * blocks early. Writing pushes blocks into a sink, either TFile itself or TBackgroundWriter's
 * queue. TGrowingFile joins both directions, letting a reader follow a writer by a shared byte
 * count. Each threaded class guards its state with one mutex and one condition variable, and does
 * its file I/O outside the lock.
 */
#include "unStoreIO.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "unStore.h"

namespace kz_io {

namespace fs = std::filesystem;

namespace {

// Blocks queued for the background writer before formatting waits.
constexpr std::size_t QueuedBlocks = 4;

}  // namespace

// The write position trails the read position, so no second buffer is needed: "a\rb\r" with Length
// 4 becomes "ab" with length 2. The view points into the caller's bytes.
std::string_view DropCR(char* Start, std::size_t Length) {
    auto* FirstCR = static_cast<char*>(std::memchr(Start, '\r', Length));
    if (!FirstCR) return {Start, Length};
    char* Out = FirstCR;
    for (char* In = FirstCR; In != Start + Length; ++In)
        if (*In != '\r') *Out++ = *In;
    return {Start, static_cast<std::size_t>(Out - Start)};
}

void RaiseErrno(int Errno, const fs::path& Path) {
    throw EInOutError::FromErrno(Errno, Path);
}

// ---------------------------------------------------------------------------

TFile::~TFile() {
    if (Fd_ >= 0) Ops_.Close(Fd_);
}

// Fd_ is overwritten, so the object must not hold an open descriptor when this is called.
bool TFile::OpenAs(const fs::path& Name, int Flags, mode_t Mode) {
    do Fd_ = Ops_.Open(Name.c_str(), Flags | O_CLOEXEC, Mode);
    while (Fd_ < 0 && errno == EINTR);
    return Fd_ >= 0;
}

void TFile::Close() {
    // Fd_ becomes -1 before the result is known, so when this throws the destructor does not close
    // the same number again, which might by then belong to another file.
    if (Ops_.Close(std::exchange(Fd_, -1)) != 0) RaiseErrno(errno, Path_);
}

void TFile::Sync() {
    if (Ops_.Fsync(Fd_) != 0) RaiseErrno(errno, Path_);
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
        if (Got == 0) break;
        Done += static_cast<std::size_t>(Got);
    }
    return Done;
}

void TFile::Write(std::string_view Data) {
    while (!Data.empty()) {
        const ssize_t Put = Ops_.Write(Fd_, Data.data(), Data.size());
        if (Put < 0 && errno == EINTR) continue;
        if (Put < 0) RaiseErrno(errno, Path_);
        // A write that takes nothing would loop for ever; only a full disk does that.
        if (Put == 0) RaiseErrno(ENOSPC, Path_);
        Data.remove_prefix(static_cast<std::size_t>(Put));
    }
}

void TFile::Put(std::string& Block) {
    Write(Block);
    Block.clear();
}

// ---------------------------------------------------------------------------

bool TLineReader::Next(std::string_view& Line) {
    Carry_.clear();
    bool HaveBytes = false;
    for (;;) {
        if (Begin_ == End_ && !Fill()) {
            if (!HaveBytes) return false;
            Line = DropCR(Carry_.data(), Carry_.size());
            Consumed_ = Fetched_;
            return true;
        }
        HaveBytes = true;
        char* Start = Buffer_.data() + Begin_;
        const std::size_t Length = End_ - Begin_;
        auto* LineFeed = static_cast<char*>(std::memchr(Start, '\n', Length));
        if (!LineFeed) {
            if (Carry_.size() + Length > MaxLine_) throw EOutOfMemory();
            Carry_.append(Start, Length);
            Begin_ = End_;
            continue;
        }
        const auto Taken = static_cast<std::size_t>(LineFeed - Start);
        Begin_ += Taken + 1;
        if (Carry_.empty()) {
            Line = DropCR(Start, Taken);
        } else {
            Carry_.append(Start, Taken);
            Line = DropCR(Carry_.data(), Carry_.size());
        }
        // Bytes fetched but not yet split are taken off: with 1048576 + 500 fetched and the second
        // block split up to byte 20, the result is 1048576 + 500 - 480 = 1048596.
        Consumed_ = Fetched_ - (End_ - Begin_);
        return true;
    }
}

bool TLineReader::OnlyLeft(std::string_view Allowed) {
    for (;;) {
        for (; Begin_ < End_; ++Begin_)
            if (Allowed.find(Buffer_[Begin_]) == std::string_view::npos) return false;
        if (!Fill()) return true;
    }
}

// Call this when Begin_ equals End_, as unread bytes would be lost. The source may swap Buffer_'s
// storage, so pointers into it must be taken afresh afterwards.
bool TLineReader::Fill() {
    const std::size_t Got = Source_.ReadBlock(Buffer_);
    Begin_ = 0;
    End_ = Got;
    Fetched_ += Got;
    return Got > 0;
}

// ---------------------------------------------------------------------------

namespace {
// Stops the writer of a growing file once its reader has given up.
struct TReaderGaveUp {};
}  // namespace

void TGrowingFile::TWriter::Put(std::string& Block) {
    {
        std::lock_guard Lock(Shared_.Mutex_);
        if (Shared_.Cancelled_) throw TReaderGaveUp{};
    }
    File_.Write(Block);
    {
        // The count rises after the bytes are in the file, so the reader is not told of bytes that
        // are not there yet.
        std::lock_guard Lock(Shared_.Mutex_);
        Shared_.Written_ += Block.size();
    }
    Shared_.Changed_.notify_all();
    Block.clear();
}

std::size_t TGrowingFile::TReader::Read(char* Buffer, std::size_t Size) {
    // The lock is needed just when the reported bytes are used up. With 100 read and 164 known,
    // the next call asks for at most 64, even if Size is larger.
    if (Read_ == Known_) {
        Known_ = Shared_.WaitBeyond(Read_);
        if (Known_ == Read_) return 0;
    }
    const std::size_t Got = File_.Read(Buffer, std::min<std::uint64_t>(Size, Known_ - Read_));
    // Fewer bytes than were written: the file was cut short behind our back.
    if (Got == 0) throw EInOutError(100, File_.Path());
    Read_ += Got;
    return Got;
}

// Rethrowing is how the exception's type is found: a stop that the reader itself asked for is
// cleared, other errors are kept.
void TGrowingFile::Finish(std::exception_ptr Error) {
    try {
        if (Error) std::rethrow_exception(Error);
    } catch (const TReaderGaveUp&) {
        Error = nullptr;
    } catch (...) {
    }
    {
        std::lock_guard Lock(Mutex_);
        Finished_ = true;
        Error_ = Error;
    }
    Changed_.notify_all();
}

// No notification is needed, since no wait depends on Cancelled_; the writer looks at it in its
// next Put.
void TGrowingFile::Cancel() {
    std::lock_guard Lock(Mutex_);
    Cancelled_ = true;
}

void TGrowingFile::RethrowWriterError() {
    std::lock_guard Lock(Mutex_);
    if (Error_) std::rethrow_exception(Error_);
}

std::uint64_t TGrowingFile::WaitBeyond(std::uint64_t Seen) {
    std::unique_lock Lock(Mutex_);
    Changed_.wait(Lock, [&] { return Written_ > Seen || Finished_; });
    // An error is held back while unreported bytes remain, so the reader first gets what was
    // written before the failure.
    if (Written_ == Seen && Error_) std::rethrow_exception(Error_);
    return Written_;
}

// ---------------------------------------------------------------------------

TReadAhead::TReadAhead(TByteSource& Source) : Source_(Source) {
    try {
        Thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
    }
}

// Run looks at Stopping_ between reads, so the join lasts until a read in progress returns;
// Source_ must outlive this object.
TReadAhead::~TReadAhead() {
    {
        std::lock_guard Lock(Mutex_);
        Stopping_ = true;
    }
    Changed_.notify_all();
    if (Thread_.joinable()) Thread_.join();
}

std::size_t TReadAhead::ReadBlock(std::vector<char>& Block) {
    if (!Thread_.joinable()) return Source_.ReadBlock(Block);
    std::unique_lock Lock(Mutex_);
    Changed_.wait(Lock, [&] { return !Filled_.empty() || Ended_; });
    if (Filled_.empty()) {
        if (Error_) std::rethrow_exception(Error_);
        return 0;
    }
    TFilled Next = std::move(Filled_.front());
    Filled_.pop_front();
    if (Block.size() == Next.Bytes.size()) Spare_.push_back(std::move(Block));
    Block = std::move(Next.Bytes);
    Lock.unlock();
    Changed_.notify_all();
    return Next.Size;
}

std::size_t TReadAhead::Read(char* Buffer, std::size_t Size) {
    std::vector<char> Block(BlockSize);
    const std::size_t Got = ReadBlock(Block);
    // Callers that read by copy ask for whole blocks.
    if (Got > Size) throw std::logic_error("TReadAhead::Read needs a whole block");
    std::memcpy(Buffer, Block.data(), Got);
    return Got;
}

void TReadAhead::Run() {
    for (;;) {
        std::vector<char> Bytes;
        {
            std::unique_lock Lock(Mutex_);
            Changed_.wait(Lock, [&] { return Filled_.size() < QueuedBlocks || Stopping_; });
            if (Stopping_) return;
            if (!Spare_.empty()) {
                Bytes = std::move(Spare_.back());
                Spare_.pop_back();
            }
        }
        Bytes.resize(BlockSize);
        std::size_t Got = 0;
        std::exception_ptr Error;
        try {
            Got = Source_.Read(Bytes.data(), Bytes.size());
        } catch (...) {
            Error = std::current_exception();
        }
        {
            std::lock_guard Lock(Mutex_);
            if (Got > 0) Filled_.push_back({std::move(Bytes), Got});
            // Got is 0 both at the end and after an exception; at a plain end Error_ stays null,
            // and ReadBlock then returns 0 instead of throwing.
            if (Got == 0) {
                Ended_ = true;
                Error_ = Error;
            }
        }
        Changed_.notify_all();
        if (Got == 0) return;
    }
}

// ---------------------------------------------------------------------------

TBackgroundWriter::TBackgroundWriter(TFile& File) : File_(File) {
    try {
        Thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        Inline_ = true;
    }
}

// Blocks still queued are written, but a write error is dropped here; call Finish to learn of it.
TBackgroundWriter::~TBackgroundWriter() {
    Stop();
}

void TBackgroundWriter::Put(std::string& Block) {
    if (Inline_) {
        File_.Put(Block);
        return;
    }
    std::unique_lock Lock(Mutex_);
    // Error_ also ends the wait, so a caller is not held up after the thread has stopped taking
    // blocks.
    Changed_.wait(Lock, [&] { return Queued_.size() < QueuedBlocks || Error_; });
    if (Error_) std::rethrow_exception(Error_);
    Queued_.push_back(std::move(Block));
    if (Spare_.empty()) {
        Block = std::string();
        // TLineWriter checks the size after adding a line, so a block can pass BlockSize. The
        // extra 64 bytes cover a last line of up to 63 bytes plus CR LF: 1048575 + 65 = 1048640.
        Block.reserve(BlockSize + 64);
    } else {
        Block = std::move(Spare_.back());
        Spare_.pop_back();
    }
    Lock.unlock();
    Changed_.notify_all();
}

void TBackgroundWriter::Finish() {
    Stop();
    // Error_ can be read without the lock because the thread has been joined or was never started.
    if (Error_) std::rethrow_exception(Error_);
}

void TBackgroundWriter::Stop() {
    {
        std::lock_guard Lock(Mutex_);
        Closing_ = true;
    }
    Changed_.notify_all();
    if (Thread_.joinable()) Thread_.join();
}

void TBackgroundWriter::Run() {
    // Offset mirrors the file position, which has to be 0 when the writer starts.
    off_t Offset = 0;
    for (;;) {
        std::string Block;
        {
            std::unique_lock Lock(Mutex_);
            Changed_.wait(Lock, [&] { return !Queued_.empty() || Closing_; });
            // With Closing_ set the queue is still emptied first, so a Finish that returns
            // normally means every block was written.
            if (Queued_.empty()) return;
            Block = std::move(Queued_.front());
            Queued_.pop_front();
        }
        try {
            File_.Write(Block);
            // Only a hint: the sync at the end reports what really failed.
            sync_file_range(File_.Fd(), Offset, static_cast<off_t>(Block.size()),
                            SYNC_FILE_RANGE_WRITE);
            Offset += static_cast<off_t>(Block.size());
        } catch (...) {
            std::lock_guard Lock(Mutex_);
            Error_ = std::current_exception();
            // Later blocks are discarded, as writing them would leave a gap in the file; Put and
            // Finish rethrow the error.
            Queued_.clear();
            Changed_.notify_all();
            return;
        }
        Block.clear();
        {
            std::lock_guard Lock(Mutex_);
            Spare_.push_back(std::move(Block));
        }
        Changed_.notify_all();
    }
}

}  // namespace kz_io
