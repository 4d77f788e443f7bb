// The second pass of a load: the collection read by position from the
// comment-free lines, its counts checked and its memory budgeted. Also the one
// entry for reading and writing a whole file held in memory, for tests and
// fuzz targets, through the same code as a load and a save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "unLines.h"
#include "unRecord.h"
#include "unTuning.h"

namespace kz {

struct TReadOptions {
    // The memory the collection may take before the reading stops with "Out of memory".
    std::size_t MemoryLimit = SIZE_MAX;
    TStoreTuning Tuning;
    // Build the articles on threads of their own.
    bool Parallel = false;
};

// What a reading found beyond the collection.
struct TReadResult {
    bool TextAfterEnd = false;  // text after an end-of-file mark was not read
    bool LinesLeft = false;     // non-empty lines after the last article were not read
    bool Complete() const { return !TextAfterEnd && !LinesLeft; }
};

// The longest line a reading holds, given its memory budget: both passes may
// hold one at the same time.
inline std::size_t MaxLineFor(std::size_t MemoryLimit) {
    return MemoryLimit / 8;
}

// Replaces Articles with the collection in the comment-free lines of Lines;
// Same gives the same bytes at any offset, for the builder threads, and
// Origin names them in errors. True when non-empty lines follow the last
// article. Raises ERangeError for a bad count and EOutOfMemory past the budget;
// what had been read stays in Articles.
bool ReadCollection(TByteSource& Lines, TRandomSource& Same, const std::filesystem::path& Origin,
                    TArticles& Articles, const TReadOptions& Options);

// Reads the bytes of a whole article file, as a load reads "Articles.txt".
TReadResult ReadArticles(std::string_view FileBytes, TArticles& Articles,
                         const TReadOptions& Options = {});

// The bytes a save writes for Articles.
std::string FormatArticles(const TArticles& Articles);

}  // namespace kz
