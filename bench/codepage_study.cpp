// How often the code page of a collection of real text is decided right, by
// its code page and its size: real Russian, German and French text
// (RealText.h) in random order, cut into collections of a single title, of 1
// to 3,000 articles, and put in the code page; the UTF-8 rows add one field
// that is not UTF-8 to each collection. A decision counts as right when every
// field but a stray one then shows as the text it was made from, and the
// collection's code page can store that text when it is edited.
// Usage: codepage_study [COLLECTIONS]   (default 200 collections per size at most)
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "RealCollections.h"

int main(int argc, char** argv) {
    const std::size_t Most =
        argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 200;
    struct TSample {
        const char* Name;
        TLanguage Language;
        const char* Iconv;  // nullptr: UTF-8 with one stray field
    };
    const TSample Samples[] = {
        {"Russian, Windows-1251", TLanguage::Russian, "WINDOWS-1251"},
        {"Russian, KOI8-R", TLanguage::Russian, "KOI8-R"},
        {"Russian, CP866", TLanguage::Russian, "CP866"},
        {"German, Windows-1252", TLanguage::German, "WINDOWS-1252"},
        {"French, Windows-1252", TLanguage::French, "WINDOWS-1252"},
        {"Russian, UTF-8 + stray", TLanguage::Russian, nullptr},
        {"German, UTF-8 + stray", TLanguage::German, nullptr},
        {"French, UTF-8 + stray", TLanguage::French, nullptr},
    };
    // 0 articles: a single title.
    const std::size_t Sizes[] = {0, 1, 3, 6, 30, 300, 3000};
    std::printf(
        "Collections of real text decided right, by code page and size (right/collections;\n"
        "a title: one article of a title alone, with an 8-bit letter; at most %zu per size)\n",
        Most);
    std::printf("%-22s", "collection");
    for (const std::size_t Size : Sizes)
        Size == 0 ? std::printf("  %9s", "a title") : std::printf("  %6zu art", Size);
    std::printf("\n");
    for (const TSample& Sample : Samples) {
        if (RealArticles(Sample.Language).empty()) {
            std::printf("%-22s  (%s is not installed)\n", Sample.Name,
                        RealTextPackage(Sample.Language));
            continue;
        }
        std::printf("%-22s", Sample.Name);
        for (const std::size_t Size : Sizes) {
            const std::vector<TRealCollection> Collections =
                RealCollections(Sample.Language, Sample.Iconv, Size, Most);
            const auto Right = std::count_if(Collections.begin(), Collections.end(), DecidedRight);
            if (Collections.empty())
                std::printf("  %9s", "-");
            else
                std::printf("  %4zu/%-4zu", static_cast<std::size_t>(Right), Collections.size());
        }
        std::printf("\n");
    }
}
