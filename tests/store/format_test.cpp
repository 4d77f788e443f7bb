// Reading the article file: which bytes load as which collection, and the scratch copy.
#include <string>
#include <vector>

#include "Fixtures.h"
#include "unStoreText.h"

using namespace kz;

namespace {

// Complete is false where data that is not empty was left unread; it defaults to true so that only
// those rows spell it out.
struct TLoadCase {
    const char* Name;
    std::string Bytes;
    TArticles Expected;
    bool Complete = true;
};

// The size is passed because a std::string made from a bare literal ends at its first NUL.
std::string Bytes(const char* Text, std::size_t Size) {
    return std::string(Text, Size);
}

const std::string Bom = "\xEF\xBB\xBF";
// Being a separate string matters: written inside a literal, \x1A followed by B would be taken as
// one longer hex escape. The tables below use both constants in their initializers, so these must
// stay defined above them.
const std::string CtrlZ = "\x1A";

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const TLoadCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// A count larger than the data is filled up with empty articles or lines and still loads as
// complete; text left over makes it incomplete, empty lines and comments do not. In
// CtrlZLineHidesBlocks the count is 2, A is read, the line starting with Ctrl-Z ends the file, the
// second article stays empty and B lies unread, so Complete is false. A CR that ends no line is
// dropped, so "A\rB" reads AB. A backslash is taken off only when the line directly before is a
// comment with the same rest: ";;x" then "\;x" gives ";x".
const TLoadCase LoadCases[] = {
    {"EmptyFile", "", {}},
    {"CommentsOnly", ";Count\r\n;Article 0\r\n;\r\n", {}},
    {"EmptyCollectionAsWritten", ";Count\r\n0\r\n", {}},
    {"WrittenForm",
     ";Count\r\n2\r\n;Article 0\r\nT0\r\nR0\r\n2\r\nl1\r\nl2\r\n;Article 1\r\nT1\r\n\r\n0\r\n",
     {Art("T0", "R0", {"l1", "l2"}), Art("T1", "")}},
    {"CountWithTrailingLetters",
     "2abc\r\nA\r\nRA\r\n0\r\nB\r\nRB\r\n0\r\n",
     {Art("A", "RA"), Art("B", "RB")}},
    {"CountWithLeadingBlanks", "   1\r\nA\r\nR\r\n  1\r\nx\r\n", {Art("A", "R", {"x"})}},
    {"DollarCountIsHex", "$2\r\nA\r\nR\r\n0\r\nB\r\nR\r\n0\r\n", {Art("A", "R"), Art("B", "R")}},
    {"DollarTenIsSixteen", "$10\r\n", TArticles(16)},
    {"ZeroXTenIsSixteen", "0x10\r\n", TArticles(16)},
    {"CountWithoutDigitsIsZero", "none\r\n", {}},
    {"EmptyCountIsZero", "\r\n", {}},
    {"CountWithoutDigitsLeavesBlocksUnread", "none\r\nA\r\nR\r\n0\r\n", {}, false},
    {"CountBeyondBlocksGivesEmptyArticles",
     "3\r\nA\r\nRA\r\n1\r\nline\r\n",
     {Art("A", "RA", {"line"}), Art("", ""), Art("", "")}},
    {"LineCountBeyondLinesGivesEmptyLines",
     "1\r\nA\r\nR\r\n3\r\nx\r\n",
     {Art("A", "R", {"x", "", ""})}},
    {"LineCountWithoutDigitsIsZero", "1\r\nA\r\nR\r\nmany\r\n", {Art("A", "R")}},
    {"CommentsInsideABlock",
     ";c\r\n1\r\n;c\r\nA\r\n;c\r\n;c\r\nR\r\n;c\r\n2\r\n;c\r\nl1\r\n;c\r\nl2\r\n;c\r\n",
     {Art("A", "R", {"l1", "l2"})}},
    {"EmptyFields", "1\r\n\r\n\r\n2\r\n\r\n\r\n", {Art("", "", {"", ""})}},
    {"BlanksAreKept", "1\r\n T \r\n\t\r\n1\r\n  \r\n", {Art(" T ", "\t", {"  "})}},
    {"TrailingNonEmptyLinesAreIgnored",
     "1\r\nA\r\nR\r\n0\r\nextra\r\nmore\r\n",
     {Art("A", "R")},
     false},
    {"TrailingEmptyLinesLeaveNothingUnread", "1\r\nA\r\nR\r\n0\r\n\r\n\r\n", {Art("A", "R")}},
    {"TrailingCommentsLeaveNothingUnread", "1\r\nA\r\nR\r\n0\r\n;Article 1\r\n", {Art("A", "R")}},
    {"LfLineEnds", "1\nA\nR\n2\nl1\nl2\n", {Art("A", "R", {"l1", "l2"})}},
    {"MixedLineEnds", "1\r\nA\nR\r\n1\nl1\r\n", {Art("A", "R", {"l1"})}},
    {"LoneCrIsDropped", "1\r\nA\rB\r\nR\r\r\n\r1\r\nx\r\r\ry\r\n", {Art("AB", "R", {"xy"})}},
    {"LastLineWithoutLineEnd", "1\r\nA\r\nR\r\n1\r\nlast", {Art("A", "R", {"last"})}},
    {"LastLineWithoutLineEndIsCount", "1", {Art("", "")}},
    {"CtrlZLineEndsTheFile",
     "1\r\nA\r\nR\r\n2\r\nl1\r\n" + CtrlZ + "\r\n",
     {Art("A", "R", {"l1", ""})}},
    {"CtrlZLineAtTheVeryEnd", "1\r\nA\r\nR\r\n0\r\n" + CtrlZ, {Art("A", "R")}},
    {"CtrlZPaddingAtTheEnd", "1\r\nA\r\nR\r\n0\r\n" + CtrlZ + CtrlZ + CtrlZ, {Art("A", "R")}},
    {"DataAfterCtrlZLineIsUnread",
     "1\r\nA\r\nR\r\n0\r\n" + CtrlZ + "\r\n1\r\nB\r\n",
     {Art("A", "R")},
     false},
    {"CtrlZLineHidesBlocks",
     "2\r\nA\r\nR\r\n0\r\n" + CtrlZ + "\r\nB\r\nR\r\n0\r\n",
     {Art("A", "R"), Art("", "")},
     false},
    {"CtrlZInsideALineIsOrdinary",
     "1\r\nA" + CtrlZ + "B\r\nR" + CtrlZ + "\r\n1\r\nx" + CtrlZ + "\r\n",
     {Art("A" + CtrlZ + "B", "R" + CtrlZ, {"x" + CtrlZ})}},
    {"LeadingBomIsSkipped", Bom + ";Count\r\n1\r\n;Article 0\r\nA\r\nR\r\n0\r\n", {Art("A", "R")}},
    {"LeadingBomBeforeCount", Bom + "1\r\nA\r\nR\r\n0\r\n", {Art("A", "R")}},
    {"BomElsewhereIsData", "1\r\n" + Bom + "A\r\nR\r\n0\r\n", {Art(Bom + "A", "R")}},
    {"SecondBomIsData", Bom + Bom + "1\r\n", {}},
    {"NulAndHighBytesAreData",
     Bytes("1\r\nA\0B\r\n\xFF\xFE\r\n1\r\n\0\r\n", 18),
     {Art(Bytes("A\0B", 3), "\xFF\xFE", {Bytes("\0", 1)})}},
    // The escape: a data line "\X" right after the comment ";X" reads as X.
    {"EscapedSemicolonTitle", "1\r\n;;x\r\n\\;x\r\nR\r\n0\r\n", {Art(";x", "R")}},
    {"EscapedFieldsEverywhere",
     "1\r\n;;t\r\n\\;t\r\n;;r\r\n\\;r\r\n1\r\n;" + CtrlZ + "z\r\n\\" + CtrlZ + "z\r\n",
     {Art(";t", ";r", {CtrlZ + "z"})}},
    {"EscapedBackslashAfterArticleComment",
     "1\r\n;\\Article 0\r\n\\\\Article 0\r\nR\r\n0\r\n",
     {Art("\\Article 0", "R")}},
    {"EscapeWithLfLineEnds", "1\n;;x\n\\;x\nR\n0\n", {Art(";x", "R")}},
    {"BackslashAfterMatchingCommentIsDecoded",
     "1\r\n;Article 0\r\n\\Article 0\r\nR\r\n0\r\n",
     {Art("Article 0", "R")}},
    {"BackslashWithoutCommentIsPlain", "1\r\n\\;x\r\n\\\r\n0\r\n", {Art("\\;x", "\\")}},
    {"BackslashAfterOtherCommentIsPlain", "1\r\n;;y\r\n\\;x\r\nR\r\n0\r\n", {Art("\\;x", "R")}},
    {"BackslashAfterEmptyLineIsPlain", "1\r\n;;x\r\n\r\n\\;x\r\n0\r\n", {Art("", "\\;x")}},
    {"BackslashAfterTwoCommentsMatchesTheLast",
     "1\r\n;;x\r\n;other\r\n\\;x\r\nR\r\n0\r\n",
     {Art("\\;x", "R")}},
};

class LoadTable : public StoreFolder, public testing::WithParamInterface<TLoadCase> {};

TEST_P(LoadTable, LoadsTheExpectedCollection) {
    const TLoadCase& Case = GetParam();
    // The stale article has to be gone in every row, including those that expect an empty
    // collection.
    TCollection Articles{Art("stale", "stale", {"stale"})};
    TLoadResult Result = LoadBytes(Case.Bytes, Articles);
    EXPECT_TRUE(Result.Opened);
    EXPECT_EQ(Articles, Case.Expected);
    EXPECT_EQ(Result.Complete, Case.Complete) << LoadProblemText(Result);
    // The problem text goes with Complete: empty when the load is complete, otherwise some text
    // without a line break.
    if (Result.Complete) {
        EXPECT_EQ(LoadProblemText(Result), "");
    } else {
        EXPECT_NE(LoadProblemText(Result), "");
        EXPECT_EQ(LoadProblemText(Result).find('\n'), std::string::npos) << LoadProblemText(Result);
    }
}

INSTANTIATE_TEST_SUITE_P(Format, LoadTable, testing::ValuesIn(LoadCases), CaseName);

TEST_F(StoreFolder, LoadsALineOfOneMegabyte) {
    const std::string Long(1 << 20, 'q');
    TCollection Articles;
    // The long text comes once as a title ended by CR LF and once as the last line, ended only by
    // the end of the file, so both ways of finishing a line are covered at this length.
    LoadBytes("1\r\n" + Long + "\r\nR\r\n1\n" + Long, Articles);
    EXPECT_EQ(Articles, (TArticles{Art(Long, "R", {Long})}));
}

// The scratch copy holds every line that is not a comment, decoded, each ended by CR LF.
struct TScratchCase {
    const char* Name;
    std::string Bytes;
    std::string Scratch;
};

void PrintTo(const TScratchCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// The copy is made of the whole file, not just what the count asks for, so "extra" after a count
// of 0 is kept. In EmptyLinesKept two empty lines stand before the comment and one after it,
// giving three CR LF. In EscapeDecoded the escaped Ctrl-Z is written bare, yet it does not end the
// copy: the 0 after it still arrives. An unescaped line starting with Ctrl-Z does end it, and B is
// left out.
const TScratchCase ScratchCases[] = {
    {"EmptyFile", "", ""},
    {"CommentsDropped", ";Count\r\n1\r\n;Article 0\r\nA\r\nR\r\n0\r\n", "1\r\nA\r\nR\r\n0\r\n"},
    {"LineEndsBecomeCrLf", "1\nA\rB\r\nR\r\r\n0", "1\r\nAB\r\nR\r\n0\r\n"},
    {"EmptyLinesKept", "\n\n;c\n\n", "\r\n\r\n\r\n"},
    {"TrailingLinesKept", "0\r\nextra\r\n;c\r\n", "0\r\nextra\r\n"},
    {"EndsAtCtrlZLine", "1\r\nA" + CtrlZ + "\r\n" + CtrlZ + "\r\nB\r\n", "1\r\nA" + CtrlZ + "\r\n"},
    {"BomSkipped", Bom + ";Count\r\n0\r\n", "0\r\n"},
    {"EscapeDecoded", "1\r\n;;x\r\n\\;x\r\n;" + CtrlZ + "\r\n\\" + CtrlZ + "\r\n0\r\n",
     "1\r\n;x\r\n" + CtrlZ + "\r\n0\r\n"},
};

class ScratchTable : public StoreFolder, public testing::WithParamInterface<TScratchCase> {};

TEST_P(ScratchTable, HoldsTheCommentFreeLines) {
    TCollection Articles;
    // ASSERT rather than EXPECT, since without an opened file there would be no scratch copy worth
    // comparing.
    ASSERT_TRUE(LoadBytes(GetParam().Bytes, Articles).Opened);
    EXPECT_EQ(Get(ScratchFileName), GetParam().Scratch);
    EXPECT_EQ(Get(ArticlesFileName), GetParam().Bytes) << "the load changed the article file";
}

// The prefix Format is shared with LoadTable; the suite's own name keeps the two sets of tests
// apart.
INSTANTIATE_TEST_SUITE_P(Format, ScratchTable, testing::ValuesIn(ScratchCases), CaseName);

TEST_F(StoreFolder, ScratchCopyReplacesALongerOne) {
    // The new copy is 3 bytes long, so any of these 10000 left behind would show as a tail after
    // it.
    Put(ScratchFileName, std::string(10000, 'x'));
    TCollection Articles;
    LoadBytes(";Count\r\n0\r\n", Articles);
    EXPECT_EQ(Get(ScratchFileName), "0\r\n");
}

TEST_F(StoreFolder, ScratchCopyReplacesALinkInsteadOfWritingThroughIt) {
    Put("victim.txt", "keep me");
    // The target is relative and resolves within the test folder, so writing through the link
    // would overwrite victim.txt.
    fs::create_symlink("victim.txt", PathOf(ScratchFileName));
    TCollection Articles;
    ASSERT_TRUE(LoadBytes("1\r\nA\r\nR\r\n0\r\n", Articles).Opened);
    EXPECT_EQ(Get("victim.txt"), "keep me");
    // The name now holds a regular copy in place of the link, and the link's target kept its
    // bytes.
    EXPECT_FALSE(fs::is_symlink(PathOf(ScratchFileName)));
    EXPECT_EQ(Get(ScratchFileName), "1\r\nA\r\nR\r\n0\r\n");
    EXPECT_EQ(Articles, (TArticles{Art("A", "R")}));
}

TEST_F(StoreFolder, ScratchCopyIsLeftInPlaceAndLoadsReplaceTheCollection) {
    // Three empty articles stand in the collection beforehand; the first load must replace them,
    // not append to them.
    TCollection Articles = TArticles(3);
    TArticleStore Store(Folder);
    Put(ArticlesFileName, "1\r\nA\r\nR\r\n0\r\n");
    ASSERT_TRUE(Store.LoadArticles(Articles).Opened);
    EXPECT_EQ(Articles, (TArticles{Art("A", "R")}));
    // The same store loads a second time, now from a file with a count of 0. That has to empty the
    // collection and rewrite the scratch copy left by the first load.
    Put(ArticlesFileName, "0\r\n");
    ASSERT_TRUE(Store.LoadArticles(Articles).Opened);
    EXPECT_TRUE(Articles.empty());
    EXPECT_EQ(Get(ScratchFileName), "0\r\n");
}

}  // namespace
