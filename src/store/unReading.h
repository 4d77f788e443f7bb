// The second pass of a load: the collection read by position from the
// comment-free lines, its counts checked and its memory budgeted. Also the one
// entry for reading and writing a whole file held in memory, for tests and
// fuzz targets, through the same code as a load and a save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unArticleCollection.h"
#include "unFormat.h"
#include "unLines.h"
#include "unRecord.h"
#include "unTuning.h"

namespace kz {

struct TReadOptions {
    // The memory the collection may take before the reading stops with "Out of memory".
    std::size_t MemoryLimit = SIZE_MAX;
    TStoreTuning Tuning;
    // Overlap the two passes of a load on threads of their own.
    bool Parallel = false;
    // Told the article count as soon as it is read, before any article is
    // filled in (the collection may not hold them yet); on the reading thread.
    std::function<void(std::size_t)> CountKnown = {};
    // Told articles First to Last - 1 as soon as the block they are placed in
    // (Block) is read whole, on the thread that scans the copy; false
    // when the collection is not to keep those bytes: those articles then
    // read as empty. (A merge drops what it finds in its base.)
    std::function<bool(const TCollection& Articles, std::size_t First, std::size_t Last,
                       const TBlock& Block)>
        RunRead = {};
};

// What in the counts and the lines of the collection a save does not write
// back as it is: the reasons a second pass was not verbatim.
struct TCountFindings {
    bool CountNotPlain = false;       // the article count is not plain digits ("+2", " 2", "3abc")
    bool CountWithoutDigits = false;  // the article count holds no digit and is read as 0
    bool LineCountNotPlain = false;   // an article's line count is not plain digits
    bool ArticlesMissing = false;     // the file ends before the articles its count gives
    bool LinesMissing = false;        // the last article ends before its lines
    bool EmptyLinesAfter = false;     // empty lines follow the last article
    bool Any() const {
        return CountNotPlain || CountWithoutDigits || LineCountNotPlain || ArticlesMissing ||
               LinesMissing || EmptyLinesAfter;
    }
};

// What the second pass found beyond the collection.
struct TCollectionFindings {
    bool LinesLeft = false;  // non-empty lines after the last article were not read
    // Every count was written as the writer writes it, every line was there,
    // and nothing at all followed the last article.
    bool Verbatim = true;
    TCountFindings Counts;    // why not Verbatim
    std::uint64_t Marks = 0;  // where the articles begin (see ArticleMark)
};

// What a reading found beyond the collection.
struct TReadResult {
    bool TextAfterEnd = false;  // text after an end-of-file mark was not read
    bool LinesLeft = false;     // non-empty lines after the last article were not read
    // A save of the collection writes the file back byte for byte.
    bool Verbatim = false;
    // Why not, as far as the counts and lines tell; the rest is the first
    // pass's (comments, line ends, marks).
    TCountFindings Counts;
    bool FilterVerbatim = true;  // the first pass saw nothing a save changes
    bool Complete() const { return !TextAfterEnd && !LinesLeft; }
};

// The longest line a reading holds, given its memory budget: both passes may
// hold one at the same time.
inline std::size_t MaxLineFor(std::size_t MemoryLimit) {
    return MemoryLimit / 8;
}

// Replaces Articles with the collection in the comment-free lines of Lines,
// read straight into its blocks; about SizeHint bytes are expected, and
// Origin names them in errors. Raises ERangeError for a bad count and
// EOutOfMemory past the budget; what had been read stays in Articles.
TCollectionFindings ReadCollection(TByteSource& Lines, std::uint64_t SizeHint,
                                   const std::filesystem::path& Origin, TCollection& Articles,
                                   const TReadOptions& Options);

// What both passes found, together.
TReadResult Combine(const TFilterFindings& First, const TCollectionFindings& Second);

// Whether the reading is a whole collection: no text after an end-of-file
// mark, no lines after the last article, and counts that held (neither a
// file cut short nor text of another kind read by position). Other line
// ends, comments, marks and empty lines after the end do not count.
bool IsWholeReading(const TReadResult& Passes);

// Why a file that another program wrote is not one a writer left whole.
struct TNotWhole {
    bool Empty = false;  // it is empty
    // How it read, when it is not a whole collection (IsWholeReading).
    TReadResult Passes;
    // Its last line has no line end, which ends every file written whole: a
    // write cut short.
    bool LastLineCut = false;
};

// Why the file of Size bytes that AtOffsets reads, read as Passes, is not
// one a writer left whole; none when it is one. The one rule by which the
// program takes another program's file as a version of the collection to merge.
std::optional<TNotWhole> WhyNotWholeFile(TRandomSource& AtOffsets, std::uint64_t Size,
                                         const TReadResult& Passes);

// Reads the bytes of a whole article file, as a load reads "Articles.txt".
TReadResult ReadArticles(std::string_view FileBytes, TCollection& Articles,
                         const TReadOptions& Options = {});
// The same for a file of Size bytes read in order from its start (InOrder)
// and at offsets for its line end (AtOffsets), the comment-free lines held in
// memory: for a file other than "Articles.txt", read without a scratch copy.
TReadResult ReadArticles(TRandomSource& AtOffsets, TByteSource& InOrder, std::uint64_t Size,
                         TCollection& Articles, const TReadOptions& Options = {});
// The same for the bytes of InOrder whose line end (LineEndOf) is known: the
// load's reading when the scratch copy cannot be made.
TReadResult ReadArticles(TByteSource& InOrder, char LineEnd, TCollection& Articles,
                         const TReadOptions& Options);

// The bytes a save writes for Articles.
std::string FormatArticles(const TCollection& Articles);

}  // namespace kz
