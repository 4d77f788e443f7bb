// The blocks of a load: the comment-free copy read straight into the
// collection's blocks and split into lines where it lies, each article's lines
// kept in one block. Also the load's thread planning: whether its passes
// overlap, and which of their stages get a thread of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>

#include "unArticleCollection.h"
#include "unChannel.h"
#include "unLines.h"
#include "unTuning.h"

namespace kz {

// Whether a file of FileSize bytes is loaded with its passes overlapped on
// threads of their own: a large file, and more than one processor to run them
// (those this process may use, or the tuning's count when not 0). Then the
// thread that loads scans the copy; the first pass filters on a thread of its
// own, with the file read and hashed ahead of it and the copy written behind
// it on two more; and the blocks' pages are taken on a fifth. Each of them
// keeps about half a processor busy or more on two processors, where fewer
// threads (the reading or the writing on the filter's thread, the pages
// taken as the scan needs them) measured slower: every processor is kept
// busy, and the passes wait for the disk less. One processor loads on one
// thread.
bool LoadInParallel(const TStoreTuning& Tuning, std::uint64_t FileSize);

// Blocks of one size, made ready ahead on a thread of their own (Ahead):
// their pages are taken while the scan reads the blocks before them. In large
// pages where the system gives them: those it keeps for programs that ask,
// else transparent ones while they come faster than small ones. Transparent
// large pages are mostly many times faster to take, but may come slower
// where the system must first gather them (or, in a virtual machine, its
// host give the memory back): then small ones serve.
class TBlockSupply {
  public:
    TBlockSupply(std::size_t Size, bool Ahead);
    TBlockSupply(const TBlockSupply&) = delete;
    TBlockSupply& operator=(const TBlockSupply&) = delete;
    ~TBlockSupply();
    std::size_t Size() const { return Size_; }
    // The next block; made now when none is ready.
    TBlock Take();

  private:
    TBlock Make();
    void Run();

    const std::size_t Size_;
    // Only the supplying thread's: whether the system's pool gave large pages,
    // and what taking the pages of a block cost of late, in nanoseconds a byte
    // (small pages as they cost on the machines measured until tried).
    bool Kept_ = true;
    double LargeCost_ = 0, SmallCost_ = 0.25;
    std::uint64_t Made_ = 0;
    static constexpr std::uint64_t ProbeEvery = 16;
    TChannel<TBlock> Ready_{1};
    std::thread Thread_;
};

// Reads the comment-free lines of Lines into blocks of about BlockBytes that
// go to Articles, and gives them line by line where they lie. Between
// BeginArticle and PlaceArticle the lines read stay in one block: an article
// that runs past the end of its block is moved to the start of the next one,
// which grows to hold it. A line read is valid until the next is. Every line
// of the copy ends with CR LF, as the first pass writes it; a line that does
// not (the copy changed or cut behind the load's back) stops the reading with
// "Read beyond end of file", naming Origin. SizeHint, the bytes expected,
// sizes the last block.
class TLoadBlocks {
  public:
    // RunRead, when given, is told each block's articles once they are placed,
    // and may drop the block's bytes (see TReadOptions::RunRead).
    using TRunRead =
        std::function<bool(const TCollection&, std::size_t, std::size_t, const TBlock&)>;
    TLoadBlocks(TCollection& Articles, TByteSource& Lines, std::filesystem::path Origin,
                const TStoreTuning& Tuning, std::size_t MaxLine, std::uint64_t SizeHint,
                bool BlocksAhead, TRunRead RunRead = {});
    TLoadBlocks(const TLoadBlocks&) = delete;
    TLoadBlocks& operator=(const TLoadBlocks&) = delete;
    // Hands the block in use over, if Finish did not: every article placed
    // names a block that Articles holds, or none (made empty).
    ~TLoadBlocks();

    // The next line; empty at the end (AtEnd).
    std::string_view Next();
    bool AtEnd() const { return AtEnd_; }
    // How many lines were read so far; the next line's number.
    std::uint64_t LinesRead() const { return LinesRead_; }
    // Where the next line starts in the copy.
    std::uint64_t Offset() const { return Passed_ + At_; }
    // True when non-empty lines are left after the ones read.
    bool DataLeft() { return Left(true); }
    // True when any byte is left, empty lines too.
    bool AnythingLeft() { return Left(false); }

    // An article starts at the next line.
    void BeginArticle() { Start_ = At_; }
    // Places the article begun, up to the lines read so far, as the next of
    // Articles: Lines text lines, Plain as TCollection::PlaceNext takes it.
    void PlaceArticle(std::uint32_t Lines, std::uint32_t Plain);
    // Hands the block in use to Articles.
    void Finish();

  private:
    // Reads more of the copy into the block, moving the article begun to a
    // new block when this one is full; false at the end of the copy.
    bool Fill();
    bool Left(bool DataOnly);
    // A new block of at least Size bytes.
    TBlock NewRoom(std::size_t Size);
    TCollection& Articles_;
    TByteSource& Lines_;
    std::filesystem::path Origin_;
    std::size_t BlockBytes_, ReadBytes_, MaxLine_;
    std::uint64_t SizeHint_;
    TBlock Block_;                  // the block read into; Block_.Size is its room
    std::size_t Filled_ = 0;        // bytes read into it
    std::size_t At_ = 0;            // where the next line starts in it
    std::size_t Start_ = 0;         // where the article begun starts in it
    std::size_t Placed_ = 0;        // the end of the last article placed in it
    bool HasArticles_ = false;      // an article was placed in it
    std::size_t FirstArticle_ = 0;  // the first article placed in it
    std::uint32_t Number_ = 0;      // its number once it has articles
    std::uint32_t NextNumber_ = 0;
    std::uint64_t Passed_ = 0;  // bytes of the copy before the block
    std::uint64_t LinesRead_ = 0;
    bool Ended_ = false;  // the copy gave its last byte
    bool AtEnd_ = false;  // a line was asked for past the end
    TBlockSupply Supply_;
    TRunRead RunRead_;
};

}  // namespace kz
