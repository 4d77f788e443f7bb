// The reader on bytes held in memory, with the store's own blocks and with
// blocks of a few dozen bytes, in large pages and made ahead on a thread: the same
// collection, the same findings, and the same as a load of the file.
#include <algorithm>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "unErrors.h"
#include "unReading.h"

using namespace kz;

namespace {

struct TReaderCase {
    const char* Name;
    std::string Bytes;
    TArticles Expected;
    bool TextAfterEnd = false;
    bool LinesLeft = false;
};

void PrintTo(const TReaderCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// A field of Size bytes that is not the same at any two offsets a block apart.
std::string LongField(std::size_t Size) {
    std::string Field;
    for (std::size_t At = 0; Field.size() < Size; ++At) Field += std::to_string(At) + ' ';
    Field.resize(Size);
    return Field;
}

std::vector<TReaderCase> Cases() {
    const std::string Long = LongField(300);
    std::vector<TReaderCase> Rows = {
        {"Empty", "", {}},
        {"WrittenForm",
         ";Count\r\n1\r\n;Article 0\r\nT\r\nR\r\n2\r\na\r\nb\r\n",
         {Art("T", "R", {"a", "b"})}},
        {"ByteOrderMark", "\xEF\xBB\xBF;Count\r\n1\r\nT\r\nR\r\n0\r\n", {Art("T", "R")}},
        {"LineLongerThanABlock",
         "1\r\n" + Long + "\r\nR\r\n1\r\n" + Long + "\r\n",
         {Art(Long, "R", {Long})}},
        {"LineEndsOnlyLF", "1\nT\nR\n1\nx", {Art("T", "R", {"x"})}},
        {"LinesAfterTheLastArticle", "1\r\nT\r\nR\r\n0\r\nmore\r\n", {Art("T", "R")}, false, true},
        {"OnlyLineEndsAfterTheLastArticle", "1\r\nT\r\nR\r\n0\r\n\r\n\r\n", {Art("T", "R")}},
        {"CountLargerThanTheArticles", "3\r\nT\r\n", {Art("T", ""), Art("", ""), Art("", "")}},
        {"LastArticleShort", "1\r\nT\r\nR\r\n3\r\nx\r\n", {Art("T", "R", {"x", "", ""})}},
        {"CountsNotAsWritten", "1\r\nT\r\nR\r\n02\r\nx\r\ny\r\n", {Art("T", "R", {"x", "y"})}},
    };
    // The escape pair ";X" then "\X" with the block boundary between its two lines.
    {
        std::string Bytes = std::string(54, ';') + "\r\n1\r\n;;x\r\n";  // bytes 0 to 63
        Bytes += "\\;x\r\nR\r\n0\r\n";                                  // from 64 on
        Rows.push_back({"EscapePairAcrossABlock", Bytes, {Art(";x", "R")}});
    }
    // An end-of-file mark in a later block, with text after it.
    {
        std::string Bytes = "1\r\nT\r\nR\r\n1\r\n" + Long + "\r\n\x1A\r\nafter\r\n";
        Rows.push_back({"EndOfFileMarkInALaterBlock", Bytes, {Art("T", "R", {Long})}, true});
        Rows.push_back({"EndOfFileMarkAloneInALaterBlock",
                        "1\r\nT\r\nR\r\n1\r\n" + Long + "\r\n\x1A\r\n\x1A",
                        {Art("T", "R", {Long})}});
    }
    // Enough articles to fill many blocks of the small tuning.
    {
        TArticles Many;
        for (int Index = 0; Index < 500; ++Index)
            Many.push_back(
                Art("Title " + std::to_string(Index), Index % 7 ? "R" : "",
                    std::vector<std::string>(Index % 4, "line " + std::to_string(Index))));
        Rows.push_back({"ManyRuns", FormatArticles(Many), Many});
    }
    // So many articles that their blocks are made ahead while the first
    // are still scanned.
    {
        const TArticles Short(20000, Art("T", "R"));
        Rows.push_back({"RunsFoundBeforeTheArticlesAreMade", FormatArticles(Short), Short});
    }
    return Rows;
}

class Reader : public StoreFolder, public testing::WithParamInterface<TReaderCase> {};

TEST_P(Reader, SameCollectionWithEveryTuningAndFromTheFile) {
    const TReaderCase& C = GetParam();
    const TReadOptions Serial{};
    const TReadOptions Threaded{SIZE_MAX, SmallTuning, true};
    for (const TReadOptions* Options : {&Serial, &Threaded}) {
        SCOPED_TRACE(Options == &Serial ? "serial" : "small blocks, threaded");
        TCollection Articles = {Art("already there", "")};
        const TReadResult Result = ReadArticles(C.Bytes, Articles, *Options);
        EXPECT_EQ(Articles, C.Expected);
        // What was read is written as its articles are, whatever bytes it was read from.
        EXPECT_TRUE(SameBytes(FormatArticles(Articles), FormatArticles(C.Expected)));
        EXPECT_EQ(Result.TextAfterEnd, C.TextAfterEnd);
        EXPECT_EQ(Result.LinesLeft, C.LinesLeft);
    }
    Put(ArticlesFileName, C.Bytes);
    TArticleStore Store(Folder);
    Store.SetTuning(SmallTuning);
    TCollection Loaded;
    EXPECT_EQ(Store.LoadArticles(Loaded).Complete, !C.TextAfterEnd && !C.LinesLeft);
    EXPECT_EQ(Loaded, C.Expected);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Reader, testing::ValuesIn(Cases()), CaseName);

// Files whose lines a reading takes one by one among lines it copies in runs:
// comments and escapes, a CR that is not part of a line end (a CR before ";"
// or the end-of-file mark makes the line a comment or the end), lines ended
// by LF alone, empty lines, a byte-order mark, an end-of-file mark after many
// plain lines, an old Mac file.
std::vector<std::pair<const char*, std::string>> MixedLineFiles() {
    const TArticles Articles = {Art(";comment-like",
                                    "\x1A"
                                    "eof-like",
                                    {";x", "", "\\y", "plain"}),
                                Art("\\Article 1", "R", {"a", "b", "c"}),
                                Art("T", "", {std::string(100, 'w')})};
    const std::string Form = FormatArticles(Articles);
    // Written as the writer starts a file of one article, so that only the
    // line at fault keeps it from being written back as it is.
    const std::string Written = ";Count\r\n1\r\n;Article 0\r\n";
    return {
        {"written with escapes", Form},
        {"a note between articles",
         ";Count\r\n2\r\n;Article 0\r\nT\r\nR\r\n1\r\nx\r\n"
         ";a note\r\nU\r\nS\r\n0\r\n"},
        {"a lone CR in a field", Written + "T\rx\r\nR\r\n2\r\na\r\r\nb\r\n"},
        {"a CR before a comment and before the mark",
         Written + "T\r\n\r;note\r\nR\r\n1\r\nx\r\n\r\x1A\r\nafter\r\n"},
        {"LF among CR LF", Written + "T\nR\r\n3\r\n\n\r\nz\r\n"},
        {"empty fields in a run",
         ";Count\r\n2\r\n;Article 0\r\n\r\n\r\n2\r\n\r\n\r\n;Article 1\r\nT\r\nR\r\n0\r\n"},
        {"byte-order mark", "\xEF\xBB\xBF" + Form},
        {"end-of-file mark after plain lines", Form + "\x1A\r\n"},
        {"text after the mark after plain lines", Form + "\x1A\r\nmore\r\n"},
        {"lines after the last article", Form + "left\r\n\r\n"},
        {"CR only", "1\rT\rR\r2\ra\rb\r"},
    };
}

// Every block size reads a file alike, with the articles built serially or on
// threads: one byte at a time, every line crosses a block and is taken one by
// one, which is what the runs must match.
TEST(ReaderBlocks, EveryBlockSizeReadsAlike) {
    for (const auto& [Name, Bytes] : MixedLineFiles()) {
        SCOPED_TRACE(Name);
        TCollection Expected;
        const TReadResult Reference =
            ReadArticles(Bytes, Expected, {SIZE_MAX, TStoreTuning{1, 0, 1, 0}, false});
        for (std::size_t Block = 2; Block <= Bytes.size() + 1; Block += Block < 48 ? 1 : 5) {
            for (bool Parallel : {false, true}) {
                SCOPED_TRACE("block " + std::to_string(Block) + (Parallel ? ", threaded" : ""));
                TCollection Articles;
                const TReadResult Result = ReadArticles(
                    Bytes, Articles, {SIZE_MAX, TStoreTuning{Block, 0, Block, 2}, Parallel});
                ASSERT_EQ(Articles, Expected);
                ASSERT_EQ(Result.TextAfterEnd, Reference.TextAfterEnd);
                ASSERT_EQ(Result.LinesLeft, Reference.LinesLeft);
                ASSERT_EQ(Result.Verbatim, Reference.Verbatim);
            }
        }
    }
}

// Blocks of whole large pages, made ready on a thread of their own as a large
// file's load makes them, hold the collection as the store's own small
// blocks do.
TEST(ReaderBlocks, LargePageBlocksReadAlike) {
    TArticles Stored;
    for (int Index = 0; Index < 30000; ++Index)
        Stored.push_back(Art("Title " + std::to_string(Index), std::string(100, 'r'),
                             {std::string(Index % 300, 'x'), "more"}));
    const std::string Bytes = FormatArticles(Stored);
    ASSERT_GT(Bytes.size(), std::size_t{3} * BlockRoom(2 << 20));
    for (bool Ahead : {false, true}) {
        SCOPED_TRACE(Ahead ? "made ahead" : "made as needed");
        TCollection Articles;
        const TReadResult Result =
            ReadArticles(Bytes, Articles, {SIZE_MAX, TStoreTuning{1 << 20, 0, 2 << 20, 0}, Ahead});
        EXPECT_TRUE(Result.Verbatim);
        EXPECT_EQ(Articles, Stored);
    }
}

// The load through the scratch copy, its file read ahead and the copy written
// behind, gives what the reading in memory gives, with blocks of every size.
TEST_F(StoreFolder, EveryBlockSizeLoadsAlike) {
    for (const auto& [Name, Bytes] : MixedLineFiles()) {
        SCOPED_TRACE(Name);
        TCollection Expected;
        const TReadResult Reference = ReadArticles(Bytes, Expected);
        Put(ArticlesFileName, Bytes);
        for (std::size_t Block = 1; Block <= Bytes.size() + 1; Block += 7) {
            SCOPED_TRACE("block " + std::to_string(Block));
            TArticleStore Store(Folder);
            Store.SetTuning(TStoreTuning{Block, 0, Block, 2});
            TCollection Loaded;
            const TLoadResult Result = Store.LoadArticles(Loaded);
            ASSERT_EQ(Loaded, Expected);
            ASSERT_EQ(Result.Complete, Reference.Complete());
            // A file read whole and written back as it is needs no backup.
            ASSERT_EQ(Store.NeedsBackup(), !Reference.Verbatim);
        }
    }
}

// The count is told once, as soon as it is read, so that a list can be made
// ready while the articles are; a count that is not one is never told.
TEST_F(StoreFolder, TheCountIsToldOnceAsSoonAsItIsRead) {
    TArticles Stored;
    for (int Index = 0; Index < 200; ++Index)
        Stored.push_back(Art("T" + std::to_string(Index), "R", {"line"}));
    Put(ArticlesFileName, FormatArticles(Stored));
    TArticleStore Store(Folder);
    Store.SetTuning(SmallTuning);
    TCollection Loaded;
    std::vector<std::size_t> Told;
    Store.LoadArticles(Loaded, [&](std::size_t Count) { Told.push_back(Count); });
    EXPECT_EQ(Told, std::vector<std::size_t>{200});
    EXPECT_EQ(Loaded, Stored);

    Put(ArticlesFileName, "-1\r\nT\r\n");
    Told.clear();
    EXPECT_THROW(Store.LoadArticles(Loaded, [&](std::size_t Count) { Told.push_back(Count); }),
                 ERangeError);
    EXPECT_TRUE(Told.empty());

    // Told before the articles are read: also when one of them stops the load.
    Put(ArticlesFileName, "3\r\nA\r\nRA\r\n-1\r\n");
    EXPECT_THROW(Store.LoadArticles(Loaded, [&](std::size_t Count) { Told.push_back(Count); }),
                 ERangeError);
    EXPECT_EQ(Told, std::vector<std::size_t>{3});
}

// A bad count stops every reading alike, keeping the articles before it and
// the title and reference of the one it belongs to.
TEST(ReaderErrors, ABadCountStopsTheThreadedReadingAsTheSerialOne) {
    const std::string Bytes = "3\r\nA\r\nRA\r\n1\r\nx\r\nB\r\nRB\r\n-1\r\nC\r\n";
    for (bool Parallel : {false, true}) {
        SCOPED_TRACE(Parallel ? "threaded" : "serial");
        TCollection Articles;
        EXPECT_THROW(ReadArticles(Bytes, Articles, {SIZE_MAX, SmallTuning, Parallel}), ERangeError);
        EXPECT_EQ(Articles, (TArticles{Art("A", "RA", {"x"}), Art("B", "RB"), Art("", "")}));
    }
}

// The copy cut while it is read (as another program may cut the scratch
// copy): the reading stops with its "Read beyond end of file", and every
// article is whole, empty, or (the one being read) no more than the lines
// read of it: never bytes that are not there. Cut at every block size, so that
// the cut falls in articles moved to a new block too, and after the last
// article, where the reading looks for lines after them.
TEST(ReaderErrors, ACopyCutWhileItIsReadKeepsOnlyWhatWasRead) {
    TArticles Stored;
    for (int Index = 0; Index < 40; ++Index)
        Stored.push_back(Art("Title " + std::to_string(Index), "R", {"line", "more"}));
    TMemorySink CommentFree;
    const std::string File = FormatArticles(Stored);
    TMemorySource Whole(File);
    CopyWithoutComments(Whole, CommentFree, SmallTuning.BlockSize, SIZE_MAX);
    // Gives the bytes up to the cut, then fails as the growing copy's reader
    // does when the file holds fewer bytes than were written.
    struct TCutSource : TByteSource {
        std::string_view Bytes;
        std::size_t At = 0, Cut = 0;
        std::size_t ReadBlock(std::vector<char>& Block) override {
            return ReadInto(Block.data(), Block.size());
        }
        std::size_t ReadInto(char* Buffer, std::size_t Size) override {
            const std::size_t Got = std::min(Size, Cut - At);
            if (Got == 0) throw EInOutError(100, ScratchFileName);
            std::copy_n(Bytes.data() + At, Got, Buffer);
            At += Got;
            return Got;
        }
    };
    for (const std::size_t Cut : {CommentFree.Bytes.size() / 2, CommentFree.Bytes.size()}) {
        for (std::size_t Block : {7, 64, 256, 1 << 20}) {
            SCOPED_TRACE("cut at " + std::to_string(Cut) + ", blocks of " + std::to_string(Block));
            TCutSource Source;
            Source.Bytes = CommentFree.Bytes;
            Source.Cut = Cut;
            TCollection Articles;
            EXPECT_THROW(ReadCollection(Source, CommentFree.Bytes.size(), ScratchFileName, Articles,
                                        {SIZE_MAX, TStoreTuning{Block, 0, Block, 0}, false}),
                         EInOutError);
            ASSERT_EQ(Articles.size(), Stored.size());
            std::size_t Read = 0;
            while (Read < Articles.size() && Articles.Holds(Read, Stored[Read])) ++Read;
            if (Cut == CommentFree.Bytes.size()) {
                EXPECT_EQ(Read, Stored.size());
                continue;
            }
            EXPECT_GT(Read, 0u);
            ASSERT_LT(Read, Stored.size());
            const TArticle Partly = Articles.Article(Read);
            EXPECT_TRUE(Partly.Text.empty());
            EXPECT_TRUE(Partly.Title.empty() || Partly.Title == Stored[Read].Title);
            EXPECT_TRUE(Partly.Ref.empty() || Partly.Ref == Stored[Read].Ref);
            for (std::size_t At = Read + 1; At < Articles.size(); ++At)
                EXPECT_TRUE(Articles.Holds(At, TArticle{})) << "article " << At;
        }
    }
}

// Every line of the copy ends with CR LF, as the first pass writes it: one
// that does not was changed or cut behind the load's back, and the reading
// stops with "Read beyond end of file" rather than reading the articles from
// other bytes than a save would write; what was read before stays.
TEST(ReaderErrors, ACopyLineNotAsTheFirstPassWritesItStopsTheReading) {
    const std::string Before = "2\r\nA\r\nRA\r\n0\r\n";
    const std::pair<const char*, std::string> Cases[] = {
        {"LF alone", Before + "B\nRB\r\n0\r\n"},
        {"a lone CR", Before + "B\rx\r\nRB\r\n0\r\n"},
        {"cut in a line", Before + "B\r\nR"},
        {"cut after a CR", Before + "B\r"},
    };
    for (const auto& [Name, Bytes] : Cases) {
        for (std::size_t Block : {3, 1 << 20}) {
            SCOPED_TRACE(std::string(Name) + ", blocks of " + std::to_string(Block));
            TMemorySource Lines(Bytes);
            TCollection Articles;
            EXPECT_THROW(ReadCollection(Lines, Bytes.size(), ScratchFileName, Articles,
                                        {SIZE_MAX, TStoreTuning{Block, 0, Block, 0}, false}),
                         EInOutError);
            ASSERT_EQ(Articles.size(), 2u);
            EXPECT_TRUE(Articles.Holds(0, Art("A", "RA")));
        }
    }
}

TEST(ReaderErrors, ACollectionOverTheBudgetIsOutOfMemory) {
    TCollection Articles;
    EXPECT_THROW(ReadArticles("1000\r\n", Articles, {1000, SmallTuning, true}), EOutOfMemory);
}

// What the writer gives back reads as the same collection.
TEST(ReaderRoundTrip, FormattedBytesReadBack) {
    const TArticles Articles = {Art(";comment-like",
                                    "\x1A"
                                    "eof-like",
                                    {";x", "", "\\y"}),
                                Art("\\Article 1", "R")};
    TCollection Read;
    EXPECT_TRUE(ReadArticles(FormatArticles(Articles), Read).Complete());
    EXPECT_EQ(Read, Articles);
}

}  // namespace
