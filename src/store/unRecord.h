// The article record, the collection, and the fixed names and limits of the
// article file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kz {

// One article. Every field is a run of bytes carried unchanged between the
// window and the file; no field holds CR or LF.
struct TArticle {
    std::string Title;
    std::string Ref;
    std::vector<std::string> Text;  // one element per line, without line ends

    bool operator==(const TArticle&) const = default;
};

// The collection, in file order and list order.
using TArticles = std::vector<TArticle>;

inline constexpr const char* ArticlesFileName = "Articles.txt";
// The comment-free copy that every load writes and reads back; it is left in place.
inline constexpr const char* ScratchFileName = "Artices_tmp.txt";

// The largest article count and text line count a load accepts; a larger or
// negative count stops the load with "Range check error".
inline constexpr std::int32_t MaxArticleCount = 10'000'000;
inline constexpr std::int32_t MaxLineCount = 10'000'000;

}  // namespace kz
