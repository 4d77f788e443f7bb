// Nothing stored is lost through the window when a system call fails: faults
// injected into the save at closing and into the load at start-up.
#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "reliability_fixture.h"

using namespace kz;

namespace fs = std::filesystem;

namespace {

bool IsArticleFile(const std::string& Name) {
    return Name == ArticlesFileName;
}
bool IsScratchFile(const std::string& Name) {
    return Name == ScratchFileName;
}

}  // namespace

// ---------------------------------------------------------------------------
// Faults injected into the save that runs when the window closes.

namespace {

struct TSaveFaultCase {
    const char* Name;
    TFaultOps::TFault Fault;
    const char* Message;  // nullptr: the save must get through all the same
};

void PrintTo(const TSaveFaultCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

}  // namespace

class SaveFault : public Reliability, public testing::WithParamInterface<TSaveFaultCase> {};

TEST_P(SaveFault, TheOldFileAndTheWindowsArticlesSurviveAndRetrySavesThem) {
    const TSaveFaultCase& Case = GetParam();
    TFaultOps& Ops = Faults;
    OpenThreeAndStoreAFourth(Ops);
    Ops.Reset(Case.Fault);
    Boxes.Then(QMessageBox::Retry, [&] {
        // The moment after the fault, before the user answers.
        EXPECT_EQ(ReadBytes(File()), ThreeArticlesFile()) << "the old file was touched";
        EXPECT_EQ(TempFiles(Folder), std::vector<std::string>{});
        EXPECT_EQ(Form->GetArticles(), Stored());
        Ops.Disarm();
    });

    EXPECT_TRUE(CloseWindow());
    EXPECT_TRUE(Ops.Fired()) << "the fault was never reached";
    if (Case.Message) {
        ASSERT_EQ(Boxes.Shown.size(), 1u);
        const QString Shown = Boxes.Shown[0].Text;
        EXPECT_TRUE(Shown.contains("\"" + Text(File()) + "\"")) << Shown.toStdString();
        EXPECT_TRUE(Shown.contains(QStringLiteral(": %1.").arg(Case.Message)))
            << Shown.toStdString();
        EXPECT_FALSE(Shown.contains(".Articles.txt.")) << "names a file that no longer exists";
    } else {
        EXPECT_TRUE(Boxes.Shown.empty());
    }
    EXPECT_EQ(ReadBytes(File()), FourArticlesFile());
    EXPECT_EQ(TempFiles(Folder), std::vector<std::string>{});
    EXPECT_EQ(BackupNames(), std::vector<std::string>{}) << "nothing needed keeping";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SaveFault,
    testing::Values(
        // A full disk stays full (every call fails) until the user answers: the
        // save's second try, after the scratch copy went, fails as well.
        TSaveFaultCase{"CreateDiskFull", {TOp::Open, 0, ENOSPC, IsTempFileName}, "Disk full"},
        TSaveFaultCase{"WriteDiskFull", {TOp::Write, 0, ENOSPC, IsTempFileName}, "Disk full"},
        TSaveFaultCase{"WriteIOError", {TOp::Write, 1, EIO, IsTempFileName}, "I/O error 5"},
        TSaveFaultCase{"FsyncIOError", {TOp::Fsync, 1, EIO, IsTempFileName}, "I/O error 5"},
        TSaveFaultCase{"FsyncDiskFull", {TOp::Fsync, 0, ENOSPC, IsTempFileName}, "Disk full"},
        TSaveFaultCase{"CloseIOError", {TOp::Close, 1, EIO, IsTempFileName}, "I/O error 5"},
        TSaveFaultCase{"RenameIOError", {TOp::Rename, 1, EIO}, "I/O error 5"},
        TSaveFaultCase{"RenameDenied", {TOp::Rename, 1, EPERM}, "File access denied"},
        TSaveFaultCase{"EveryWriteShort", {TOp::Write, 0, 0}, nullptr},
        // The folder is synced after the new file is in place.
        TSaveFaultCase{
            "FolderFsyncFails",
            {TOp::Fsync, 1, EIO, [](const std::string& Name) { return !IsTempFileName(Name); }},
            nullptr}),
    CaseName);

// ---------------------------------------------------------------------------
// Faults injected into the load at start-up.

namespace {

struct TLoadFaultCase {
    const char* Name;
    bool (*Where)(const std::string&);
};

void PrintTo(const TLoadFaultCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

}  // namespace

class LoadFault : public Reliability, public testing::WithParamInterface<TLoadFaultCase> {};

TEST_P(LoadFault, IsReportedAndTheFileIsKeptAsTheBackupTheLogNamed) {
    WriteBytes(File(), ThreeArticlesFile());
    TFaultOps& Ops = Faults;
    Ops.Reset(TFaultOps::TFault{TOp::Read, 1, EIO, GetParam().Where});
    Open(Ops);
    ASSERT_TRUE(Ops.Fired());
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Boxes.Shown[0].Text.toStdString(), "I/O error 5.");
    const QString Backup = Text(Folder / "Articles.txt.~1~");
    EXPECT_EQ(LastLog(),
              QStringLiteral("Load - incomplete (I/O error 5); the previous file will be kept as "
                             "\"%1\" when the articles are saved")
                  .arg(Backup)
                  .toStdString());
    EXPECT_FALSE(LogText().contains("Load - Ok"));

