// How often the code page of a collection of real text is decided right, by
// its code page and its size. The articles are real Russian, German and
// French text (RealText.h), in random order, cut into collections of a single
// title, of 1 to 3,000 articles, and put in the code page; the UTF-8 rows add
// one field that is not UTF-8 to each collection. A decision counts as
// right when every field but a stray one then shows as the text it was made from, and the
// collection's code page can store that text when it is edited.
// Usage: codepage_study [COLLECTIONS]   (default 200 collections per size at most)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "RealText.h"
#include "unCodePage.h"
#include "unText.h"

using namespace kz;

namespace {

struct TSample {
    const char* Name;
    TLanguage Language;
    const char* Iconv;  // nullptr: UTF-8 with one stray field
};

// Fields that are not UTF-8 found among UTF-8 ones: a Windows-1252 word, an
// emoji in CESU-8 (its surrogates each in UTF-8's form), a lone surrogate.
const std::string Strays[] = {"Gr\xF6\xDF" "e", "\xED\xA0\xBD\xED\xB8\x80", "\xED\xA0\x80"};

bool ShowsAsMadeFrom(const TArticles& Stored, const TArticles& Text) {
    const TCodePage Page(DecideCodePages(Stored));
    // Shown as made, and storable again once edited: the collection's code
    // page holds the text.
    const auto Same = [&Page](const std::string& Bytes, const std::string& Utf8) {
        const QString Shown = Page.ShownText(Bytes);
        if (Shown != QString::fromStdString(Utf8)) return false;
        try {
            Page.Store(Shown);
            return true;
        } catch (const EUnencodable&) {
            return false;
        }
    };
    for (std::size_t I = 0; I < Stored.size(); ++I) {
        if (I < Text.size() && Text[I].Title.empty()) continue;  // the stray field
        if (!Same(Stored[I].Title, Text[I].Title) || !Same(Stored[I].Ref, Text[I].Ref))
            return false;
        for (std::size_t Line = 0; Line < Stored[I].Text.size(); ++Line)
            if (!Same(Stored[I].Text[Line], Text[I].Text[Line])) return false;
    }
    return true;
}

bool HasEightBit(const std::string& Bytes) {
    return std::any_of(Bytes.begin(), Bytes.end(),
                       [](char Byte) { return static_cast<unsigned char>(Byte) >= 0x80; });
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t Most = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1])))
                                      : 200;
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
        const TArticles& Real = RealArticles(Sample.Language);
        if (Real.empty()) {
            std::printf("%-22s  (%s is not installed)\n", Sample.Name,
                        RealTextPackage(Sample.Language));
            continue;
        }
        std::mt19937 Random(2024);
        TArticles Text = Real;
        std::shuffle(Text.begin(), Text.end(), Random);
        std::printf("%-22s", Sample.Name);
        for (const std::size_t Size : Sizes) {
            std::size_t Right = 0, Cases = 0;
            const std::size_t Step = std::max<std::size_t>(Size, 1);
            for (std::size_t From = 0; From + Step <= Text.size() && Cases < Most; From += Step) {
                TArticles Part(Text.begin() + static_cast<std::ptrdiff_t>(From),
                               Text.begin() + static_cast<std::ptrdiff_t>(From + Step));
                if (Size == 0) {
                    if (!HasEightBit(Part[0].Title)) continue;
                    Part[0].Ref.clear();
                    Part[0].Text.clear();
                }
                TArticles Stored = Sample.Iconv ? Encoded(Part, Sample.Iconv) : Part;
                if (!Sample.Iconv) {
                    // The stray field, as the title of an article of its own
                    // in the middle (an empty title in Part marks it).
                    if (Size < 3) continue;
                    const auto At = static_cast<std::ptrdiff_t>(Part.size() / 2);
                    Stored.insert(Stored.begin() + At, {Strays[Cases % std::size(Strays)], "", {}});
                    Part.insert(Part.begin() + At, TArticle{});
                }
                ++Cases;
                Right += ShowsAsMadeFrom(Stored, Part);
            }
            if (Cases == 0)
                std::printf("  %9s", "-");
            else
                std::printf("  %4zu/%-4zu", Right, Cases);
        }
        std::printf("\n");
    }
}
