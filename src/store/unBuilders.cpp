#include "unBuilders.h"

#include <system_error>
#include <utility>

#include "common.h"
#include "unErrors.h"
#include "unMerge.h"

namespace kz {

TArticleBuilders::TArticleBuilders(TCollection& Articles, TRandomSource& Lines,
                                   std::filesystem::path Origin, unsigned Threads,
                                   std::vector<std::uint64_t>* Hashes)
    : Articles_(Articles), Hashes_(Hashes), Lines_(Lines), Origin_(std::move(Origin)) {
    try {
        for (unsigned Index = 0; Index < Threads; ++Index)
            Threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
    }
}

TArticleBuilders::~TArticleBuilders() {
    Stop();
}

void TArticleBuilders::Add(const TArticleRun& Run) {
    if (Threads_.empty()) {
        try {
            Build(Run);
        } catch (...) {
            std::rethrow_exception(ToStoreError(std::current_exception()));
        }
        return;
    }
    TArticleRun Queued = Run;
    Runs_.Push(std::move(Queued));
}

void TArticleBuilders::Finish() {
    Stop();
    Runs_.RethrowError();
}

void TArticleBuilders::Stop() {
    Runs_.Close();
    for (std::thread& Thread : Threads_)
        if (Thread.joinable()) Thread.join();
    // Placed articles name their blocks by number: every number gets its
    // block, an empty one for a run that was not built.
    for (TBlock& Block : Built_) Articles_.AddBlock(std::move(Block));
    Built_.clear();
}

void TArticleBuilders::Work() {
    TArticleRun Run;
    while (Runs_.Pop(Run)) {
        try {
            Build(Run);
        } catch (...) {
            // The first error stops every builder and reaches the scan.
            Runs_.Cancel(ToStoreError(std::current_exception()));
            return;
        }
    }
}

void TArticleBuilders::Build(const TArticleRun& Run) {
    const auto Size = static_cast<std::size_t>(Run.End - Run.Begin);
    TBlock Block{std::make_shared_for_overwrite<char[]>(Size), Size};
    // The scan read these bytes already; fewer now means the file was cut.
    if (Lines_.ReadAt(Block.Bytes.get(), Size, Run.Begin) != Size) throw EInOutError(100, Origin_);
    const char* const Start = Block.Bytes.get();
    const char* const End = Start + Size;
    {
        // Kept before any article names it, so that no placed article lacks its block.
        const std::lock_guard Hold(Lock_);
        if (Built_.size() <= Run.Number) Built_.resize(Run.Number + 1);
        Built_[Run.Number] = std::move(Block);
    }
    const char* At = Start;
    for (std::size_t Index = Run.First; Index < Run.Last; ++Index) {
        const char* const Title = At;
        TakeBlockLine(At, End);
        TakeBlockLine(At, End);
        std::uint32_t Lines = 0;
        if (!(Run.LastCut && Index + 1 == Run.Last)) {
            // The scan checked every count in the run.
            Lines = static_cast<std::uint32_t>(SafeStrToInt(TakeBlockLine(At, End)));
            for (std::uint32_t Line = 0; Line < Lines; ++Line) TakeBlockLine(At, End);
        }
        Articles_.Place(Index, Run.Number, static_cast<std::uint64_t>(Title - Start), Lines);
        if (Hashes_) (*Hashes_)[Index] = ArticleHash(ViewInBlock(Title, End, Lines));
    }
}

}  // namespace kz
