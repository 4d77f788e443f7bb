// The line and field rules of the article file: comments, the escape of fields
// that a plain line would not carry, the byte-order mark and the end-of-file
// mark. The first pass of a load and the writer of a save.
#pragma once

#include <cstddef>
#include <cstdint>

#include "unArticleCollection.h"
#include "unGathered.h"
#include "unLines.h"
#include "unRecord.h"

namespace kz {

// What the first pass found besides the lines it copied.
struct TFilterFindings {
    // Something other than line ends follows an end-of-file mark: text the load does not read.
    bool TextAfterEnd = false;
    // Every line ended with CR LF, and every comment was one the writer puts
    // there: ";Count" first, ";Article K" in order, the escape of a field that
    // needs it. Nothing else that a save drops or changes was seen.
    bool Verbatim = true;
    // Where the ";Article K" comments stood, for the second pass to compare with
    // where the articles begin (see ArticleMark).
    std::uint64_t Marks = 0;
};

// The contribution to TFilterFindings::Marks of the comment ";Article K" that
// stands before comment-free line Line.
std::uint64_t ArticleMark(std::uint64_t Article, std::uint64_t Line);

// The first pass: copies every line of Source that is not a comment to Out,
// each followed by CR LF, with the escape resolved, up to a line that begins
// with the end-of-file mark (byte 26). A byte-order mark at the very start of
// the file is skipped. Lines end at LineEnd (see TLineReader).
TFilterFindings CopyWithoutComments(TByteSource& Source, TBlockSink& Out, std::size_t BlockSize,
                                    std::size_t MaxLine, char LineEnd = '\n');

// The line end of a file of Size bytes: CR for a file that holds CRs and no LF
// at all (old Mac files), LF otherwise.
char LineEndOf(TRandomSource& File, std::uint64_t Size, std::size_t BlockSize);

// Whether the writer writes Field as it is, whatever comment stands before it:
// it needs no escape.
bool WritesAsItIs(std::string_view Field);

// Writes Articles in the file's format, each line followed by CR LF; an
// article whose lines a load found as the writer writes them (PlainBytes)
// goes as those bytes. Out refers to the articles' bytes where they are:
// Articles stays unchanged until Out's sink has written them.
void WriteCollection(TSpanWriter& Out, const TCollection& Articles);
// The same, the bytes copied into blocks for Out.
void WriteCollection(TBlockSink& Out, const TCollection& Articles, std::size_t BlockSize);

}  // namespace kz
