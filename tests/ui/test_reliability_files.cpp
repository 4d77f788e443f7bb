// Nothing stored is lost through the window when the folder holds strange
// files at start-up: a directory or a named pipe under the file's name, counts
// out of range, lines a save would not write back, binary garbage, and a
// hard-linked file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRegularExpression>
#include <chrono>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Watchdog.h"
#include "reliability_fixture.h"

using namespace kz;

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Hostile files found at start-up.

TEST_F(Reliability, ADirectoryNamedLikeTheFileIsLeftAloneWhenTheUserQuits) {
    fs::create_directory(File());
    WriteBytes(File() / "inside", "kept");
    Open();
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_FALSE(LogText().contains("Load - Ok"));
    EXPECT_TRUE(LogText().contains("not a regular file")) << LogText().toStdString();
    EXPECT_FALSE(LogText().contains("will be kept")) << "no backup can be made of a directory";
    EXPECT_TRUE(LogText().contains("cannot be saved to it"));

    Boxes.Then(QMessageBox::Retry);  // still a directory: refused again
    Boxes.Then(QMessageBox::Discard);
    EXPECT_TRUE(CloseWindow());
    ASSERT_EQ(Boxes.Shown.size(), 2u);
    for (const TShownBox& Box : Boxes.Shown)
        EXPECT_TRUE(Box.Text.contains(": File access denied.")) << Box.Text.toStdString();
    EXPECT_EQ(ReadBytes(File() / "inside"), "kept");
    EXPECT_EQ(TempFiles(Folder), std::vector<std::string>{});
    EXPECT_EQ(BackupNames(), std::vector<std::string>{});
}

TEST_F(Reliability, ANamedPipeDoesNotBlockTheStartOrTheSave) {
    ASSERT_EQ(mkfifo(File().c_str(), 0644), 0);
    ASSERT_TRUE(EndsWithoutBlocking(File(), [this] { Open(); }));
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_FALSE(LogText().contains("Load - Ok"));
    EXPECT_TRUE(LogText().contains("not a regular file")) << LogText().toStdString();
    EXPECT_FALSE(LogText().contains("will be kept"));

    Boxes.Then(QMessageBox::Discard);
    bool Closed = false;
    ASSERT_TRUE(EndsWithoutBlocking(File(), [&] { Closed = CloseWindow(); }));
    EXPECT_TRUE(Closed);
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_TRUE(Boxes.Shown[0].Text.contains(": File access denied."));
    EXPECT_TRUE(fs::is_fifo(File()));
}

namespace {

struct TBadFileCase {
    const char* Name;
    std::string Stored;
    const char* Message;  // the error report at start-up
};

void PrintTo(const TBadFileCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

}  // namespace

class BadFile : public Reliability, public testing::WithParamInterface<TBadFileCase> {};

TEST_P(BadFile, IsReportedAndKeptAsABackupAtExit) {
    const TBadFileCase& Case = GetParam();
    WriteBytes(File(), Case.Stored);
    Open();
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text.toStdString(), Case.Message);
    EXPECT_TRUE(LogLines().last().startsWith("Load - incomplete")) << LogText().toStdString();
    EXPECT_TRUE(LogLines().last().contains(Text(Folder / "Articles.txt.~1~")));

    // A change made after the failed load is saved, not lost.
    Click(Button("ButtonNew"));
    QTest::keyClicks(TitleEdit(), "Fourth");
    Click(OkButton());
    ASSERT_EQ(ArticlesOf(Form->GetArticles()).back(), (TArticle{"Fourth", "", {}}));
    EXPECT_TRUE(CloseWindow());
    EXPECT_EQ(Boxes.Shown.size(), 1u) << "the save is not refused";
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~1~"), Case.Stored);
    TCollection Saved;
    TArticleStore(Folder).LoadArticles(Saved);
    EXPECT_EQ(Saved, Form->GetArticles());
}

