// The collection held compactly: the loaded articles' bytes in large blocks,
// each article an entry of 16 bytes into them, and the articles stored or
// added since in a side store of their own. Fields are read as views of the
// bytes as they were loaded; a TArticle is made only when one is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "unRecord.h"

namespace kz {

// The text lines of one article as views, from a TArticle's strings or from
// lines in a block, each followed by CR LF.
class TTextView {
  public:
    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string_view*;
        using reference = const std::string_view&;

        iterator() = default;
        reference operator*() const { return Line_; }
        pointer operator->() const { return &Line_; }
        iterator& operator++();
        iterator operator++(int) {
            iterator Before = *this;
            ++*this;
            return Before;
        }
        // Iterators of one view are told apart by how many lines they have left.
        bool operator==(const iterator& Other) const { return Left_ == Other.Left_; }

      private:
        friend class TTextView;
        iterator(const TTextView& View, std::size_t Left);
        void Take();

        const std::string* String_ = nullptr;
        const char* At_ = nullptr;
        const char* End_ = nullptr;
        std::size_t Left_ = 0;
        std::string_view Line_;
    };

    TTextView() = default;
    explicit TTextView(const std::vector<std::string>& Lines)
        : Strings_(Lines.data()), Count_(Lines.size()) {}
    // Count lines from At on, each ended by CR LF, before End.
    TTextView(const char* At, const char* End, std::size_t Count)
        : At_(At), End_(End), Count_(Count) {}

    std::size_t size() const { return Count_; }
    bool empty() const { return Count_ == 0; }
    iterator begin() const { return {*this, Count_}; }
    iterator end() const { return {*this, 0}; }

  private:
    const std::string* Strings_ = nullptr;
    const char* At_ = nullptr;
    const char* End_ = nullptr;
    std::size_t Count_ = 0;
};

// One article's fields as views: what the writer, the hashers, the journal's
// records and the code page read.
struct TArticleView {
    std::string_view Title;
    std::string_view Ref;
    TTextView Text;
};

// The same fields, byte for byte.
bool operator==(const TArticleView& A, const TArticleView& B);

// The article whose lines start at At in the block that ends at End, as the
// load places it: its title, its reference, its line count as the file wrote
// it and Lines text lines, each ended by CR LF. Lines 0 reads no count line
// (an article whose reading stopped after its reference has none). Lines past
// End read as empty.
TArticleView ViewInBlock(const char* At, const char* End, std::uint32_t Lines);
// The line that starts at At in a block ending at End; At moves to the line after it.
std::string_view TakeBlockLine(const char*& At, const char* End);

// The view of Article's own strings, valid while Article is unchanged.
TArticleView ViewOf(const TArticle& Article);
// The article the view shows, as strings of its own.
TArticle ArticleOf(const TArticleView& View);
// Whether the view shows Article's bytes, field for field.
bool SameArticle(const TArticleView& View, const TArticle& Article);

// Bytes of a collection's block: never written after the collection takes
// them, shared by the collections copied from it.
struct TBlock {
    std::shared_ptr<char[]> Bytes;
    std::size_t Size = 0;
};

// A block of Size bytes, not yet written. Its memory is taken from the system
// at once, where it can be, rather than a page at a time as it is first
// written: a load fills many blocks, and a page fault for each of their pages
// cost about a tenth of it.
TBlock NewBlock(std::size_t Size);
// The same in large pages (a fault for each 2 MB rather than each 4 KB), for
// Size of whole large pages (BlockRoom): with Kept, those of the pool the
// system keeps for programs that ask, taken at once, or none; otherwise
// transparent ones, where the system finds them free, small ones elsewhere
// in the block. A block without bytes where the system gives none.
TBlock NewLargeBlock(std::size_t Size, bool Kept);
// The room of a block of at least Size bytes: whole large pages when it is
// that large.
std::size_t BlockRoom(std::size_t Size);
// A block holding a copy of Bytes.
TBlock BlockOf(std::string_view Bytes);

// The collection, in file order and list order. Any number of threads may read
// it while none changes it; a change excludes every reader. The load fills it
// by Resize, then Place from several threads for distinct articles, and
// AddBlock from one; nothing reads it until all of those are done. A view of an
// article stays valid until that article is stored over, the collection is
// cleared, or it goes.
class TCollection {
  public:
    // What an article costs the collection besides its bytes.
    static constexpr std::size_t BytesPerArticle = 16;

