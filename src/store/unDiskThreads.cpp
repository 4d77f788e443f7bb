#include "unDiskThreads.h"

#include <algorithm>
#include <cstring>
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

// The error a writer ended with, for its reader: none when it stopped
// because the reader gave up.
std::exception_ptr UnlessReaderGaveUp(std::exception_ptr Error) {
    try {
        if (Error) std::rethrow_exception(Error);
    } catch (const TReaderGaveUp&) {
        return nullptr;
    } catch (...) {
    }
    return Error;
}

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
    Written_.Close(UnlessReaderGaveUp(Error));
}

void TGrowingFile::Cancel() {
    Written_.Cancel();
}

void TGrowingFile::RethrowWriterError() {
    Written_.RethrowError();
}

void TMemoryPipe::Put(std::string& Block) {
    std::string Full;
    Full.swap(Block);
    if (!Queued_->Push(std::move(Full))) throw TReaderGaveUp{};
    if (std::string Spare; Spare_.TryPop(Spare)) Block.swap(Spare);
}

std::size_t TMemoryPipe::ReadInto(char* Buffer, std::size_t Size) {
    while (At_ == Current_.size()) {
        Current_.clear();
        At_ = 0;
        Spare_.TryPush(std::move(Current_));
        Current_ = {};
        // What stopped the writer counts once the blocks it wrote are read.
        if (!Queued_->Pop(Current_)) return 0;
    }
    const std::size_t Got = std::min(Size, Current_.size() - At_);
    std::memcpy(Buffer, Current_.data() + At_, Got);
    At_ += Got;
    return Got;
}

void TMemoryPipe::Finish(std::exception_ptr Error) {
    Queued_->Close(UnlessReaderGaveUp(Error));
}

void TMemoryPipe::Cancel() {
    Queued_->Cancel();
}

void TMemoryPipe::RethrowWriterError() {
    Queued_->RethrowError();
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
    : Sink_(File),
      File_(&File),
      BlockSize_(BlockSize),
      Writer_(QueuedBlocks, [this](std::string& Block) { Write(Block); }) {}

TBackgroundWriter::TBackgroundWriter(TBlockSink& Sink, std::size_t BlockSize)
    : Sink_(Sink),
      File_(nullptr),
      BlockSize_(BlockSize),
      Writer_(QueuedBlocks, [this](std::string& Block) { Write(Block); }) {}

TBackgroundWriter::~TBackgroundWriter() = default;

void TBackgroundWriter::Put(std::string& Block) {
    if (Writer_.Inline()) {
        Sink_.Put(Block);
        return;
    }
    if (!Writer_.Queue(Block)) {
        Block = std::string();
        Block.reserve(BlockSize_ + 64);
    }
}

void TBackgroundWriter::Finish() {
    Writer_.Finish();
}

void TBackgroundWriter::Write(std::string& Block) {
    const auto Size = static_cast<off_t>(Block.size());
    if (File_) {
        File_->Write(Block);
        // Only a hint: the sync at the end reports what really failed.
        File_->Ops().SyncFileRange(File_->Fd(), Offset_, Size);
    } else {
        Sink_.Put(Block);
    }
    Offset_ += Size;
    Block.clear();
}

}  // namespace kz
