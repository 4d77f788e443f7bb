#include "unMergeRead.h"

#include <bit>
#include <system_error>

#include "unMerge.h"

namespace kz {

TTheirReading::TTheirReading(const TCollection& Ours, std::size_t BaseCount,
                             const std::map<std::size_t, TArticle>& Loaded)
    : Ours_(Ours), BaseCount_(std::min(BaseCount, Ours.size())), Loaded_(Loaded) {
    try {
        Indexed_ = std::async(std::launch::async, [this] { IndexBase(); }).share();
    } catch (const std::system_error&) {
        Indexed_ = std::async(std::launch::deferred, [this] { IndexBase(); }).share();
    }
}

TTheirReading::~TTheirReading() {
    if (Indexed_.valid()) Indexed_.wait();
}

void TTheirReading::IndexBase() {
    BaseHashes_ = ArticleHashes(Ours_, BaseCount_);
    for (const auto& [At, Article] : Loaded_)
        if (At < BaseCount_) BaseHashes_[At] = ArticleHash(Article);
    // At most half the slots taken, so that a probe ends soon.
    const std::size_t Size = std::bit_ceil(2 * BaseHashes_.size() + 2);
    Slots_.assign(Size, 0);
    Mask_ = Size - 1;
    for (std::size_t At = 0; At < BaseHashes_.size(); ++At) {
        std::size_t Slot = BaseHashes_[At] & Mask_;
        while (Slots_[Slot] != 0) Slot = (Slot + 1) & Mask_;
        Slots_[Slot] = static_cast<std::uint32_t>(At + 1);
    }
}

bool TTheirReading::Holds(std::size_t At, const TRead& Article) const {
    if (const auto Found = Loaded_.find(At); Found != Loaded_.end())
        return ViewOf(Found->second) == Article.View;
    // Two articles the writer writes as they are hold the same fields
    // exactly when they have the same lines.
    if (const std::string_view Plain = Ours_.PlainBytes(At);
        !Plain.empty() && !Article.Plain.empty())
        return Plain == Article.Plain;
    return Ours_.View(At) == Article.View;
}

std::size_t TTheirReading::Find(std::uint64_t Hash, const TRead& Article, std::size_t Near) const {
    // Most of their articles follow the base's in order.
    if (Near < BaseHashes_.size() && BaseHashes_[Near] == Hash && Holds(Near, Article)) return Near;
    for (std::size_t Slot = Hash & Mask_; Slots_[Slot] != 0; Slot = (Slot + 1) & Mask_) {
        const std::size_t At = Slots_[Slot] - 1;
        // The bytes decide, not the hash alone.
        if (BaseHashes_[At] == Hash && Holds(At, Article)) return At;
    }
    return None;
}

bool TTheirReading::RunRead(const TCollection& Articles, std::size_t First, std::size_t Last,
                            const TBlock& Block) {
    Indexed_.wait();
    bool AllInBase = true;
    std::size_t Near = None;
    for (std::size_t At = First; At < Last; ++At) {
        const std::string_view Plain = Articles.PlainBytesIn(At, Block);
        // Most articles are the base article after the one found before,
        // line for line: that one's hash is theirs, with nothing to hash.
        if (const std::size_t Next = Near == None ? At : Near;
            AllInBase && !Plain.empty() && Next < BaseHashes_.size() && !Loaded_.contains(Next) &&
            Ours_.PlainBytes(Next) == Plain) {
            TheirHashes_[At] = BaseHashes_[Next];
            BaseOf_[At] = Next;
            Near = Next + 1;
            continue;
        }
        const TRead Article{Articles.ViewIn(At, Block), Plain};
        TheirHashes_[At] = ArticleHash(Article.View);
        if (!AllInBase) continue;
        BaseOf_[At] = Find(TheirHashes_[At], Article, Near == None ? At : Near);
        AllInBase = BaseOf_[At] != None;
        Near = BaseOf_[At] + 1;
    }
    if (!AllInBase)
        for (std::size_t At = First; At < Last; ++At) BaseOf_[At] = None;
    return !AllInBase;
}

void TTheirReading::Watch(TReadOptions& Options) {
    // Told again when the reading starts over.
    Options.CountKnown = [this](std::size_t Count) {
        TheirHashes_.assign(Count, 0);
        BaseOf_.assign(Count, None);
    };
    Options.RunRead = [this](const TCollection& Articles, std::size_t First, std::size_t Last,
                             const TBlock& Block) { return RunRead(Articles, First, Last, Block); };
}

TCollection TTheirReading::Whole(const TCollection& Read) const {
    TCollection Whole = TCollection::SharingBlocks(Ours_);
    const std::uint32_t First = Whole.ShareBlocksOf(Read);
    Whole.Reserve(Read.size());
    for (std::size_t At = 0; At < Read.size(); ++At) {
        const std::size_t Base = At < BaseOf_.size() ? BaseOf_[At] : None;
        if (Base == None)
            Whole.AppendFrom(Read, At, First);
        else if (const auto Found = Loaded_.find(Base); Found != Loaded_.end())
            Whole.Append(Found->second);
        else
            Whole.AppendFrom(Ours_, Base);
    }
    return Whole;
}

std::vector<std::uint64_t> TTheirReading::TakeBaseHashes() {
    Indexed_.wait();
    return std::move(BaseHashes_);
}

}  // namespace kz
