// A second reader and writer of the article file, written from the format's
// rules alone and kept apart from the store's code, so that the fuzz targets
// and the tests can hold the store against it. It favours plainness over
// speed: the whole file is split into lines in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kz_model {

struct TModelArticle {
    std::string Title;
    std::string Ref;
    std::vector<std::string> Text;

    bool operator==(const TModelArticle&) const = default;
};

using TModelArticles = std::vector<TModelArticle>;

// The largest article count and line count a file may give.
inline constexpr std::int32_t MaxArticles = 10'000'000;
inline constexpr std::int32_t MaxLines = 10'000'000;

enum class TModelError {
    None,
    RangeCheck,  // a count was negative or above its largest: "Range check error"
    TooLarge,    // the collection would hold more articles and lines than the caller allowed
};

struct TModelRead {
    TModelError Error = TModelError::None;
    // Without an error the collection; after "Range check error" in an
    // article's line count, the articles before it, its title and reference,
    // and an empty article for each one the count still promised.
    TModelArticles Articles;
    // Every line of the file reached the collection: no text follows a Ctrl-Z
    // line, and no non-empty data line follows the last article.
    bool Complete = false;
};

// A count: leading spaces, an optional sign, decimal digits, or hexadecimal
// digits after "$", "x", "X", "0x" or "0X"; whatever follows is ignored. The
// digits add up in 64 bits and stop before they could wrap twice; the result
// is the low 32 bits of the value, negated after a "-".
std::int32_t ModelCount(std::string_view Text);

// True when the file holds a CR and no LF at all: its lines end at CR.
bool IsOldMacFile(std::string_view Bytes);

// Reads the file's bytes. MaxItems bounds the articles plus text lines the
// counts may ask for; a larger collection gives TModelError::TooLarge.
TModelRead ModelRead(std::string_view Bytes,
                     std::size_t MaxItems = std::numeric_limits<std::size_t>::max());

// The file the program writes for Articles; no field may hold CR or LF.
std::string ModelWrite(const TModelArticles& Articles);

// True when writing what the file reads as gives back its bytes exactly, or
// the file is empty: a save would lose nothing of it, so it needs no backup. A file whose counts
// ask for more than MaxItems is taken as not written back.
bool ModelWritesBack(std::string_view Bytes,
                     std::size_t MaxItems = std::numeric_limits<std::size_t>::max());

}  // namespace kz_model
