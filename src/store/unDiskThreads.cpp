#include "unDiskThreads.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "unErrors.h"

namespace kz {

namespace {

// Blocks queued for the background writer before the formatting waits; the
// read-ahead queues one less, and holds one more while it waits.
constexpr std::size_t QueuedBlocks = 2;

// Stops the writer of a growing file once its reader has given up.
struct TReaderGaveUp {};

}  // namespace

void TGrowingFile::TWriter::Put(std::string& Block) {
    if (Shared_.Written_.Cancelled()) throw TReaderGaveUp{};
    File_.Write(Block);
    Shared_.Written_.Push(Block.size());
    Block.clear();
}

std::size_t TGrowingFile::TReader::ReadInto(char* Buffer, std::size_t Size) {
    // Whole blocks only, or the rest once the writer finished.
    while (Known_ - Read_ < Size) {
        std::uint64_t More = 0;
        try {
            if (!Shared_.Written_.Pop(More)) break;
        } catch (...) {
            // What stopped the writer counts once the bytes it wrote are read.
            if (Known_ == Read_) throw;
            break;
        }
        Known_ += More;
    }
    if (Known_ == Read_) return 0;
    const std::size_t Got = File_.Read(Buffer, std::min<std::uint64_t>(Size, Known_ - Read_));
    // Fewer bytes than were written: the file was cut short behind our back.
    if (Got == 0) throw EInOutError(100, File_.Path());
    Read_ += Got;
    return Got;
}

void TGrowingFile::Finish(std::exception_ptr Error) {
    try {
        if (Error) std::rethrow_exception(Error);
    } catch (const TReaderGaveUp&) {
        Error = nullptr;
    } catch (...) {
    }
    Written_.Close(Error);
}

void TGrowingFile::Cancel() {
    Written_.Cancel();
}

void TGrowingFile::RethrowWriterError() {
    Written_.RethrowError();
}

// ---------------------------------------------------------------------------

TReadAhead::TReadAhead(TByteSource& Source, std::size_t BlockSize)
    : Source_(Source), BlockSize_(BlockSize), Filled_(QueuedBlocks - 1), Spare_(QueuedBlocks + 1) {
    try {
        Thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
    }
}

TReadAhead::~TReadAhead() {
    Filled_.Cancel();
    if (Thread_.joinable()) Thread_.join();
}

std::size_t TReadAhead::ReadBlock(std::vector<char>& Block) {
    if (!Thread_.joinable()) return Source_.ReadBlock(Block);
    // The block given back is there to be filled again by the time the
    // thread has room for its next read.
    if (Block.size() == BlockSize_ && Spare_.TryPush(std::move(Block))) Block.clear();
    TFilled Next;
    bool More = false;
    try {
        More = Filled_.Pop(Next);
    } catch (...) {
        if (Block.empty()) Spare_.TryPop(Block);
        throw;
    }
    if (!More) {
        if (Block.empty()) Spare_.TryPop(Block);
        Spare_.Cancel();  // nothing more will be read into them
        return 0;
    }
    Block = std::move(Next.Bytes);
    return Next.Size;
}

void TReadAhead::Run() {
    while (!Filled_.Cancelled()) {
        std::vector<char> Bytes;
        Spare_.TryPop(Bytes);
        Bytes.resize(BlockSize_);
        std::size_t Got = 0;
        try {
            Got = Source_.ReadBlock(Bytes);
        } catch (...) {
            Filled_.Close(std::current_exception());
            return;
        }
        if (Got == 0) {
            Filled_.Close();
            return;
        }
        if (!Filled_.Push({std::move(Bytes), Got})) return;
    }
}

// ---------------------------------------------------------------------------

TBackgroundWriter::TBackgroundWriter(TFile& File, std::size_t BlockSize)
    : Sink_(File), File_(&File), BlockSize_(BlockSize), Queued_(QueuedBlocks),
      Spare_(QueuedBlocks + 1) {
    Start();
}

TBackgroundWriter::TBackgroundWriter(TBlockSink& Sink, std::size_t BlockSize)
    : Sink_(Sink), File_(nullptr), BlockSize_(BlockSize), Queued_(QueuedBlocks),
      Spare_(QueuedBlocks + 1) {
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
    Queued_.Push(std::move(Block));
    if (!Spare_.TryPop(Block)) {
        Block = std::string();
        Block.reserve(BlockSize_ + 64);
    }
}

void TBackgroundWriter::Finish() {
    Stop();
    Queued_.RethrowError();
}

void TBackgroundWriter::Stop() {
    Queued_.Close();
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
    std::string Block;
    while (Queued_.Pop(Block)) {
        try {
            const auto Size = static_cast<off_t>(Block.size());
            Write(Block, Offset);
            Offset += Size;
        } catch (...) {
            Queued_.Cancel(std::current_exception());
            return;
        }
        Block.clear();
        Spare_.TryPush(std::move(Block));
    }
}

}  // namespace kz
