#include "unBuilders.h"

#include <system_error>
#include <utility>

#include "unErrors.h"

namespace kz {

TArticleBuilders::TArticleBuilders(TCollection& Articles, TRandomSource& Lines,
                                   std::filesystem::path Origin, unsigned Threads, TRunRead RunRead)
    : Articles_(Articles), Lines_(Lines), Origin_(std::move(Origin)), RunRead_(std::move(RunRead)) {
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
    {
        const std::lock_guard Hold(Lock_);
        Built_.push_back({Run.First, Run.Last, {}, false});
    }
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
    // block, and a block not read has no articles.
    for (TBuilt& Built : Built_) {
        if (!Built.Read || !Built.Kept) Articles_.Forget(Built.First, Built.Last);
        Articles_.AddBlock(std::move(Built.Block));
    }
    Built_.clear();
}

void TArticleBuilders::Work() {
    TArticleRun Run;
    while (Runs_.Pop(Run)) {
        try {
            Build(Run);
        } catch (...) {
            // The first error stops every reader and reaches the scan.
            Runs_.Cancel(ToStoreError(std::current_exception()));
            return;
        }
    }
}

void TArticleBuilders::Build(const TArticleRun& Run) {
    const auto Size = static_cast<std::size_t>(Run.End - Run.Begin);
    TBlock Block = NewBlock(Size);
    // The scan read these bytes already; fewer now means the file was cut.
    if (Lines_.ReadAt(Block.Bytes.get(), Size, Run.Begin) != Size) throw EInOutError(100, Origin_);
    const bool Kept = !RunRead_ || RunRead_(Articles_, Run.First, Run.Last, Block);
    if (!Kept) Block = {};
    const std::lock_guard Hold(Lock_);
    Built_[Run.Number].Block = std::move(Block);
    Built_[Run.Number].Read = true;
    Built_[Run.Number].Kept = Kept;
}

}  // namespace kz
