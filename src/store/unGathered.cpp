#include "unGathered.h"

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "unErrors.h"

namespace kz {

namespace {

// Bytes shorter than this are copied rather than given a span of their own:
// the system copies one run of bytes just written faster than many short
// spans from all over the collection (a save of short articles from spans
// took a third longer than from copies), while a long field is not worth
// copying twice.
constexpr std::size_t CopiedBelow = 16 << 10;
// The most spans one writev takes.
constexpr std::size_t MaxSpans = IOV_MAX;
// Batches queued for the writer thread besides the one it writes.
constexpr std::size_t QueuedBatches = 2;

// The room for the copied bytes of a batch of BatchBytes: all of them may be.
std::size_t TextRoom(std::size_t BatchBytes) {
    return BatchBytes + CopiedBelow;
}

void Prepare(TSpanBatch& Batch, std::size_t BatchBytes) {
    Batch.Spans.clear();
    Batch.Spans.reserve(MaxSpans);
    Batch.Text.clear();
    Batch.Text.reserve(TextRoom(BatchBytes));
    Batch.Bytes = 0;
}

}  // namespace

TSpanWriter::TSpanWriter(TSpanSink& Sink, std::size_t BatchBytes)
    : Sink_(Sink), BatchBytes_(BatchBytes) {
    Prepare(Batch_, BatchBytes_);
}

void TSpanWriter::Bytes(std::string_view Bytes) {
    if (Bytes.size() < CopiedBelow) return Copy(Bytes);
    Add(Bytes.data(), Bytes.size());
}

void TSpanWriter::Copy(std::string_view Bytes) {
    if (Bytes.empty()) return;
    if (Batch_.Text.size() + Bytes.size() > Batch_.Text.capacity()) Full();
    const char* At = Batch_.Text.data() + Batch_.Text.size();
    Batch_.Text.append(Bytes);
    Add(At, Bytes.size());
}

void TSpanWriter::Add(const char* At, std::size_t Size) {
    if (Size == 0) return;
    // Bytes right after the last span's (copied ones, mostly) join it.
    if (!Batch_.Spans.empty()) {
        iovec& Last = Batch_.Spans.back();
        if (static_cast<const char*>(Last.iov_base) + Last.iov_len == At) {
            Last.iov_len += Size;
            Batch_.Bytes += Size;
            if (Batch_.Bytes >= BatchBytes_) Full();
            return;
        }
    }
    if (Batch_.Spans.size() == MaxSpans) Full();
    Batch_.Spans.push_back({const_cast<char*>(At), Size});
    Batch_.Bytes += Size;
    if (Batch_.Bytes >= BatchBytes_ || Batch_.Spans.size() == MaxSpans) Full();
}

void TSpanWriter::Full() {
    if (Batch_.Spans.empty()) return;
    Sink_.Put(Batch_);
    if (Batch_.Text.capacity() < TextRoom(BatchBytes_) || Batch_.Spans.capacity() < MaxSpans)
        Prepare(Batch_, BatchBytes_);
}

void TSpanWriter::Flush() {
    Full();
}

void TSpansToBlocks::Put(TSpanBatch& Batch) {
    for (const iovec& Span : Batch.Spans)
        Out_.Lines({static_cast<const char*>(Span.iov_base), Span.iov_len});
    Batch.Spans.clear();
    Batch.Text.clear();
    Batch.Bytes = 0;
}

void WriteAllSpans(TFileOps& Ops, int Fd, iovec* Spans, std::size_t Count,
                   const std::filesystem::path& Path) {
    while (Count > 0) {
        const ssize_t Put = Ops.Writev(Fd, Spans, static_cast<int>(std::min(Count, MaxSpans)));
        if (Put < 0 && errno == EINTR) continue;
        if (Put < 0) RaiseErrno(errno, Path);
        // A write that takes nothing would loop for ever; only a full disk does that.
        if (Put == 0) RaiseErrno(ENOSPC, Path);
        // A short write ends inside a span: the rest of it goes next.
        auto Left = static_cast<std::size_t>(Put);
        while (Count > 0 && Left >= Spans->iov_len) {
            Left -= Spans->iov_len;
            ++Spans, --Count;
        }
        if (Count > 0) {
            Spans->iov_base = static_cast<char*>(Spans->iov_base) + Left;
            Spans->iov_len -= Left;
        }
    }
}

TGatheredFile::TGatheredFile(TFile& File)
    : File_(File), Writer_(QueuedBatches, [this](TSpanBatch& Batch) { Write(Batch); }) {}

TGatheredFile::~TGatheredFile() = default;

void TGatheredFile::Put(TSpanBatch& Batch) {
    for (const iovec& Span : Batch.Spans)
        Hasher_.Add(static_cast<const char*>(Span.iov_base), Span.iov_len);
    if (Writer_.Inline()) {
        Write(Batch);
        return;
    }
    if (!Writer_.Queue(Batch)) Batch = {};
}

void TGatheredFile::Finish() {
    Writer_.Finish();
}

void TGatheredFile::Write(TSpanBatch& Batch) {
    const std::size_t Bytes = Batch.Bytes;
    WriteAllSpans(File_.Ops(), File_.Fd(), Batch.Spans.data(), Batch.Spans.size(), File_.Path());
    // Only a hint: the sync at the end reports what really failed.
    File_.Ops().SyncFileRange(File_.Fd(), Offset_, static_cast<off_t>(Bytes));
    Offset_ += static_cast<off_t>(Bytes);
    Batch.Spans.clear();
    Batch.Text.clear();
    Batch.Bytes = 0;
}

}  // namespace kz
