// How far a load or a save of the collection has got, for a window to show
// while it runs, and the request that a load stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "unErrors.h"
#include "unGathered.h"
#include "unLines.h"

namespace kz {

// Written by the thread that loads or saves, read by any other at any time.
struct TProgress {
    // Bytes of "Articles.txt" read by the load, or of the new file written by
    // the save, since it started.
    std::atomic<std::uint64_t> Done{0};
    // The bytes of the whole: the file's size for a load, the size last read
    // or written for a save (an estimate); 0 when not known.
    std::atomic<std::uint64_t> Whole{0};
    // Waiting for the lock of the file, which another process holds.
    std::atomic<bool> Waiting{false};
    // Set from outside: the load stops at its next block with ELoadStopped.
    std::atomic<bool> Stop{false};

    void Start(std::uint64_t WholeBytes) {
        Done = 0;
        Whole = WholeBytes;
    }
};

// The bytes of Source, counted into Progress as they pass; raises
// ELoadStopped before a block once the load is to stop.
class TProgressSource : public TByteSource {
  public:
    TProgressSource(TByteSource& Source, TProgress& Progress)
        : Source_(Source), Progress_(Progress) {}
    std::size_t ReadBlock(std::vector<char>& Block) override {
        if (Progress_.Stop.load(std::memory_order_relaxed)) throw ELoadStopped();
        const std::size_t Got = Source_.ReadBlock(Block);
        Progress_.Done.fetch_add(Got, std::memory_order_relaxed);
        return Got;
    }

  private:
    TByteSource& Source_;
    TProgress& Progress_;
};

// The batches put into Sink, their bytes counted into Progress as they pass.
class TProgressSpans : public TSpanSink {
  public:
    TProgressSpans(TSpanSink& Sink, TProgress& Progress) : Sink_(Sink), Progress_(Progress) {}
    void Put(TSpanBatch& Batch) override {
        const std::size_t Bytes = Batch.Bytes;
        Sink_.Put(Batch);
        Progress_.Done.fetch_add(Bytes, std::memory_order_relaxed);
    }

  private:
    TSpanSink& Sink_;
    TProgress& Progress_;
};

}  // namespace kz
