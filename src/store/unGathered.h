// Gathered writes: the bytes of a file as a list of spans, the long ones left
// where they already are (a collection's blocks, an article's own strings) and
// the short ones (marks, counts, line ends, short articles) copied into one
// run beside them, written with writev a batch at a time, so that a save
// copies no long field on its way to the system.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "unFile.h"
#include "unFingerprint.h"
#include "unLines.h"
#include "unWriterThread.h"

namespace kz {

// Spans to write in order. The copied bytes some of them point into are
// Text's, which never grows past the room it was given, so that no span moves.
struct TSpanBatch {
    std::vector<iovec> Spans;
    std::string Text;
    std::size_t Bytes = 0;  // in all the spans
};

// Where batches go. Put may take Batch's spans and text; Batch is empty
// afterwards, with room for as much again.
class TSpanSink {
  public:
    virtual ~TSpanSink() = default;
    virtual void Put(TSpanBatch& Batch) = 0;
};

// Collects bytes as spans and hands them on in batches of about BatchBytes.
// Bytes referred to stay where they are: they must stay unchanged until the
// sink has written them (Finish, for a file).
class TSpanWriter {
  public:
    TSpanWriter(TSpanSink& Sink, std::size_t BatchBytes);
    // Bytes written where they are; short ones are copied, which costs the
    // system less than a span of their own.
    void Bytes(std::string_view Bytes);
    // Bytes copied into the batch: they need not outlive the call.
    void Copy(std::string_view Bytes);
    // A line and its CR LF.
    void Line(std::string_view Text) {
        Bytes(Text);
        Copy(LineEndBytes);
    }
    void Flush();

  private:
    void Add(const char* At, std::size_t Size);
    void Full();

    TSpanSink& Sink_;
    std::size_t BatchBytes_;
    TSpanBatch Batch_;
};

// Hands the spans on as blocks of their bytes, copied: for a sink of blocks.
class TSpansToBlocks : public TSpanSink {
  public:
    TSpansToBlocks(TBlockSink& Sink, std::size_t BlockSize) : Out_(Sink, BlockSize) {}
    void Put(TSpanBatch& Batch) override;
    void Flush() { Out_.Flush(); }

  private:
    TLineWriter Out_;
};

// Writes the batches to File with writev on a thread of its own, so that
// making the next batch overlaps writing the last; asks the system to start
// writing each batch to disk at once, which shortens the final sync; hashes
// the bytes on the way (Value). Where no thread can be started it writes
// each batch as it comes.
class TGatheredFile : public TSpanSink {
  public:
    explicit TGatheredFile(TFile& File);
    ~TGatheredFile() override;
    TGatheredFile(const TGatheredFile&) = delete;
    TGatheredFile& operator=(const TGatheredFile&) = delete;
    void Put(TSpanBatch& Batch) override;
    // Waits until every batch is written; rethrows a write's error.
    void Finish();
    // The size and hash of what was put.
    TFingerprint Value() const { return Hasher_.Value(); }

  private:
    void Write(TSpanBatch& Batch);

    TFile& File_;
    THasher Hasher_;
    off_t Offset_ = 0;  // the writer's
    TWriterThread<TSpanBatch> Writer_;
};

// Writes all of the Count spans at Spans to Fd, however many calls the
// system needs, through EINTR; a write that takes nothing is a full disk.
// Errors name Path. The spans are used up.
void WriteAllSpans(TFileOps& Ops, int Fd, iovec* Spans, std::size_t Count,
                   const std::filesystem::path& Path);

}  // namespace kz