    Ops.Disarm();
    TCapturedMessages Messages;
    EXPECT_TRUE(CloseWindow());
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~1~"), ThreeArticlesFile());
    EXPECT_EQ(BackupNames(), std::vector<std::string>{"Articles.txt.~1~"});
    const QString Told = QStringLiteral("Save - the previous file was kept as \"%1\"").arg(Backup);
    EXPECT_EQ(LastLog(), Told.toStdString());
    EXPECT_TRUE(Messages.Lines().contains(Told));
    // What the window held when it closed is what the file now holds.
    TCollection Saved;
    TArticleStore(Folder).LoadArticles(Saved);
    EXPECT_EQ(Saved, Form->GetArticles());
}

INSTANTIATE_TEST_SUITE_P(Reads, LoadFault,
                         testing::Values(TLoadFaultCase{"ArticleFile", IsArticleFile}), CaseName);

// A scratch copy that fails is read around: every article is there, no box,
// and the log says how they were read.
TEST_F(Reliability, AFailedScratchCopyIsReadAroundAndLogged) {
    WriteBytes(File(), ThreeArticlesFile());
    TFaultOps& Ops = Faults;
    Ops.Reset(TFaultOps::TFault{TOp::Read, 1, EIO, IsScratchFile});
    Open(Ops);
    ASSERT_TRUE(Ops.Fired());
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_TRUE(LogText().contains("Load - Ok Count = 3"));
    EXPECT_TRUE(
        LogText().contains("Load - \"Artices_tmp.txt\" could not be written (I/O error 5); the "
                           "articles were read straight from \"Articles.txt\""))
        << LogText().toStdString();
}

// A nearly full disk: the close fits once the start's scratch copy is gone.
TEST_F(Reliability, AFullDiskAtClosingMakesRoomWithTheScratchCopy) {
    TArticles Many;
    for (int Index = 0; Index < 500; ++Index)
        Many.push_back({"T" + std::to_string(Index), "R", {std::string(200, 'x')}});
    WriteBytes(File(), SavedBytes(Many));
    TFaultOps& Ops = Faults;
    Open(Ops);
    const std::uint64_t Scratch = fs::file_size(Folder / ScratchFileName);
    StoreNewArticle("Fourth");
    Many.push_back({"Fourth", "", {}});
    const std::string New = SavedBytes(Many);
    Ops.Disk = TFaultOps::TDisk{Folder, fs::file_size(File()) + Scratch + New.size() - Scratch / 2};
    EXPECT_TRUE(CloseWindow());
    EXPECT_TRUE(Boxes.Shown.empty()) << Boxes.Shown.front().Text.toStdString();
    EXPECT_EQ(ReadBytes(File()), New);
    EXPECT_TRUE(LogLines().contains(
        QStringLiteral("Save - \"Artices_tmp.txt\" was removed to make room for the save (Disk "
                       "full), and the save was tried again")))
        << LogText().toStdString();
}

TEST_F(Reliability, ASaveRetriedAfterAFailedLoadStillKeepsTheFile) {
    const std::string Stored = CrLfLines({";Count", "-1", "T"});
    WriteBytes(File(), Stored);
    TFaultOps& Ops = Faults;
    Open(Ops);
    Ops.Reset(TFaultOps::TFault{TOp::Rename, 1, EIO});
    Boxes.Then(QMessageBox::Retry, [&] {
        EXPECT_EQ(ReadBytes(File()), Stored);
        Ops.Disarm();
    });
    TCapturedMessages Messages;
    EXPECT_TRUE(CloseWindow());
    EXPECT_EQ(Boxes.Shown.size(), 2u) << "the load's report and the failed save's";

    const QString Told = LogLines().last();
    ASSERT_TRUE(Told.startsWith("Save - the previous file was kept as")) << Told.toStdString();
    // The failed attempt took its backup back: the retry keeps the file under
    // the name the load's log gave.
    EXPECT_EQ(BackupNames(), std::vector<std::string>{"Articles.txt.~1~"});
    EXPECT_TRUE(Told.contains(Text(Folder / "Articles.txt.~1~"))) << Told.toStdString();
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~1~"), Stored);
    TCollection Saved;
    TArticleStore(Folder).LoadArticles(Saved);
    EXPECT_EQ(Saved, Form->GetArticles());
}
