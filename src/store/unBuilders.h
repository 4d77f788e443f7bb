// The threads that fill in the articles of a load: each reads a run of whole
// articles into a block of its own and places the articles in it, spreading
// that work over the processors while one thread finds where the articles lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "unChannel.h"
#include "unCompact.h"
#include "unLines.h"

namespace kz {

// Articles First to Last - 1 of the collection, and the bytes Begin to End - 1
// of the comment-free lines that hold them.
struct TArticleRun {
    std::size_t First = 0, Last = 0;
    // Its place among the runs, counted from 0: the number of its block.
    std::uint32_t Number = 0;
    std::uint64_t Begin = 0, End = 0;
    // The last article stops after its reference: the reading stopped there.
    bool LastCut = false;
};

// Fills runs of articles of Articles, an empty collection sized to hold them,
// from Lines, whose counts the caller has checked, on threads of their own; a
// read that comes short names Origin, the file read. Where the system will not
// start as many threads, fewer do the work; with none, Add builds each run
// itself. Every run's block goes to Articles, in the order of their numbers,
// once the builders have stopped: by Finish, or at the latest when they go.
// With Hashes (as many as Articles), each article's ArticleHash goes there as it is built.
class TArticleBuilders {
  public:
    TArticleBuilders(TCollection& Articles, TRandomSource& Lines, std::filesystem::path Origin,
                     unsigned Threads, std::vector<std::uint64_t>* Hashes = nullptr);
    TArticleBuilders(const TArticleBuilders&) = delete;
    TArticleBuilders& operator=(const TArticleBuilders&) = delete;
    ~TArticleBuilders();

    // Queues a run; rethrows the error that stopped a builder.
    void Add(const TArticleRun& Run);
    // Waits until every run is built; rethrows the error that stopped a builder.
    void Finish();

  private:
    // Stops the threads and hands the blocks built to the collection.
    void Stop();
    void Work();
    void Build(const TArticleRun& Run);

    TCollection& Articles_;
    std::vector<std::uint64_t>* Hashes_;
    TRandomSource& Lines_;
    std::filesystem::path Origin_;
    std::mutex Lock_;              // guards Built_
    std::vector<TBlock> Built_;  // by run number; a run not built has an empty block
    // As many runs as the scan finds: it never waits for the builders.
    TChannel<TArticleRun> Runs_{SIZE_MAX};
    std::vector<std::thread> Threads_;
};

}  // namespace kz
