// The threads that fill in the articles of a load: taking memory for the
// strings is most of the work of reading a collection, and this spreads it over
// the machine's cores while one thread finds where the articles lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

#include "unChannel.h"
#include "unLines.h"
#include "unRecord.h"

namespace kz {

// Articles First to Last - 1 of the collection, and the bytes Begin to End - 1
// of the comment-free lines that hold them.
struct TArticleRun {
    std::size_t First = 0, Last = 0;
    std::uint64_t Begin = 0, End = 0;
    // The last article stops after its reference: the reading stopped there.
    bool LastCut = false;
};

// Fills runs of articles from Lines, whose counts the caller has checked, on
// threads of their own; a read that comes short names Origin, the file read. Where the system will
// not start as many threads, fewer do the work; with none, Add builds each run itself.
// With Hashes (as many as Articles), each article's ArticleHash goes there as it is built.
class TArticleBuilders {
  public:
    TArticleBuilders(TArticles& Articles, TRandomSource& Lines, std::filesystem::path Origin,
                     unsigned Threads, std::vector<std::uint64_t>* Hashes = nullptr);
    TArticleBuilders(const TArticleBuilders&) = delete;
    TArticleBuilders& operator=(const TArticleBuilders&) = delete;
    ~TArticleBuilders();

    // Queues a run; rethrows the error that stopped a builder.
    void Add(const TArticleRun& Run);
    // Waits until every run is built; rethrows the error that stopped a builder.
    void Finish();

  private:
    void Stop();
    void Work();
    void Build(const TArticleRun& Run, std::vector<char>& Bytes);

    TArticles& Articles_;
    std::vector<std::uint64_t>* Hashes_;
    TRandomSource& Lines_;
    std::filesystem::path Origin_;
    std::vector<char> Bytes_;  // the runs' bytes, when built as they are added
    // As many runs as the scan finds: it never waits for the builders.
    TChannel<TArticleRun> Runs_{SIZE_MAX};
    std::vector<std::thread> Threads_;
};

}  // namespace kz
