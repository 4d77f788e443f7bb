// The line and field rules of the article file: comments, the escape of fields
// that a plain line would not carry, the byte-order mark and the end-of-file
// mark. The first pass of a load and the writer of a save.
#pragma once

#include <cstddef>

#include "unLines.h"
#include "unRecord.h"

namespace kz {

// The first pass: copies every line of Source that is not a comment to Out,
// each followed by CR LF, with the escape resolved, up to a line that begins
// with the end-of-file mark (byte 26). A byte-order mark at the start is skipped.
// Returns true when something other than line ends follows that mark: text
// the load does not read.
bool CopyWithoutComments(TByteSource& Source, TBlockSink& Out, std::size_t BlockSize,
                         std::size_t MaxLine);

// Writes Articles in the file's format, each line followed by CR LF.
void WriteCollection(TBlockSink& Out, const TArticles& Articles, std::size_t BlockSize);

}  // namespace kz
