// The other program's version of the file read for a merge without holding
// the collection twice: each run of their articles that the base holds too,
// byte for byte (found by the articles' hashes), lets its bytes go as soon as
// it is read, and is the base's articles afterwards; only the runs where the
// file differs keep bytes of their own. A file with a few changes costs a few
// runs; one rewritten throughout is held whole, as the merge then needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <vector>

#include "unArticleCollection.h"
#include "unReading.h"
#include "unRecord.h"

namespace kz {

class TTheirReading {
  public:
    // The base: the first BaseCount articles of Ours, as loaded but where
    // Loaded holds the version as loaded. Its hashes are worked out at once,
    // on a thread of their own where one can be started.
    TTheirReading(const TCollection& Ours, std::size_t BaseCount,
                  const std::map<std::size_t, TArticle>& Loaded);
    TTheirReading(const TTheirReading&) = delete;
    TTheirReading& operator=(const TTheirReading&) = delete;
    ~TTheirReading();

    // Options for the reading of their file, each run compared with the base
    // as it is read. Ours stays unchanged until Whole.
    void Watch(TReadOptions& Options);
    // Their collection as the file holds it, from Read (what the reading
    // with those options left): the runs it dropped are the base's articles.
    TCollection Whole(const TCollection& Read) const;
    // The ArticleHash of each base article as loaded, and of each of theirs.
    std::vector<std::uint64_t> TakeBaseHashes();
    std::vector<std::uint64_t> TakeTheirHashes() { return std::move(TheirHashes_); }

  private:
    // Their article as read: its fields, and its lines as the writer writes
    // them where they are so (empty otherwise).
    struct TRead {
        TArticleView View;
        std::string_view Plain;
    };
    // The base article equal to Article, whose hash is Hash, trying Near
    // first; None when there is none.
    std::size_t Find(std::uint64_t Hash, const TRead& Article, std::size_t Near) const;
    // Base article At is Article, byte for byte.
    bool Holds(std::size_t At, const TRead& Article) const;
    void IndexBase();
    bool RunRead(const TCollection& Articles, std::size_t First, std::size_t Last,
                 const TBlock& Block);

    static constexpr std::size_t None = SIZE_MAX;
    const TCollection& Ours_;
    std::size_t BaseCount_;
    const std::map<std::size_t, TArticle>& Loaded_;
    std::vector<std::uint64_t> BaseHashes_;
    // The base articles by hash: open addressing, Slots_ holding a base
    // position plus one (0: an empty slot), Mask_ one less than their number.
    std::vector<std::uint32_t> Slots_;
    std::size_t Mask_ = 0;
    std::shared_future<void> Indexed_;
    std::vector<std::uint64_t> TheirHashes_;
    std::vector<std::size_t> BaseOf_;  // by their position: the base article, in a run dropped
};

}  // namespace kz
