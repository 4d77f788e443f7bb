#include "unReading.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "common.h"
#include "unBuilders.h"
#include "unErrors.h"
#include "unFormat.h"

namespace kz {

namespace {

// Counts the memory the collection takes while it is read, so that a file that
// claims more than the machine can hold stops the load instead of the machine.
class TMemoryBudget {
  public:
    explicit TMemoryBudget(std::size_t Limit) : Left_(Limit) {}
    void Take(std::size_t Bytes) {
        if (Bytes > Left_) throw EOutOfMemory();
        Left_ -= Bytes;
    }
    // A line of an article: its bytes and CR LF in a block. A line the file
    // lacks costs its line end too, as the empty line it reads as.
    void TakeLine(std::string_view Line) { Take(Line.size() + LineEndBytes.size()); }

  private:
    std::size_t Left_;
};

// A count read from the file, checked before it becomes a length.
std::size_t CheckedCount(std::string_view Text, std::int32_t Largest) {
    const std::int32_t Count = SafeStrToInt(Text);
    if (Count < 0 || Count > Largest) throw ERangeError();
    return static_cast<std::size_t>(Count);
}

// A count as the writer writes it: decimal digits without a sign, blanks or
// leading zeros, and no more of them than a count in range has (more wrap to
// another count, which the writer writes instead).
bool IsPlainCount(std::string_view Text) {
    static_assert(MaxArticleCount < 100'000'000 && MaxLineCount < 100'000'000);
    if (Text.empty() || Text.size() > 8 || (Text.size() > 1 && Text.front() == '0')) return false;
    for (char Digit : Text)
        if (Digit < '0' || Digit > '9') return false;
    return true;
}

// An article as the scan found it.
struct TScanned {
    std::uint32_t Lines = 0;  // its text line count
    bool Plain = true;        // every line there, and as the writer writes it
};

// Reads past article Index, checking its count and the memory it takes.
TScanned ScanArticle(TLoadBlocks& Fields, TMemoryBudget& Budget, std::size_t Index,
                     TCollectionFindings& Findings) {
    TScanned Article;
    const auto Field = [&] {
        const std::string_view Line = Fields.Next();
        Budget.TakeLine(Line);
        Article.Plain = Article.Plain && WritesAsItIs(Line);
    };
    Findings.Marks += ArticleMark(Index, Fields.LinesRead());
    Field();
    if (Fields.AtEnd()) Findings.Counts.ArticlesMissing = true;
    Field();
    const std::string_view CountLine = Fields.Next();
    const std::size_t Lines = CheckedCount(CountLine, MaxLineCount);
    Budget.TakeLine(CountLine);
    Article.Plain = Article.Plain && IsPlainCount(CountLine);
    if (!Fields.AtEnd() && !IsPlainCount(CountLine)) Findings.Counts.LineCountNotPlain = true;
    std::size_t Line = 0;
    for (; Line < Lines && !Fields.AtEnd(); ++Line) Field();
    Budget.Take((Lines - Line) * LineEndBytes.size());
    if (Fields.AtEnd() && !Findings.Counts.ArticlesMissing) Findings.Counts.LinesMissing = true;
    if (Fields.AtEnd() || Findings.Counts.LineCountNotPlain) Findings.Verbatim = false;
    Article.Plain = Article.Plain && !Fields.AtEnd();
    Article.Lines = static_cast<std::uint32_t>(Lines);
    return Article;
}

// Finds the collection's structure, checks every count and the memory the
// collection takes, and places the articles in the blocks that the lines were
// read into.
TCollectionFindings ScanAndBuild(TLoadBlocks& Fields, TCollection& Articles, TMemoryBudget& Budget,
                                 const TReadOptions& Options) {
    TCollectionFindings Findings;
    const std::string_view CountLine = Fields.Next();
    const std::size_t Count = CheckedCount(CountLine, MaxArticleCount);
    if (!IsPlainCount(CountLine)) {
        Findings.Verbatim = false;
        (CountLine.find_first_of("0123456789") == std::string_view::npos
             ? Findings.Counts.CountWithoutDigits
             : Findings.Counts.CountNotPlain) = true;
    }
    Budget.Take(Count * TCollection::BytesPerArticle);
    Articles.Clear();
    Articles.Reserve(Count);
    // Whatever stops the reading, the collection holds Count articles, those
    // not read empty; in the room reserved, so that this cannot fail.
    const struct TAllCounted {
        TCollection& Articles;
        std::size_t Count;
        int Exceptions = std::uncaught_exceptions();
        ~TAllCounted() {
            if (std::uncaught_exceptions() > Exceptions) Articles.Resize(Count);
        }
    } AllCounted{Articles, Count};
    if (Options.CountKnown) Options.CountKnown(Count);

    for (std::size_t Index = 0; Index < Count; ++Index) {
        Fields.BeginArticle();
        const std::uint64_t Start = Fields.Offset();
        try {
            const TScanned Article = ScanArticle(Fields, Budget, Index, Findings);
            // Written as they are, when all there and not too many bytes to say.
            const std::uint64_t Bytes = Fields.Offset() - Start;
            Fields.PlaceArticle(Article.Lines, Article.Plain && Bytes <= UINT32_MAX
                                                   ? static_cast<std::uint32_t>(Bytes)
                                                   : 0);
        } catch (...) {
            // Keep what was read before the error, as a reading one article
            // at a time would have: the articles before this one, and this
            // one's title and reference; the rest are empty.
            Fields.PlaceArticle(0, 0);
            Fields.Finish();
            throw;
        }
    }
    // Asked first: looking for data skips the empty lines it passes.
    const bool AnythingLeft = Fields.AnythingLeft();
    if (AnythingLeft) Findings.Verbatim = false;
    Findings.LinesLeft = Fields.DataLeft();
    Findings.Counts.EmptyLinesAfter = AnythingLeft && !Findings.LinesLeft;
    Fields.Finish();
    return Findings;
}

}  // namespace

TCollectionFindings ReadCollection(TByteSource& Lines, std::uint64_t SizeHint,
                                   const std::filesystem::path& Origin, TCollection& Articles,
                                   const TReadOptions& Options) {
    TMemoryBudget Budget(Options.MemoryLimit);
    try {
        TLoadBlocks Fields(Articles, Lines, Origin, Options.Tuning, MaxLineFor(Options.MemoryLimit),
                           SizeHint, Options.Parallel, Options.RunRead);
        return ScanAndBuild(Fields, Articles, Budget, Options);
    } catch (...) {
        std::rethrow_exception(ToStoreError(std::current_exception()));
    }
}

TReadResult Combine(const TFilterFindings& First, const TCollectionFindings& Second) {
    TReadResult Result;
    Result.TextAfterEnd = First.TextAfterEnd;
    Result.LinesLeft = Second.LinesLeft;
    Result.Verbatim =
        First.Verbatim && Second.Verbatim && First.Marks == Second.Marks && Result.Complete();
    Result.Counts = Second.Counts;
    // Marks out of place are the first pass's comments, unless the counts
    // put the articles elsewhere.
    Result.FilterVerbatim = First.Verbatim && (First.Marks == Second.Marks || Second.Counts.Any());
    return Result;
}

bool IsWholeReading(const TReadResult& Passes) {
    const TCountFindings& Counts = Passes.Counts;
    return Passes.Complete() && !Counts.CountWithoutDigits && !Counts.CountNotPlain &&
           !Counts.ArticlesMissing && !Counts.LineCountNotPlain && !Counts.LinesMissing;
}

std::optional<TNotWhole> WhyNotWholeFile(TRandomSource& AtOffsets, std::uint64_t Size,
                                         const TReadResult& Passes) {
    if (Size == 0) return TNotWhole{true, {}, false};
    if (!IsWholeReading(Passes)) return TNotWhole{false, Passes, false};
    char Last = 0;
    if (AtOffsets.ReadAt(&Last, 1, Size - 1) != 1 || (Last != '\n' && Last != '\r' && Last != 26))
        return TNotWhole{false, Passes, true};
    return std::nullopt;
}

TReadResult ReadArticles(std::string_view FileBytes, TCollection& Articles,
                         const TReadOptions& Options) {
    TMemorySource Whole(FileBytes);
    return ReadArticles(Whole, Whole, FileBytes.size(), Articles, Options);
}

TReadResult ReadArticles(TRandomSource& AtOffsets, TByteSource& InOrder, std::uint64_t Size,
                         TCollection& Articles, const TReadOptions& Options) {
    return ReadArticles(InOrder, LineEndOf(AtOffsets, Size, Options.Tuning.BlockSize), Articles,
                        Options);
}

TReadResult ReadArticles(TByteSource& InOrder, char LineEnd, TCollection& Articles,
                         const TReadOptions& Options) {
    TMemorySink CommentFree;
    const TFilterFindings First = CopyWithoutComments(
        InOrder, CommentFree, Options.Tuning.BlockSize, MaxLineFor(Options.MemoryLimit), LineEnd);
    TMemorySource Lines(CommentFree.Bytes);
    return Combine(
        First, ReadCollection(Lines, CommentFree.Bytes.size(), ScratchFileName, Articles, Options));
}

std::string FormatArticles(const TCollection& Articles) {
    TMemorySink Bytes;
    WriteCollection(Bytes, Articles, TStoreTuning{}.BlockSize);
    return std::move(Bytes.Bytes);
}

}  // namespace kz
