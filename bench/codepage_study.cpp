// How short a collection in an 8-bit code page may be before the guess of its
// code page goes wrong. Realistic Russian, German and French articles are put
// in random order and cut after their first N fields (titles, references and
// text lines); then a collection of one field cut after its first N words,
// for every field of the articles. A guess counts as right when every field
// then shows as the text it was made from.
// Usage: codepage_study [TRIALS]   (default 500 orders per size)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Languages.h"
#include "unCodePage.h"
#include "unText.h"

using namespace kz;

namespace {

struct TSample {
    const char* Name;
    TLanguage Language;
    const char* Iconv;
};

// A field of an article, with the article's place in the collection.
struct TField {
    std::size_t Article;
    std::string Text;
};

std::vector<TField> FieldsInOrder(const TArticles& Articles) {
    std::vector<TField> Fields;
    for (std::size_t I = 0; I < Articles.size(); ++I) {
        Fields.push_back({I, Articles[I].Title});
        Fields.push_back({I, Articles[I].Ref});
        for (const std::string& Line : Articles[I].Text) Fields.push_back({I, Line});
    }
    return Fields;
}

// The first Count fields as a collection: one article per title, the other
// fields filling its reference and lines.
TArticles Collection(const std::vector<TField>& Fields, std::size_t Count) {
    TArticles Articles;
    std::size_t Last = Fields.size();
    for (std::size_t I = 0; I < Count; ++I) {
        if (Fields[I].Article != Last) {
            Articles.emplace_back().Title = Fields[I].Text;
            Last = Fields[I].Article;
        } else if (Articles.back().Ref.empty()) {
            Articles.back().Ref = Fields[I].Text;
        } else {
            Articles.back().Text.push_back(Fields[I].Text);
        }
    }
    return Articles;
}

bool ShowsAsMadeFrom(const std::vector<TField>& Stored, const std::vector<TField>& Text,
                     std::size_t Count, const std::string& Guess) {
    const TCodePage Page(TCodePage::IsKnown(Guess) ? Guess : std::string(FallbackCodePage));
    for (std::size_t I = 0; I < Count; ++I)
        if (Page.ShownText(Stored[I].Text) != QString::fromStdString(Text[I].Text)) return false;
    return true;
}

std::size_t EightBitBytes(const std::vector<TField>& Stored, std::size_t Count) {
    std::size_t Bytes = 0;
    for (std::size_t I = 0; I < Count; ++I)
        Bytes += std::count_if(Stored[I].Text.begin(), Stored[I].Text.end(),
                               [](char Byte) { return static_cast<unsigned char>(Byte) >= 0x80; });
    return Bytes;
}

// The first Count words of Text.
std::string FirstWords(const std::string& Text, std::size_t Count) {
    std::size_t End = 0;
    for (std::size_t Word = 0; Word < Count && End != std::string::npos; ++Word)
        End = Text.find(' ', End + (Word > 0));
    return Text.substr(0, End);
}

// Right guesses for a one-field collection of the first Words words of each
// field, among the fields whose cut holds a letter of the code page at all.
void ByWords(const TSample& Sample, const std::size_t (&Counts)[5]) {
    std::printf("%-24s", Sample.Name);
    for (const std::size_t Count : Counts) {
        int Right = 0, Cases = 0;
        for (const TField& Field : FieldsInOrder(SampleArticles(Sample.Language))) {
            const std::vector<TField> Text = {{0, FirstWords(Field.Text, Count)}};
            const std::vector<TField> Stored = {{0, Encoded(Text[0].Text, Sample.Iconv)}};
            if (EightBitBytes(Stored, 1) == 0) continue;
            ++Cases;
            Right += ShowsAsMadeFrom(Stored, Text, 1, DetectCodePage(Collection(Stored, 1)));
        }
        std::printf("   %3d%% of %2d", Cases ? 100 * Right / Cases : 100, Cases);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int Trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const TSample Samples[] = {
        {"Russian, Windows-1251", TLanguage::Russian, "WINDOWS-1251"},
        {"Russian, KOI8-R", TLanguage::Russian, "KOI8-R"},
        {"Russian, CP866", TLanguage::Russian, "CP866"},
        {"German, Windows-1252", TLanguage::German, "WINDOWS-1252"},
        {"French, Windows-1252", TLanguage::French, "WINDOWS-1252"},
    };
    const std::size_t Sizes[] = {1, 2, 3, 4, 6, 9, 12};
    std::printf(
        "Right guesses over %d random orders of the sample articles, by the number of\n"
        "fields in the collection (in brackets: the mean count of 8-bit bytes)\n",
        Trials);
    std::printf("%-24s", "collection");
    for (const std::size_t Size : Sizes) std::printf(" %7zu fld", Size);
    std::printf("\n");
    for (const TSample& Sample : Samples) {
        std::mt19937 Random(2024);
        std::vector<int> Right(std::size(Sizes), 0);
        std::vector<std::size_t> Bytes(std::size(Sizes), 0);
        for (int Trial = 0; Trial < Trials; ++Trial) {
            TArticles Text = SampleArticles(Sample.Language);
            std::shuffle(Text.begin(), Text.end(), Random);
            const std::vector<TField> Plain = FieldsInOrder(Text);
            const std::vector<TField> Stored = FieldsInOrder(Encoded(Text, Sample.Iconv));
            for (std::size_t S = 0; S < std::size(Sizes); ++S) {
                const std::size_t Count = std::min(Sizes[S], Stored.size());
                const std::string Guess = DetectCodePage(Collection(Stored, Count));
                Right[S] += ShowsAsMadeFrom(Stored, Plain, Count, Guess);
                Bytes[S] += EightBitBytes(Stored, Count);
            }
        }
        std::printf("%-24s", Sample.Name);
        for (std::size_t S = 0; S < std::size(Sizes); ++S)
            std::printf(" %4d%% (%3zu)", 100 * Right[S] / Trials, Bytes[S] / Trials);
        std::printf("\n");
    }
    const std::size_t Words[] = {1, 2, 3, 4, 6};
    std::printf(
        "\nRight guesses for a collection of one field cut after its first words, over\n"
        "the fields whose cut holds 8-bit bytes\n%-24s",
        "collection");
    for (const std::size_t Count : Words) std::printf("  %3zu word(s)", Count);
    std::printf("\n");
    for (const TSample& Sample : Samples) ByWords(Sample, Words);
}