    TCollection() = default;
    // A collection of these articles, held as strings: for the few made by
    // hand (and tests), never for a loaded file.
    TCollection(const TArticles& Articles);  // NOLINT: the articles stand for the collection
    TCollection(std::initializer_list<TArticle> Articles) : TCollection(TArticles(Articles)) {}
    // A collection with no articles yet that shares Other's blocks, for
    // AppendFrom(Other, ...).
    static TCollection SharingBlocks(const TCollection& Other);

    // The same articles in the same order, field for field.
    friend bool operator==(const TCollection& A, const TCollection& B);

    std::size_t size() const { return Entries_.size(); }
    bool empty() const { return Entries_.empty(); }

    std::string_view TitleOf(std::size_t Index) const;
    TArticleView View(std::size_t Index) const;
    // The article as strings of its own: for the form, and for a copy kept
    // aside. Const, so that a change meant for the collection does not go to
    // the copy unseen: that is Store.
    const TArticle Article(std::size_t Index) const { return ArticleOf(View(Index)); }
    bool Holds(std::size_t Index, const TArticle& Other) const {
        return SameArticle(View(Index), Other);
    }

    // Article Index becomes Stored; the bytes it read before stay unused in their block.
    void Store(std::size_t Index, TArticle Stored);
    void Append(TArticle Added);
    // Appends article Index of Other, whose blocks this collection shares
    // (SharingBlocks), without copying its bytes.
    void AppendFrom(const TCollection& Other, std::size_t Index);
    // Shares Other's blocks too, after its own: the number its first one has here.
    std::uint32_t ShareBlocksOf(const TCollection& Other);
    // Appends article Index of Other, whose blocks this collection shares from
    // number FirstBlock on (ShareBlocksOf).
    void AppendFrom(const TCollection& Other, std::size_t Index, std::uint32_t FirstBlock);
    void Clear();

    // The load's side. Resize makes articles up to Count (empty ones) or drops
    // those past it; AddBlock keeps a block and gives its number, counted from
    // 0 in the order added; Place makes article Index the lines of block Block
    // from offset At on, each ended by CR LF: its title, its reference, its
    // line count as the file wrote it, and Lines text lines (0: no count line);
    // PlaceNext places the article after the last one so, in the room Reserve
    // made; Forget makes articles First to Last - 1 empty. Plain, when not 0,
    // is the size of the article's lines when the writer writes them as they
    // are (PlainBytes).
    void Resize(std::size_t Count);
    void Reserve(std::size_t Count) { Entries_.reserve(Count); }
    std::uint32_t AddBlock(TBlock Block);
    void Place(std::size_t Index, std::uint32_t Block, std::uint64_t At, std::uint32_t Lines,
               std::uint32_t Plain = 0) {
        Entries_[Index] = {At, Lines, Block, Plain};
    }
    void PlaceNext(std::uint32_t Block, std::uint64_t At, std::uint32_t Lines,
                   std::uint32_t Plain = 0) {
        Entries_.push_back({At, Lines, Block, Plain});
    }

    // Article Index placed in Block, which the collection does not hold yet:
    // for a reader of a block just read (see TReadOptions::RunRead).
    TArticleView ViewIn(std::size_t Index, const TBlock& Block) const;
    // Its PlainBytes in Block, the same way.
    std::string_view PlainBytesIn(std::size_t Index, const TBlock& Block) const;

    // The lines of article Index as the writer writes them (its title, its
    // reference, its line count and its text lines, each with CR LF), when the
    // load found them so in a block; empty otherwise, and the article is
    // written field by field.
    std::string_view PlainBytes(std::size_t Index) const;
    void Forget(std::size_t First, std::size_t Last);

  private:
    // Where an article's fields are: its lines in a block, or its TArticle
    // in the side store.
    struct TEntry {
        // In a block, where its title starts; in the side store, its index.
        std::uint64_t At : 40 = 0;
        std::uint64_t Lines : 24 = 0;  // in a block, its text lines
        std::uint32_t Block = Empty;
        std::uint32_t Plain = 0;  // in a block, see Place
    };
    static_assert(MaxLineCount < (1 << 24), "a line count fits an entry");
    // The block numbers that name no block.
    static constexpr std::uint32_t Side = UINT32_MAX;
    static constexpr std::uint32_t Empty = UINT32_MAX - 1;
    static_assert(sizeof(TEntry) == BytesPerArticle, "an entry costs 16 bytes an article");

    std::vector<TEntry> Entries_;
    std::vector<TBlock> Blocks_;
    std::deque<TArticle> Side_;  // grows without moving what it holds
};

}  // namespace kz
