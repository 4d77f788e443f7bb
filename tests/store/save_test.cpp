// Writing the article file: the exact bytes, round trips and the escape.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "Fixtures.h"
#include "unStoreText.h"

using namespace kz;

namespace {

const std::string CtrlZ = "\x1A";
const std::string Nul(1, '\0');

struct TWriteCase {
    const char* Name;
    TArticles Articles;
    std::vector<std::string> Lines;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const TWriteCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const TWriteCase WriteCases[] = {
    {"Empty", {}, {";Count", "0"}},
    {"OneArticleTwoLines",
     {Art("Title", "Reference", {"first", "second"})},
     {";Count", "1", ";Article 0", "Title", "Reference", "2", "first", "second"}},
    {"SecondArticleWithEmptyRefAndNoText",
     {Art("Title", "Reference", {"first", "second"}), Art("Other", "")},
     {";Count", "2", ";Article 0", "Title", "Reference", "2", "first", "second", ";Article 1",
      "Other", "", "0"}},
    {"EmptyFields", {Art("", "", {""})}, {";Count", "1", ";Article 0", "", "", "1", ""}},
    {"SemicolonFieldsAreEscaped",
     {Art(";t", ";", {";Count", "plain"})},
     {";Count", "1", ";Article 0", ";;t", "\\;t", ";;", "\\;", "2", ";;Count", "\\;Count",
      "plain"}},
    {"CtrlZFieldsAreEscaped",
     {Art(CtrlZ, "R", {CtrlZ + "end", "a" + CtrlZ})},
     {";Count", "1", ";Article 0", ";" + CtrlZ, "\\" + CtrlZ, "R", "2", ";" + CtrlZ + "end",
      "\\" + CtrlZ + "end", "a" + CtrlZ}},
    {"BackslashTitleMatchingItsCommentIsEscaped",
     {Art("\\Article 0", "\\Article 0"), Art("\\Article 0", "R")},
     {";Count", "2", ";Article 0", ";\\Article 0", "\\\\Article 0", "\\Article 0", "0",
      ";Article 1", "\\Article 0", "R", "0"}},
    {"OtherBackslashFieldsArePlain",
     {Art("\\", "\\;x", {"\\Article 0", "\\"})},
     {";Count", "1", ";Article 0", "\\", "\\;x", "2", "\\Article 0", "\\"}},
};

class WriteTable : public StoreFolder, public testing::WithParamInterface<TWriteCase> {};

TEST_P(WriteTable, WritesExactlyTheseLines) {
    EXPECT_EQ(SaveHere(GetParam().Articles), CrLfLines(GetParam().Lines));
}

INSTANTIATE_TEST_SUITE_P(Format, WriteTable, testing::ValuesIn(WriteCases), CaseName);

// Collections whose fields hold every kind of awkward byte.
std::vector<TArticles> AwkwardCollections() {
    const std::string Mb(1 << 20, 'm');
    // Fields about as long as the save starts to write a field from where it
    // is rather than copy it (16 KB), beside short ones and escaped.
    const auto Long = [](std::size_t Size, char Byte) { return std::string(Size, Byte); };
    const std::size_t From = 16 << 10;
    return {
        {},
        {Art("", "")},
        {Art(";", ";", {";", ";;", "; "})},
        {Art(";Article 0", ";Count", {";Article 1"})},
        {Art("\\", "\\\\", {"\\;", "\\;x", "\\" + CtrlZ})},
        {Art("\\Article 0", "\\Article 0", {"\\Article 0"}), Art("\\Article 1", "x")},
        {Art(CtrlZ, CtrlZ + CtrlZ, {CtrlZ, CtrlZ + "x", "x" + CtrlZ})},
        {Art("\xFF\xFE\x80", "\xC3\x28 \xE2\x82", {"\xED\xA0\x80", "\xEF\xBB\xBF"})},
        {Art(Nul, "a" + Nul + "b", {Nul + Nul, Nul + ";"})},
        {Art("Заголовок", "Журнал, 2024", {"Текст статьи", "第二行"})},
        {Art(Mb, Mb, {Mb, ";" + Mb})},
        {Art(Long(From - 1, 't'), Long(From, 'r'),
             {Long(From + 1, 'x'), "", ";" + Long(From, 'e')}),
         Art("short", "", {Long(From, 'y'), "z"}), Art(Long(From, 'l'), "last")},
        {Art("1", "2", {"3"}), Art("", "", {"", "", ""}), Art("\t ", " ", {" "})},
    };
}

TEST_F(StoreFolder, SavedCollectionsLoadBackEqual) {
    for (const TArticles& Original : AwkwardCollections()) {
        SCOPED_TRACE(testing::Message() << "collection of " << Original.size());
        SaveHere(Original);
        TCollection Loaded;
        TLoadResult Result = TArticleStore(Folder).LoadArticles(Loaded);
        EXPECT_TRUE(Result.Opened);
        EXPECT_TRUE(Result.Complete) << LoadProblemText(Result);
        EXPECT_TRUE(Loaded == Original);
    }
}

TEST_F(StoreFolder, WrittenFilesLoadedAndSavedComeBackByteIdentical) {
    for (const TArticles& Original : AwkwardCollections()) {
        SCOPED_TRACE(testing::Message() << "collection of " << Original.size());
        const std::string Written = SaveHere(Original);
        TArticleStore Store(Folder);
        TCollection Loaded;
        Store.LoadArticles(Loaded);
        EXPECT_FALSE(Store.SaveArticles(Loaded).has_value()) << "made a backup";
        EXPECT_TRUE(Get(ArticlesFileName) == Written);
    }
}

TEST_F(StoreFolder, HandWrittenFileInWrittenFormComesBackByteIdentical) {
    const std::string Written = CrLfLines({";Count",
                                           "3",
                                           ";Article 0",
                                           ";;semi",
                                           "\\;semi",
                                           "ref with \\",
                                           "2",
                                           "",
                                           ";" + CtrlZ,
                                           "\\" + CtrlZ,
                                           ";Article 1",
                                           ";\\Article 1",
                                           "\\\\Article 1",
                                           "",
                                           "0",
                                           ";Article 2",
                                           "\\Article 1",
                                           "\xFF",
                                           "1",
                                           "x" + CtrlZ});
    Put(ArticlesFileName, Written);
    TArticleStore Store(Folder);
    TCollection Loaded;
    ASSERT_TRUE(Store.LoadArticles(Loaded).Complete);
    EXPECT_EQ(Loaded, (TArticles{Art(";semi", "ref with \\", {"", CtrlZ}), Art("\\Article 1", ""),
                                 Art("\\Article 1", "\xFF", {"x" + CtrlZ})}));
    Store.SaveArticles(Loaded);
    EXPECT_EQ(Get(ArticlesFileName), Written);
}

TEST_F(StoreFolder, TrailingLinesAreNotWrittenBack) {
    TArticleStore Store(Folder);
    Put(ArticlesFileName, "1\r\nA\r\nR\r\n0\r\nextra\r\n");
    TCollection Articles;
    Store.LoadArticles(Articles);
    Store.SaveArticles(Articles);
    EXPECT_EQ(Get(ArticlesFileName), CrLfLines({";Count", "1", ";Article 0", "A", "R", "0"}));
}

// Reads a file by the plain rules alone: comments dropped, the rest by position.
TArticles ReadByPlainRules(std::string_view Bytes) {
    std::vector<std::string> Lines;
    for (std::size_t Start = 0; Start < Bytes.size();) {
        std::size_t End = std::min(Bytes.find('\n', Start), Bytes.size());
        std::string Line(Bytes.substr(Start, End - Start));
        std::erase(Line, '\r');
        Start = End + 1;
        if (Line.starts_with('\x1A')) break;
        if (!Line.starts_with(';')) Lines.push_back(Line);
    }
    std::size_t Next = 0;
    auto Take = [&] { return Next < Lines.size() ? Lines[Next++] : std::string(); };
    TArticles Articles(std::stoul(Take()));
    for (TArticle& Article : Articles) {
        Article.Title = Take();
        Article.Ref = Take();
        Article.Text.resize(std::stoul(Take()));
        for (std::string& Line : Article.Text) Line = Take();
    }
    return Articles;
}

TEST_F(StoreFolder, PlainReaderFindsEveryFieldInPlace) {
    const TArticles Original{
        Art(";t", "after", {";1", "2", CtrlZ + "3", "4"}),
        Art("\\Article 1", ";r", {"\\Article 1"}),
        Art("plain", "plain", {"plain"}),
    };
    // The escaped fields come back with a backslash in front; all others as they were.
    const TArticles Plain{
        Art("\\;t", "after", {"\\;1", "2", "\\" + CtrlZ + "3", "4"}),
        Art("\\\\Article 1", "\\;r", {"\\Article 1"}),
        Art("plain", "plain", {"plain"}),
    };
    EXPECT_EQ(ReadByPlainRules(SaveHere(Original)), Plain);
}

}  // namespace
