// The threads that read the blocks of a load: each reads a run of whole
// articles from the comment-free copy into a block of the collection, while
// the scan goes on finding where the next articles lie. Also the load's thread
// planning: whether its passes overlap, and how many builders it starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "unArticleCollection.h"
#include "unChannel.h"
#include "unLines.h"
#include "unTuning.h"

namespace kz {

// The threads of a parallel load that keep a processor busy besides the
// builders: the first pass's filter and the second pass's scan (the read-ahead
// and the writer behind mostly wait for the disk).
inline constexpr unsigned LoadPassThreads = 2;

// How many threads read the blocks of a parallel load: the tuning's count, or
// the processors the load may use beyond its two passes, at most 4 (0: the
// scan reads them itself).
unsigned BuilderThreads(const TStoreTuning& Tuning);

// Whether a file of FileSize bytes is loaded with its passes overlapped on
// threads of their own: a large file, and more than one processor to run them.
bool LoadInParallel(const TStoreTuning& Tuning, std::uint64_t FileSize);

// Articles First to Last - 1 of the collection, and the bytes Begin to End - 1
// of the comment-free lines that hold them.
struct TArticleRun {
    std::size_t First = 0, Last = 0;
    // Its place among the runs, counted from 0: the number of its block.
    std::uint32_t Number = 0;
    std::uint64_t Begin = 0, End = 0;
};

// Reads runs of Articles' bytes from Lines into blocks, on threads of their
// own; a read that comes short names Origin, the file read. Where the system
// will not start as many threads, fewer do the work; with none, Add reads each
// run itself. The scan places a run's articles before it adds the run, and
// adds runs in the order of their numbers. Once the readers have stopped (by
// Finish, or at the latest when they go), every run's block goes to Articles
// in that order; the articles of a run that could not be read are made empty
// again, so that no article names bytes that are not there.
class TArticleBuilders {
  public:
    TArticleBuilders(TCollection& Articles, TRandomSource& Lines, std::filesystem::path Origin,
                     unsigned Threads);
    TArticleBuilders(const TArticleBuilders&) = delete;
    TArticleBuilders& operator=(const TArticleBuilders&) = delete;
    ~TArticleBuilders();

    // Queues a run; rethrows the error that stopped a reader.
    void Add(const TArticleRun& Run);
    // Waits until every run is read and hands the blocks over; rethrows the
    // error that stopped a reader.
    void Finish();

  private:
    // Stops the threads and hands the blocks read to the collection.
    void Stop();
    void Work();
    void Build(const TArticleRun& Run);

    // A run added, and its block once read.
    struct TBuilt {
        std::size_t First = 0, Last = 0;
        TBlock Block;
        bool Read = false;
    };

    TCollection& Articles_;
    TRandomSource& Lines_;
    std::filesystem::path Origin_;
    std::mutex Lock_;            // guards Built_
    std::vector<TBuilt> Built_;  // by run number
    // As many runs as the scan finds: it never waits for the readers.
    TChannel<TArticleRun> Runs_{SIZE_MAX};
    std::vector<std::thread> Threads_;
};

}  // namespace kz
