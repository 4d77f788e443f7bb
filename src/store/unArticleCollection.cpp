/*
 * Keeps articles as small entries that point either into shared byte blocks or into a side store
 * of whole articles, and reads both through the same views. A load adds blocks and places entries;
 * reading an article then walks its lines from the entry's offset without copying them. Store and
 * Append put articles in the side store and leave the blocks alone, so collections that share
 * blocks do not see each other's changes. The numbers Side and Empty name no block, so they are
 * tested before a block is looked up. Shared pointers give a block's memory back when its last
 * holder goes.
 */
#include "unArticleCollection.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "unLines.h"

namespace kz {

std::string_view TakeBlockLine(const char*& At, const char* End) {
    // Lines in a block end with CR LF; a line that runs to End without one
    // (which a load never places) ends there instead of past it.
    const char* Break = FindLineBreak(At, End);
    if (!Break) Break = End;
    const std::string_view Line(At, static_cast<std::size_t>(Break - At));
    // Steps over both CR and LF, but not past End. In "ab", CR LF, "cd", CR LF the first call
    // returns "ab" and moves At to offset 4, where "cd" starts.
    At = Break == End ? End : std::min(Break + 2, End);
    return Line;
}

// The calls must follow the order of the lines, as each one moves At to where the next begins. The
// number of text lines comes from Lines; the count line is passed over and not parsed.
TArticleView ViewInBlock(const char* At, const char* End, std::uint32_t Lines) {
    TArticleView View;
    View.Title = TakeBlockLine(At, End);
    View.Ref = TakeBlockLine(At, End);
    if (Lines == 0) return View;
    TakeBlockLine(At, End);  // the line count as the file wrote it
    // Keeps just the pointers and the count; the text lines are not looked for until the view is
    // iterated.
    View.Text = TTextView(At, End, Lines);
    return View;
}

TTextView::iterator::iterator(const TTextView& View, std::size_t Left)
    : String_(View.Strings_), At_(View.At_), End_(View.End_), Left_(Left) {
    // The first line is read at once, so that operator* has it ready. An end iterator has none
    // left and reads nothing.
    if (Left_) Take();
}

TTextView::iterator& TTextView::iterator::operator++() {
    // With two lines, Left_ goes from 2 to 1 and the second line is read, then to 0, which equals
    // end() and reads nothing. An end iterator must not be advanced, since Left_ is unsigned and
    // would wrap.
    if (--Left_) Take();
    return *this;
}

void TTextView::iterator::Take() {
    // A null String_ means the lines are in a block. An empty vector may give null as well, but
    // then no line is left and Take is not called.
    if (String_)
        Line_ = *String_++;
    else
        Line_ = TakeBlockLine(At_, End_);
}

TArticleView ViewOf(const TArticle& Article) {
    return {Article.Title, Article.Ref, TTextView(Article.Text)};
}

TArticle ArticleOf(const TArticleView& View) {
    TArticle Article{std::string(View.Title), std::string(View.Ref), {}};
    Article.Text.reserve(View.Text.size());
    for (const std::string_view Line : View.Text) Article.Text.emplace_back(Line);
    return Article;
}

bool operator==(const TArticleView& A, const TArticleView& B) {
    // The four-iterator form of std::equal also gives false when one text ends first. The count
    // line is not part of a view, so two articles whose counts are merely written differently are
    // equal.
    return A.Title == B.Title && A.Ref == B.Ref &&
           std::equal(A.Text.begin(), A.Text.end(), B.Text.begin(), B.Text.end());
}

bool SameArticle(const TArticleView& View, const TArticle& Article) {
    return View == ViewOf(Article);
}

namespace {

// The size of the system's large pages on x86-64 and most other machines.
constexpr std::size_t LargePage = 2 << 20;

// Takes the pages of Length bytes from Bytes on from the system at once, where
// it can, rather than a page at a time as they are first written: a load fills
// many blocks, and a fault for each page cost about a tenth of it.
void TakePages(char* Bytes, std::size_t Length) {
#ifdef MADV_POPULATE_WRITE
    const auto Page = static_cast<std::uintptr_t>(sysconf(_SC_PAGE_SIZE));
    const auto Start = reinterpret_cast<std::uintptr_t>(Bytes);
    // Start is rounded up and the end down, so that just the whole pages inside the range are
    // taken. With pages of 4096, Start 5000 and Length 10000, First is 8192 and Last 12288: one
    // page.
    const std::uintptr_t First = (Start + Page - 1) / Page * Page,
                         Last = (Start + Length) / Page * Page;
    // A range without a whole page is skipped. The result is ignored because a refusal costs
    // nothing but time: the pages then come as they are first written.
    if (First < Last) madvise(reinterpret_cast<void*>(First), Last - First, MADV_POPULATE_WRITE);
#else
    (void)Bytes, (void)Length;
#endif
}

}  // namespace

std::size_t BlockRoom(std::size_t Size) {
    // Below one large page the size stays as it is; above, 5 MB becomes 6 MB.
    return Size < LargePage ? Size : (Size + LargePage - 1) / LargePage * LargePage;
}

TBlock NewLargeBlock(std::size_t Size, bool Kept) {
    // A size of 0 is refused here too. Whole large pages are needed for the mapping and for the
    // cuts below.
    if (Size < LargePage || Size % LargePage) return {};
    // Stays null when the system's headers offer no large pages of the kind asked for, and the
    // result is then a block without bytes.
    char* Bytes = nullptr;
#ifdef MAP_HUGETLB
    if (Kept) {
        // Taken at once, or refused at once when the pool has too few free.
        void* Mapped = mmap(nullptr, Size, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB | MAP_POPULATE, -1, 0);
        if (Mapped == MAP_FAILED) return {};
        Bytes = static_cast<char*>(Mapped);
    }
#endif
#ifdef MADV_HUGEPAGE
    if (!Kept) {
        // Mapped a large page more than asked, and cut to a large page's
        // boundary, so that every page of it can be a large one.
        void* Mapped = mmap(nullptr, Size + LargePage, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (Mapped == MAP_FAILED) return {};
        const auto Start = reinterpret_cast<std::uintptr_t>(Mapped);
        const std::uintptr_t Aligned = (Start + LargePage - 1) / LargePage * LargePage;
        if (Aligned > Start) munmap(Mapped, Aligned - Start);
        // The two cuts together remove the one extra large page. If the mapping starts 0.5 MB past
        // a boundary, 1.5 MB goes in front and 0.5 MB behind; if it starts on one, the whole 2 MB
        // goes behind.
        munmap(reinterpret_cast<void*>(Aligned + Size), LargePage - (Aligned - Start));
        Bytes = reinterpret_cast<char*>(Aligned);
        // Only advice: where the system has none free, small pages serve.
        madvise(Bytes, Size, MADV_HUGEPAGE);
        // Must come after the advice, since pages taken before it would already be small ones.
        TakePages(Bytes, Size);
    }
#endif
    if (!Bytes) return {};
    try {
        return {std::shared_ptr<char[]>(Bytes, [Size](char* Pages) { munmap(Pages, Size); }), Size};
    } catch (...) {
        munmap(Bytes, Size);
        throw;
    }
}

TBlock NewBlock(std::size_t Size) {
    // The bytes are left uninitialised, so the caller has to write them before anything reads
    // them.
    TBlock Block{std::make_shared_for_overwrite<char[]>(Size), Size};
    TakePages(Block.Bytes.get(), Size);
    return Block;
}

TBlock BlockOf(std::string_view Bytes) {
    TBlock Block = NewBlock(Bytes.size());
    // An empty view may have a null pointer, which memcpy must not be given even for 0 bytes.
    if (!Bytes.empty()) std::memcpy(Block.Bytes.get(), Bytes.data(), Bytes.size());
    return Block;
}

TCollection::TCollection(const TArticles& Articles) {
    Entries_.reserve(Articles.size());
    for (const TArticle& Article : Articles) Append(Article);
}

TCollection TCollection::SharingBlocks(const TCollection& Other) {
    TCollection Sharing;
    // Copies the shared pointers, not the bytes, and keeps the order, so a block number means the
    // same in both collections.
    Sharing.Blocks_ = Other.Blocks_;
    return Sharing;
}

bool operator==(const TCollection& A, const TCollection& B) {
    if (A.size() != B.size()) return false;
    for (std::size_t Index = 0; Index < A.size(); ++Index)
        if (!(A.View(Index) == B.View(Index))) return false;
    return true;
}

std::string_view TCollection::TitleOf(std::size_t Index) const {
    const TEntry& Entry = Entries_[Index];
    if (Entry.Block == Side) return Side_[Entry.At].Title;
    if (Entry.Block == Empty) return {};
    const TBlock& Block = Blocks_[Entry.Block];
    const char* At = Block.Bytes.get() + Entry.At;
    // Reads no further than the title's line end, which makes this cheaper than View. Index is not
    // checked and must be below size().
    return TakeBlockLine(At, Block.Bytes.get() + Block.Size);
}

TArticleView TCollection::View(std::size_t Index) const {
    const TEntry& Entry = Entries_[Index];
    if (Entry.Block == Side) return ViewOf(Side_[Entry.At]);
    if (Entry.Block == Empty) return {};
    const TBlock& Block = Blocks_[Entry.Block];
    return ViewInBlock(Block.Bytes.get() + Entry.At, Block.Bytes.get() + Block.Size,
                       static_cast<std::uint32_t>(Entry.Lines));
}

std::string_view TCollection::PlainBytes(std::size_t Index) const {
    const TEntry& Entry = Entries_[Index];
    if (Entry.Block == Side || Entry.Block == Empty || Entry.Plain == 0) return {};
    return {Blocks_[Entry.Block].Bytes.get() + Entry.At, Entry.Plain};
}

void TCollection::Store(std::size_t Index, TArticle Stored) {
    // at() throws for an index out of range, before anything has changed.
    TEntry& Entry = Entries_.at(Index);
    if (Entry.Block == Side) {
        Side_[Entry.At] = std::move(Stored);
        return;
    }
    // Added before the entry is changed, so if this throws the entry still reads its old article.
    // The entry's Lines and Plain keep their old values, which do no harm because readers test for
    // Side first.
    Side_.push_back(std::move(Stored));
    Entry.Block = Side;
    Entry.At = Side_.size() - 1;
}

void TCollection::Append(TArticle Added) {
    // A deque does not move its elements when it grows at the end, so views into other side
    // articles, even of short strings kept inside the object, stay valid.
    Side_.push_back(std::move(Added));
    Entries_.push_back({Side_.size() - 1, 0, Side, 0});
}

void TCollection::AppendFrom(const TCollection& Other, std::size_t Index) {
    const TEntry& Entry = Other.Entries_[Index];
    if (Entry.Block == Side)
        Append(Other.Side_[Entry.At]);
    else
        Entries_.push_back(Entry);
}

std::uint32_t TCollection::ShareBlocksOf(const TCollection& Other) {
    // Taken before the insertion: with 3 blocks here and 2 in Other it returns 3, and Other's
    // block 1 becomes number 4.
    const auto First = static_cast<std::uint32_t>(Blocks_.size());
    Blocks_.insert(Blocks_.end(), Other.Blocks_.begin(), Other.Blocks_.end());
    return First;
}

void TCollection::AppendFrom(const TCollection& Other, std::size_t Index,
                             std::uint32_t FirstBlock) {
    TEntry Entry = Other.Entries_[Index];
    if (Entry.Block == Side) return Append(Other.Side_[Entry.At]);
    // Empty must not be shifted: it is one below Side, so adding 1 would turn an empty article
    // into a side one.
    if (Entry.Block != Empty) Entry.Block += FirstBlock;
    Entries_.push_back(Entry);
}

TArticleView TCollection::ViewIn(std::size_t Index, const TBlock& Block) const {
    const TEntry& Entry = Entries_[Index];
    if (Entry.Block == Side) return ViewOf(Side_[Entry.At]);
    if (Entry.Block == Empty) return {};
    // The entry's own block number is not used, so the caller must pass the block that the article
    // was placed in.
    return ViewInBlock(Block.Bytes.get() + Entry.At, Block.Bytes.get() + Block.Size,
                       static_cast<std::uint32_t>(Entry.Lines));
}

std::string_view TCollection::PlainBytesIn(std::size_t Index, const TBlock& Block) const {
    const TEntry& Entry = Entries_[Index];
    if (Entry.Block == Side || Entry.Block == Empty || Entry.Plain == 0) return {};
    return {Block.Bytes.get() + Entry.At, Entry.Plain};
}

void TCollection::Clear() {
    Entries_.clear();
    Blocks_.clear();
    Side_.clear();
}

void TCollection::Forget(std::size_t First, std::size_t Last) {
    // Last may lie past the end. The entries become empty but stay, so later articles keep their
    // index: Forget(2, 5) on four articles empties 2 and 3.
    for (std::size_t Index = First; Index < Last && Index < Entries_.size(); ++Index)
        Entries_[Index] = {};
}

void TCollection::Resize(std::size_t Count) {
    // New entries start as Empty and read as articles without fields. This has to come before
    // Place, which writes to an existing entry without a check.
    Entries_.resize(Count);
}

std::uint32_t TCollection::AddBlock(TBlock Block) {
    Blocks_.push_back(std::move(Block));
    return static_cast<std::uint32_t>(Blocks_.size() - 1);
}

}  // namespace kz
