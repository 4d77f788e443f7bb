/*
 * Moves blocks between two threads so that reading and writing overlap. A file still being written
 * can be read by a reader that waits on the count of bytes written, blocks can be read ahead of
 * their use, and filled blocks can be written while the caller fills the next. Each of the three
 * keeps its shared state under one mutex, wakes the other side through one condition variable and
 * does its file work outside the lock. A failure on the working side is stored as an exception and
 * raised again on the side that waits for it.
 */
#include "unPipes.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "unErrors.h"

namespace kz {

namespace {

// Blocks queued for the read-ahead and the background writer before the other side waits.
constexpr std::size_t QueuedBlocks = 2;

// Stops the writer of a growing file once its reader has given up.
struct TReaderGaveUp {};

}  // namespace

void TGrowingFile::TWriter::Put(std::string& Block) {
    {
        // Checked once per block, so a cancelled writer stops at its next Put and not in the
        // middle of a write.
        std::lock_guard Lock(Shared_.Mutex_);
        if (Shared_.Cancelled_) throw TReaderGaveUp{};
    }
    File_.Write(Block);
    {
        std::lock_guard Lock(Shared_.Mutex_);
        // Counted after the write has returned, so the reader is not let at bytes that are not in
        // the file yet.
        Shared_.Written_ += Block.size();
    }
    Shared_.Changed_.notify_all();
    Block.clear();
}

std::size_t TGrowingFile::TReader::ReadBlock(std::vector<char>& Block) {
    // With blocks of 100 bytes, Read_ at 300 and Known_ at 350, this waits for 400; if the writer
    // finishes at 360, the call gives 60 bytes and the next one finds the end.
    if (Known_ - Read_ < Block.size()) {
        Known_ = Shared_.WaitFor(Read_, Read_ + Block.size());
        if (Known_ == Read_) return 0;
    }
    const std::size_t Got =
        File_.Read(Block.data(), std::min<std::uint64_t>(Block.size(), Known_ - Read_));
    // Fewer bytes than were written: the file was cut short behind our back.
    if (Got == 0) throw EInOutError(100, File_.Path());
    Read_ += Got;
    return Got;
}

// Has to be called however the writing ends, or a reader waiting for more bytes than ever come
// does not wake. Rethrowing shows what Error holds: the reader having given up counts as a normal
// end, anything else is kept.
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

void TGrowingFile::Cancel() {
    std::lock_guard Lock(Mutex_);
    Cancelled_ = true;
}

void TGrowingFile::RethrowWriterError() {
    std::lock_guard Lock(Mutex_);
    if (Error_) std::rethrow_exception(Error_);
}

std::uint64_t TGrowingFile::WaitFor(std::uint64_t Seen, std::uint64_t Wanted) {
    std::unique_lock Lock(Mutex_);
    Changed_.wait(Lock, [&] { return Written_ >= Wanted || Finished_; });
    // The writer's error is held back until the reader has taken every byte written before it.
    if (Written_ == Seen && Error_) std::rethrow_exception(Error_);
    return Written_;
}

// ---------------------------------------------------------------------------

TReadAhead::TReadAhead(TByteSource& Source, std::size_t BlockSize)
    : Source_(Source), BlockSize_(BlockSize) {
    try {
        // If no thread starts, Thread_ stays unjoinable, and ReadBlock reads from the source on
        // the caller's thread.
        Thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
    }
}

TReadAhead::~TReadAhead() {
    {
        std::lock_guard Lock(Mutex_);
        Stopping_ = true;
    }
    Changed_.notify_all();
    // A read in progress is finished first, so the source has to outlive this object.
    if (Thread_.joinable()) Thread_.join();
}

std::size_t TReadAhead::ReadBlock(std::vector<char>& Block) {
    if (!Thread_.joinable()) return Source_.ReadBlock(Block);
    std::unique_lock Lock(Mutex_);
    Changed_.wait(Lock, [&] { return !Filled_.empty() || Ended_; });
    if (Filled_.empty()) {
        if (Error_) std::rethrow_exception(Error_);
        Spare_.clear();  // nothing more will be read into them
        return 0;
    }
    TFilled Next = std::move(Filled_.front());
    Filled_.pop_front();
    // The caller's used buffer is traded for the filled one; one of another size is not kept for
    // reuse.
    if (Block.size() == Next.Bytes.size()) Spare_.push_back(std::move(Block));
    Block = std::move(Next.Bytes);
    Lock.unlock();
    Changed_.notify_all();
    return Next.Size;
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
        Bytes.resize(BlockSize_);
        std::size_t Got = 0;
        std::exception_ptr Error;
        try {
            Got = Source_.ReadBlock(Bytes);
        } catch (...) {
            Error = std::current_exception();
        }
        {
            std::lock_guard Lock(Mutex_);
            // A throwing read leaves Got at 0, so an error ends the queue as the end of the source
            // does, and ReadBlock raises it after the blocks queued before it.
            if (Got > 0) Filled_.push_back({std::move(Bytes), Got});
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

TBackgroundWriter::TBackgroundWriter(TFile& File, std::size_t BlockSize)
    : Sink_(File), File_(&File), BlockSize_(BlockSize) {
    Start();
}

TBackgroundWriter::TBackgroundWriter(TBlockSink& Sink, std::size_t BlockSize)
    : Sink_(Sink), File_(nullptr), BlockSize_(BlockSize) {
    Start();
}

void TBackgroundWriter::Start() {
    try {
        Thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        Inline_ = true;
    }
}

TBackgroundWriter::~TBackgroundWriter() {
    Stop();
}

void TBackgroundWriter::Put(std::string& Block) {
    if (Inline_) {
        Sink_.Put(Block);
        return;
    }
    std::unique_lock Lock(Mutex_);
    // Error_ is part of the condition because a failed writer thread has ended and makes no more
    // room.
    Changed_.wait(Lock, [&] { return Queued_.size() < QueuedBlocks || Error_; });
    if (Error_) std::rethrow_exception(Error_);
    Queued_.push_back(std::move(Block));
    if (Spare_.empty()) {
        Block = std::string();
        Block.reserve(BlockSize_ + 64);
    } else {
        Block = std::move(Spare_.back());
        Spare_.pop_back();
    }
    Lock.unlock();
    Changed_.notify_all();
}

void TBackgroundWriter::Finish() {
    Stop();
    // Read without the lock, as Stop has joined the thread that sets it. The destructor stops
    // without this step, so a late write error is reported only through Finish.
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

void TBackgroundWriter::Write(std::string& Block, off_t Offset) {
    if (!File_) {
        Sink_.Put(Block);
        return;
    }
    File_->Write(Block);
    // Only a hint: the sync at the end reports what really failed.
    File_->Ops().SyncFileRange(File_->Fd(), Offset, static_cast<off_t>(Block.size()));
}

void TBackgroundWriter::Run() {
    off_t Offset = 0;
    for (;;) {
        std::string Block;
        {
            std::unique_lock Lock(Mutex_);
            Changed_.wait(Lock, [&] { return !Queued_.empty() || Closing_; });
            // Closing_ alone does not end the loop: blocks still queued are written first.
            if (Queued_.empty()) return;
            Block = std::move(Queued_.front());
            Queued_.pop_front();
        }
        try {
            // Taken before the write, since a sink may empty the block, as TGrowingFile's writer
            // does.
            const auto Size = static_cast<off_t>(Block.size());
            Write(Block, Offset);
            Offset += Size;
        } catch (...) {
            std::lock_guard Lock(Mutex_);
            Error_ = std::current_exception();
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

}  // namespace kz