INSTANTIATE_TEST_SUITE_P(
    Counts, BadFile,
    testing::Values(TBadFileCase{"ArticleCountMinusOne", CrLfLines({";Count", "-1", "T"}),
                                 "Range check error."},
                    TBadFileCase{"ArticleCountInt32Max",
                                 CrLfLines({";Count", "2147483647", "T", "R", "0"}),
                                 "Range check error."},
                    TBadFileCase{"LineCountMinusOne",
                                 CrLfLines({";Count", "2", ";Article 0", "A", "R", "1", "line",
                                            ";Article 1", "B", "R", "-1", "lost?"}),
                                 "Range check error."}),
    CaseName);

namespace {

// A file in the writer's format with one thing changed, the count the log
// gives, and why the log says a save would not write it back as it is; or,
// for a load that left lines unread, the reason of its "incomplete".
struct TOddFileCase {
    const char* Name;
    std::vector<std::string> Lines;
    int Count;
    const char* Why;
    const char* Unread = nullptr;
};

void PrintTo(const TOddFileCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Two articles under the count line Count.
std::vector<std::string> TwoArticles(const char* Count) {
    return {";Count", Count, ";Article 0", "A", "R", "0", ";Article 1", "B", "R", "0"};
}

}  // namespace

class OddFile : public Reliability, public testing::WithParamInterface<TOddFileCase> {};

// The log names what a save would not write back as it is.
TEST_P(OddFile, TheLogNamesTheRealReason) {
    const TOddFileCase& Case = GetParam();
    WriteBytes(File(), CrLfLines(Case.Lines));
    Open();
    const QString Backup = Text(Folder / "Articles.txt.~1~");
    QStringList Expected{QStringLiteral("Load - Ok Count = %1").arg(Case.Count)};
    if (Case.Unread)
        Expected.append(QStringLiteral("Load - incomplete (%1); the previous file will be kept as "
                                       "\"%2\" when the articles are saved")
                            .arg(QString::fromUtf8(Case.Unread), Backup));
    else
        Expected += {QStringLiteral("Load - \"Articles.txt\" holds lines that a save does not "
                                    "write back as they are (%1)")
                         .arg(QString::fromUtf8(Case.Why)),
                     QStringLiteral("Load - the previous file will be kept as \"%1\" when the "
                                    "articles are saved")
                         .arg(Backup)};
    EXPECT_EQ(LogLines().filter(QRegularExpression("^Load - ")), Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, OddFile,
    testing::Values(
        TOddFileCase{"DigitsThenLetters", TwoArticles("2abc"), 2,
                     "the count line is not plain digits"},
        TOddFileCase{"LeadingBlanks", TwoArticles("  2"), 2, "the count line is not plain digits"},
        TOddFileCase{"Hexadecimal", TwoArticles("$2"), 2, "the count line is not plain digits"},
        TOddFileCase{"PlusSign", TwoArticles("+2"), 2, "the count line is not plain digits"},
        // Digits past what a count holds wrap to a small count, which the save writes.
        TOddFileCase{"DigitsThatWrap", TwoArticles("4294967298"), 2,
                     "the count line is not plain digits"},
        TOddFileCase{"CountLargerThanTheArticles", TwoArticles("3"), 3,
                     "the count is larger than the articles present"},
        TOddFileCase{"CountWithoutDigits", TwoArticles("two"), 0, nullptr,
                     "the count line of \"Articles.txt\" holds no digits and was read as 0; the "
                     "lines after it were not read"},
        TOddFileCase{"LinesAfterTheLastArticle",
                     {";Count", "1", ";Article 0", "A", "R", "0", "more"},
                     1,
                     nullptr,
                     "lines after the last article in \"Articles.txt\" were not read"},
        TOddFileCase{"TextAfterAnEndOfFileMark",
                     {";Count", "1", ";Article 0", "A", "R", "0", "\x1A", "more"},
                     1,
                     nullptr,
                     "the text after an end-of-file mark in \"Articles.txt\" was not read"},
        TOddFileCase{"LineCountNotPlain",
                     {";Count", "1", ";Article 0", "A", "R", "+1", "line"},
                     1,
                     "a line count is not plain digits"},
        TOddFileCase{"LineCountDigitsThatWrap",
                     {";Count", "1", ";Article 0", "A", "R", "4294967297", "line"},
                     1,
                     "a line count is not plain digits"},
        TOddFileCase{"LastArticleShort",
                     {";Count", "1", ";Article 0", "A", "R", "3", "line"},
                     1,
                     "the last article has fewer lines than its count"},
        TOddFileCase{"EmptyLinesAfterTheLastArticle",
                     {";Count", "1", ";Article 0", "A", "R", "0", "", ""},
                     1,
                     "empty lines follow the last article"},
        TOddFileCase{"ANoteOfOnesOwn",
                     {";Count", "1", ";my note", ";Article 0", "A", "R", "0"},
                     1,
                     "comments, line ends or marks"}),
    CaseName);

TEST_F(Reliability, BinaryGarbageNeverCrashesAndIsKeptUnlessReadWhole) {
    const QStringList Known = {"Range check error.", "Out of memory."};
    for (unsigned Seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(Seed);
        std::mt19937 Random(Seed);
        std::string Garbage(4096, '\0');
        for (char& Byte : Garbage) Byte = static_cast<char>(Random() & 0xFF);
        if (Seed == 4) Garbage.insert(0, "3\r\n");  // a plausible count, then garbage
        WriteBytes(File(), Garbage);
        Open();
        for (const TShownBox& Box : Boxes.Shown)
            EXPECT_TRUE(Known.contains(Box.Text)) << Box.Text.toStdString();
        const bool Incomplete = LogText().contains("Load - incomplete");
        EXPECT_TRUE(Incomplete || LogText().contains("Load - Ok")) << LogText().toStdString();
        EXPECT_TRUE(CloseWindow());

        TCollection Saved;
        TArticleStore(Folder).LoadArticles(Saved);
        EXPECT_EQ(Saved, Form->GetArticles());
        if (Incomplete) {
            EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~1~"), Garbage);
        }
        Form.reset();
        Boxes.Shown.clear();
        for (const auto& Entry : fs::directory_iterator(Folder)) fs::remove(Entry.path());
    }
}

// A hard-linked file is rewritten in place; the copy of its old contents
// that the save keeps meanwhile is no change on disk: a normal close shows no
// box, logs no backup and leaves none.
TEST_F(Reliability, AHardLinkedFileClosesWithoutABoxOrABackup) {
    WriteBytes(File(), ThreeArticlesFile());
    const fs::path Other = Folder / "elsewhere.txt";
    fs::create_hard_link(File(), Other);
    OpenThreeAndStoreAFourth(TFileOps::System());
    TCapturedMessages Messages;
    EXPECT_TRUE(CloseWindow());
    EXPECT_TRUE(Boxes.Shown.empty()) << Boxes.Shown[0].Text.toStdString();
    EXPECT_FALSE(LogText().contains("Save - the previous file was kept"));
    EXPECT_EQ(BackupNames(), std::vector<std::string>{});
    EXPECT_EQ(ReadBytes(File()), FourArticlesFile());
    EXPECT_EQ(ReadBytes(Other), FourArticlesFile()) << "the link was cut";
}

// An in-place save was cut short, and the copy of the old contents its mark
// names is gone: the start tells it in a box once the window is up, and in the
// log, and keeps the file as the save left it under a backup name.
TEST_F(Reliability, ACutSaveWhoseCopyIsGoneIsToldInABox) {
    WriteBytes(File(), ThreeArticlesFile());
    fs::create_hard_link(File(), Folder / "elsewhere.txt");
    WriteBytes(Folder / "Articles.txt.saving", "KZ in-place save\nArticles.txt.~1~\n999 1\n");
    Open();
    QTest::qWait(50);  // the box waits for the window to be up
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Icon, QMessageBox::Warning);
    EXPECT_TRUE(Boxes.Shown[0].Text.contains(QStringLiteral("is gone")))
        << Boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(LogText().contains(QStringLiteral(
        "Load - the save of \"Articles.txt\" was cut short, and the copy of its articles, "
        "\"Articles.txt.~1~\", is gone; the file as the save left it was kept as "
        "\"Articles.txt.~2~\"")))
        << LogText().toStdString();
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~2~"), ThreeArticlesFile());
    EXPECT_FALSE(fs::exists(Folder / "Articles.txt.saving"));
}
