// The compact collection: articles placed in blocks of loaded bytes read back
// as the TArticles they stand for, stores and appends over them, and views
// that outlive the changes to other articles.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Fixtures.h"
#include "unArticleCollection.h"

using namespace kz;

namespace {

// Article Index as the lines of block Block from offset At on.
struct TPlacement {
    std::size_t Index;
    std::uint32_t Block;
    std::uint64_t At;
    std::uint32_t Lines;
};

// After the load: article Index stored over (Store) or a new one appended.
struct TChange {
    bool Store;
    std::size_t Index;
    TArticle Article;
};

struct TCompactCase {
    const char* Name;
    std::vector<std::string> Blocks;
    std::size_t Count;  // the articles the load makes
    std::vector<TPlacement> Placed;
    std::vector<TChange> Changes;
    TArticles Expected;
};

void PrintTo(const TCompactCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// The collection as strings of its own, read both through Article and through
// TitleOf, so that the two ways of finding a title are held to each other.
TArticles ArticlesOf(const TCollection& Collection) {
    TArticles Articles;
    for (std::size_t Index = 0; Index < Collection.size(); ++Index) {
        Articles.push_back(Collection.Article(Index));
        EXPECT_EQ(Collection.TitleOf(Index), Articles.back().Title) << "article " << Index;
        EXPECT_TRUE(Collection.Holds(Index, Articles.back())) << "article " << Index;
    }
    return Articles;
}

TCollection Built(const TCompactCase& Case) {
    TCollection Collection;
    for (const std::string& Bytes : Case.Blocks) Collection.AddBlock(BlockOf(Bytes));
    Collection.Resize(Case.Count);
    for (const TPlacement& Place : Case.Placed)
        Collection.Place(Place.Index, Place.Block, Place.At, Place.Lines);
    for (const TChange& Change : Case.Changes) {
        if (Change.Store)
            Collection.Store(Change.Index, Change.Article);
        else
            Collection.Append(Change.Article);
    }
    return Collection;
}

// Two articles in one block; the second starts at offset 19.
const std::string TwoInOne = "T0\r\nR0\r\n2\r\nl1\r\nl2\r\nT1\r\nR1\r\n0\r\n";
// A line that spans many 16-byte steps of the line-break search and the
// 64 KB a block boundary is often placed at.
const std::string Long(70'000, 'x');

const TCompactCase CompactCases[] = {
    {"Empty", {}, 0, {}, {}, {}},
    {"OneArticleWithText",
     {"T\r\nR\r\n2\r\nl1\r\nl2\r\n"},
     1,
     {{0, 0, 0, 2}},
     {},
     {Art("T", "R", {"l1", "l2"})}},
    {"OneArticleWithoutText", {"T\r\nR\r\n0\r\n"}, 1, {{0, 0, 0, 0}}, {}, {Art("T", "R")}},
    {"EmptyFieldsAndEmptyLines",
     {"\r\n\r\n2\r\n\r\n\r\n"},
     1,
     {{0, 0, 0, 2}},
     {},
     {Art("", "", {"", ""})}},
    // The count line is passed by its place, never read as a number.
    {"CountLineAsTheFileWroteIt",
     {"T\r\nR\r\n+02\r\na\r\nb\r\n"},
     1,
     {{0, 0, 0, 2}},
     {},
     {Art("T", "R", {"a", "b"})}},
    {"BytesKeptAsTheyAre",
     {std::string("\xC3\xA9t\xE9\r\n ;R \r\n1\r\nA\0B\r\n", 18)},
     1,
     {{0, 0, 0, 1}},
     {},
     {Art("\xC3\xA9t\xE9", " ;R ", {std::string("A\0B", 3)})}},
    {"TwoArticlesInOneBlock",
     {TwoInOne},
     2,
     {{0, 0, 0, 2}, {1, 0, 19, 0}},
     {},
     {Art("T0", "R0", {"l1", "l2"}), Art("T1", "R1")}},
    {"ArticlesInOtherBlocksAndOutOfOrder",
     {"unused\r\n", TwoInOne, "T2\r\nR2\r\n1\r\nx\r\n"},
     3,
     {{2, 2, 0, 1}, {0, 1, 19, 0}, {1, 1, 0, 2}},
     {},
     {Art("T1", "R1"), Art("T0", "R0", {"l1", "l2"}), Art("T2", "R2", {"x"})}},
    // The reading stopped after the reference: no count line follows.
    {"CutAfterItsReference", {"T\r\nR\r\n"}, 1, {{0, 0, 0, 0}}, {}, {Art("T", "R")}},
    {"ArticlesNotPlacedAreEmpty",
     {"T\r\nR\r\n0\r\n"},
     3,
     {{0, 0, 0, 0}},
     {},
     {Art("T", "R"), Art("", ""), Art("", "")}},
    // Lines a load never places: they stop at the block's end, not past it.
    {"LastLineWithoutLineEnd",
     {"T\r\nR\r\n1\r\nlast", "T\r"},
     2,
     {{0, 0, 0, 1}, {1, 1, 0, 0}},
     {},
     {Art("T", "R", {"last"}), Art("T", "")}},
    {"LongLinesAndAnEmptyBlock",
     {"", Long + "\r\n" + Long + "\r\n1\r\n" + Long + "\r\n"},
     1,
     {{0, 1, 0, 1}},
     {},
     {Art(Long, Long, {Long})}},
    {"StoreInPlaceLeavesTheOthers",
     {TwoInOne},
     2,
     {{0, 0, 0, 2}, {1, 0, 19, 0}},
     {{true, 0, Art("New", "Ref", {"only"})}},
     {Art("New", "Ref", {"only"}), Art("T1", "R1")}},
    {"StoreOverAnEmptyArticle",
     {},
     2,
     {},
     {{true, 1, Art("B", "R", {"b"})}},
     {Art("", ""), Art("B", "R", {"b"})}},
    {"AppendAfterTheLoaded",
     {"T\r\nR\r\n0\r\n"},
     1,
     {{0, 0, 0, 0}},
     {{false, 0, Art("A", "RA", {"a1", "a2"})}},
     {Art("T", "R"), Art("A", "RA", {"a1", "a2"})}},
    {"StoreOverAStoredAndAnAppended",
     {TwoInOne},
     2,
     {{0, 0, 0, 2}, {1, 0, 19, 0}},
     {{true, 1, Art("First", "")},
      {false, 0, Art("Added", "")},
      {true, 1, Art("Second", "", {"s"})},
      {true, 2, Art("Added again", "", {"a"})}},
     {Art("T0", "R0", {"l1", "l2"}), Art("Second", "", {"s"}), Art("Added again", "", {"a"})}},
    {"AppendToAnEmptyCollection",
     {},
     0,
     {},
     {{false, 0, Art("", "")}, {false, 0, Art("A", "R", {""})}},
     {Art("", ""), Art("A", "R", {""})}},
};

// The two articles of TwoInOne as a load places them, and Added after them.
TCollection TwoLoadedThen(TArticle Added) {
    TCollection Collection;
    Collection.AddBlock(BlockOf(TwoInOne));
    Collection.Resize(2);
    Collection.Place(0, 0, 0, 2);
    Collection.Place(1, 0, 19, 0);
    Collection.Append(std::move(Added));
    return Collection;
}

class CompactCollection : public testing::TestWithParam<TCompactCase> {};

TEST_P(CompactCollection, ReadsAsTheArticlesItStandsFor) {
    const TCompactCase& Case = GetParam();
    const TCollection Collection = Built(Case);
    EXPECT_EQ(Collection.size(), Case.Expected.size());
    EXPECT_EQ(Collection.empty(), Case.Expected.empty());
    EXPECT_EQ(ArticlesOf(Collection), Case.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompactCollection, testing::ValuesIn(CompactCases), CaseName);

// Views taken before appends, stores over other articles and blocks added
// show the same bytes afterwards. Short fields matter most: a string that
// keeps them inside itself moves them when a vector of articles grows.
TEST(CompactCollectionViews, OutliveChangesToOtherArticles) {
    TCollection Collection = TwoLoadedThen(Art("Side", "S", {"s1", "s2"}));

    const std::string_view LoadedTitle = Collection.TitleOf(0);
    const TArticleView Loaded = Collection.View(0);
    const TArticleView Appended = Collection.View(2);

    for (int Round = 0; Round < 1000; ++Round) Collection.Append(Art("More", "M", {"m"}));
    Collection.Store(1, Art("Stored", "", {}));
    Collection.Store(100, Art("Stored too", "", {"t"}));
    Collection.AddBlock(BlockOf("X\r\nY\r\n0\r\n"));

    EXPECT_EQ(LoadedTitle, "T0");
    EXPECT_TRUE(SameArticle(Loaded, Art("T0", "R0", {"l1", "l2"})));
    EXPECT_TRUE(SameArticle(Appended, Art("Side", "S", {"s1", "s2"})));
}

// A copy shares the loaded bytes but not the changes made to either side.
TEST(CompactCollectionViews, ACopyIsChangedApart) {
    TCollection Original = TwoLoadedThen(Art("A", "R"));

    TCollection Copy = Original;
    Copy.Store(0, Art("Copy's", ""));
    Copy.Store(2, Art("Copy's A", ""));
    Original.Store(1, Art("Original's", ""));

    EXPECT_EQ(ArticlesOf(Original),
              (TArticles{Art("T0", "R0", {"l1", "l2"}), Art("Original's", ""), Art("A", "R")}));
    EXPECT_EQ(ArticlesOf(Copy), (TArticles{Art("Copy's", ""), Art("T1", "R1"), Art("Copy's A", "")}));
}

struct THoldsCase {
    const char* Name;
    TArticle Other;
    bool Holds;
};

void PrintTo(const THoldsCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const THoldsCase HoldsCases[] = {
    {"TheSame", Art("T0", "R0", {"l1", "l2"}), true},
    {"OtherTitle", Art("T", "R0", {"l1", "l2"}), false},
    {"OtherRef", Art("T0", "R1", {"l1", "l2"}), false},
    {"OtherLine", Art("T0", "R0", {"l1", "l3"}), false},
    {"ALineFewer", Art("T0", "R0", {"l1"}), false},
    {"ALineMore", Art("T0", "R0", {"l1", "l2", ""}), false},
    // The line ends in the block are no part of a field.
    {"FieldsWithLineEnds", Art("T0\r\nR0", "2", {"l1", "l2"}), false},
};

class CompactCollectionHolds : public testing::TestWithParam<THoldsCase> {};

// Holds compares without making the article, for a loaded and a stored one alike.
TEST_P(CompactCollectionHolds, ComparesEveryField) {
    const THoldsCase& Case = GetParam();
    const TCollection Collection = TwoLoadedThen(Art("T0", "R0", {"l1", "l2"}));
    EXPECT_EQ(Collection.Holds(0, Case.Other), Case.Holds) << "loaded";
    EXPECT_EQ(Collection.Holds(2, Case.Other), Case.Holds) << "stored";
}

INSTANTIATE_TEST_SUITE_P(Cases, CompactCollectionHolds, testing::ValuesIn(HoldsCases), CaseName);

}  // namespace
