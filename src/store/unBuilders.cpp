#include "unBuilders.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

#include "unErrors.h"
#include "unProcessors.h"

namespace kz {

bool LoadInParallel(const TStoreTuning& Tuning, std::uint64_t FileSize) {
    const unsigned Processors = Tuning.LoadThreads ? Tuning.LoadThreads : UsableProcessors();
    return FileSize >= Tuning.ParallelFrom && Processors > 1;
}

namespace {

// The least room a block is given: enough that the lines after the last
// article are not read a few bytes at a time.
constexpr std::size_t LeastRoom = 64 << 10;

}  // namespace

TBlockSupply::TBlockSupply(std::size_t Size, bool Ahead) : Size_(Size) {
    if (!Ahead) return;
    try {
        Thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
    }
}

TBlockSupply::~TBlockSupply() {
    Ready_.Cancel();
    if (Thread_.joinable()) Thread_.join();
}

TBlock TBlockSupply::Make() {
    if (Kept_) {
        if (TBlock Block = NewLargeBlock(Size_, true); Block.Bytes) return Block;
        Kept_ = false;
    }
    // Every few blocks the other kind of pages is tried again, so that the
    // choice follows what the system has free.
    const bool Probe = ++Made_ % ProbeEvery == 0;
    const bool Large = (LargeCost_ <= SmallCost_) != Probe;
    const auto Before = std::chrono::steady_clock::now();
    TBlock Block = Large ? NewLargeBlock(Size_, false) : TBlock{};
    if (!Block.Bytes) Block = NewBlock(Size_);
    const std::chrono::duration<double, std::nano> Took = std::chrono::steady_clock::now() - Before;
    (Large ? LargeCost_ : SmallCost_) = Took.count() / static_cast<double>(Size_);
    return Block;
}

void TBlockSupply::Run() {
    try {
        while (Ready_.Push(Make())) {
        }
    } catch (...) {
        // No memory for a block ahead: the scan makes its own, and reports it.
        Ready_.Close();
    }
}

TBlock TBlockSupply::Take() {
    TBlock Block;
    if (Thread_.joinable() && Ready_.Pop(Block)) return Block;
    return Make();
}

TLoadBlocks::TLoadBlocks(TCollection& Articles, TByteSource& Lines, std::filesystem::path Origin,
                         const TStoreTuning& Tuning, std::size_t MaxLine, std::uint64_t SizeHint,
                         bool BlocksAhead, TRunRead RunRead)
    : Articles_(Articles),
      Lines_(Lines),
      Origin_(std::move(Origin)),
      BlockBytes_(std::max<std::size_t>(Tuning.LoadBlockSize, 1)),
      ReadBytes_(std::max<std::size_t>(Tuning.BlockSize, 1)),
      MaxLine_(MaxLine),
      SizeHint_(SizeHint),
      Supply_(BlockRoom(BlockBytes_), BlocksAhead && SizeHint > BlockBytes_),
      RunRead_(std::move(RunRead)) {}

TLoadBlocks::~TLoadBlocks() {
    try {
        Finish();
    } catch (...) {
        Articles_.Forget(FirstArticle_, Articles_.size());
    }
}

std::string_view TLoadBlocks::Next() {
    if (AtEnd_) return {};
    for (std::size_t From = At_;;) {
        const char* const Base = Block_.Bytes.get();
        const char* const Line = Base + At_;
        const char* const End = Base + Filled_;
        if (const char* Break = FindLineBreak(Base + From, End)) {
            if (*Break == '\r' && Break + 1 != End && Break[1] == '\n') {
                At_ = static_cast<std::size_t>(Break - Base) + 2;
                ++LinesRead_;
                return {Line, static_cast<std::size_t>(Break - Line)};
            }
            // The first pass ends every line with CR LF and leaves no other CR or LF.
            if (*Break == '\n' || Break + 1 != End) throw EInOutError(100, Origin_);
        }
        // The line goes on past what was read: read on, from where the
        // search stopped (a CR at the end may be followed by its LF).
        if (Filled_ - At_ > MaxLine_) throw EOutOfMemory();
        const std::size_t Searched = Filled_ - (Filled_ > At_ && End[-1] == '\r' ? 1 : 0) - Start_;
        if (!Fill()) {
            // The last line without its line end: the copy was cut short.
            if (At_ != Filled_) throw EInOutError(100, Origin_);
            AtEnd_ = true;
            return {};
        }
        // Fill may have moved the article begun to the start of a new block.
        From = Start_ + Searched;
    }
}

bool TLoadBlocks::Left(bool DataOnly) {
    if (AtEnd_) return false;
    for (;;) {
        const char* const Base = Block_.Bytes.get();
        for (; At_ < Filled_; ++At_)
            if (!DataOnly || !IsLineEnd(Base[At_])) return true;
        Start_ = At_;  // what follows the articles is not kept
        if (!Fill()) return false;
    }
}

bool TLoadBlocks::Fill() {
    if (Ended_) return false;
    if (Filled_ == Block_.Size) {
        // The article begun goes to the start of a block with room for it and more.
        const std::size_t Carried = Filled_ - Start_;
        const std::uint64_t Expected =
            Passed_ + Filled_ < SizeHint_ ? SizeHint_ - Passed_ - Filled_ : 0;
        const std::size_t Room =
            std::max({std::min<std::uint64_t>(
                          BlockBytes_, std::max<std::uint64_t>(Expected + Carried, LeastRoom)),
                      2 * Carried, Carried + 1});
        TBlock Next = NewRoom(BlockRoom(Room));
        if (Carried) std::memcpy(Next.Bytes.get(), Block_.Bytes.get() + Start_, Carried);
        Finish();
        Passed_ += Start_;
        At_ -= Start_;
        Filled_ = Carried;
        Start_ = Placed_ = 0;
        Block_ = std::move(Next);
    }
    const std::size_t Got =
        Lines_.ReadInto(Block_.Bytes.get() + Filled_, std::min(ReadBytes_, Block_.Size - Filled_));
    if (Got == 0) {
        Ended_ = true;
        return false;
    }
    Filled_ += Got;
    return true;
}

TBlock TLoadBlocks::NewRoom(std::size_t Size) {
    return Size == Supply_.Size() ? Supply_.Take() : NewBlock(Size);
}

void TLoadBlocks::PlaceArticle(std::uint32_t Lines, std::uint32_t Plain) {
    if (!HasArticles_) {
        HasArticles_ = true;
        Number_ = NextNumber_++;
        FirstArticle_ = Articles_.size();
    }
    Articles_.PlaceNext(Number_, Start_, Lines, Plain);
    Placed_ = Start_ = At_;
}

void TLoadBlocks::Finish() {
    if (!HasArticles_) return;
    // Only the lines of its articles: an article moved on or cut short by an
    // error ends the block's bytes.
    TBlock Done = Block_;
    Done.Size = Placed_;
    HasArticles_ = false;
    // Placed articles name their block by number: a block whose bytes RunRead
    // drops is still added, empty, and its articles read as empty.
    if (RunRead_ && !RunRead_(Articles_, FirstArticle_, Articles_.size(), Done)) {
        Articles_.Forget(FirstArticle_, Articles_.size());
        Done = {};
    }
    Articles_.AddBlock(std::move(Done));
}

}  // namespace kz
