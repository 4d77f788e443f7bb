// The threads that read the blocks of a load: each reads a run of whole
// articles from the comment-free copy into a block of the collection, while
// the scan goes on finding where the next articles lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "unArticleCollection.h"
#include "unChannel.h"
#include "unLines.h"

namespace kz {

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
    // RunRead, when given, is told each run once read, and may drop its bytes
    // (see TReadOptions::RunRead).
    using TRunRead =
        std::function<bool(const TCollection&, std::size_t, std::size_t, const TBlock&)>;
    TArticleBuilders(TCollection& Articles, TRandomSource& Lines, std::filesystem::path Origin,
                     unsigned Threads, TRunRead RunRead = {});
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
        bool Kept = true;  // RunRead did not drop it
    };

    TCollection& Articles_;
    TRandomSource& Lines_;
    std::filesystem::path Origin_;
    TRunRead RunRead_;
    std::mutex Lock_;            // guards Built_
    std::vector<TBuilt> Built_;  // by run number
    // As many runs as the scan finds: it never waits for the readers.
    TChannel<TArticleRun> Runs_{SIZE_MAX};
    std::vector<std::thread> Threads_;
};

}  // namespace kz
