// Closing the window saves the articles; a failed save asks what to do; a
// load that did not get through keeps the previous file; signals close too.
#include <QTest>
#include <csignal>
#include <ostream>

#include "TestSupport.h"
#include "unSignals.h"

class Shutdown : public TWindowTest {};

TEST_F(Shutdown, AFirstRunCreatesTheFileAtExit) {
    Open();
    ASSERT_FALSE(std::filesystem::exists(File()));
    EXPECT_TRUE(CloseWindow());
    EXPECT_EQ(ReadBytes(File()), CrLfLines({";Count", "0"}));
    EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(Shutdown, TheLoadedArticlesAreWrittenBack) {
    WriteBytes(File(), ThreeArticlesFile());
    Open();
    EXPECT_TRUE(CloseWindow());
    EXPECT_EQ(ReadBytes(File()), ThreeArticlesFile());
    EXPECT_FALSE(std::filesystem::exists(Folder / "Articles.txt.~1~")) << "nothing to keep";
}

namespace {

struct TChoiceCase {
    const char* Name;
    int Answer;
    bool Closes;
    bool Saved;
};

void PrintTo(const TChoiceCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

}  // namespace

class FailedSave : public Shutdown, public testing::WithParamInterface<TChoiceCase> {};

TEST_P(FailedSave, AsksAndDoesWhatTheUserChose) {
    const TChoiceCase& Case = GetParam();
    WriteBytes(File(), ThreeArticlesFile());
    TFailingOps Ops;
    Open(Ops);
    Form->Articles.pop_back();  // a change that a save would store
    Ops.FailErrno = ENOSPC;
    // Retry succeeds: the disk has room again when the user answers.
    Boxes.Then(Case.Answer, [&Ops] { Ops.FailErrno = 0; });

    EXPECT_EQ(CloseWindow(), Case.Closes);
    EXPECT_EQ(Form->isVisible(), !Case.Closes);
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    const TShownBox& Box = Boxes.Shown[0];
    EXPECT_EQ(Box.Buttons, QMessageBox::Retry | QMessageBox::Cancel | QMessageBox::Discard);
    EXPECT_TRUE(Box.Text.contains(QString::fromStdString(File().string())))
        << Box.Text.toStdString();
    EXPECT_TRUE(Box.Text.contains("Disk full")) << Box.Text.toStdString();
    const std::string Expected =
        Case.Saved ? CrLfLines({";Count", "2", ";Article 0", "First", "Ref 1", "3", "a", "b", "c",
                                ";Article 1", "Second", "Ref 2", "1", "only line"})
                   : ThreeArticlesFile();
    EXPECT_EQ(ReadBytes(File()), Expected);
}

INSTANTIATE_TEST_SUITE_P(Choices, FailedSave,
                         testing::Values(TChoiceCase{"Retry", QMessageBox::Retry, true, true},
                                         TChoiceCase{"KeepOpen", QMessageBox::Cancel, false, false},
                                         TChoiceCase{"QuitUnsaved", QMessageBox::Discard, true,
                                                     false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Shutdown, AWindowKeptOpenCanBeSavedLater) {
    TFailingOps Ops;
    Open(Ops);
    Ops.FailErrno = EIO;
    Boxes.Then(QMessageBox::Cancel);
    EXPECT_FALSE(CloseWindow());
    Ops.FailErrno = 0;
    EXPECT_TRUE(CloseWindow());
    EXPECT_EQ(ReadBytes(File()), CrLfLines({";Count", "0"}));
    EXPECT_EQ(Boxes.Shown.size(), 1u);
}

namespace {

struct TBackupCase {
    const char* Name;
    std::string Stored;
    bool LoadFails;  // the load stops on an error
};

void PrintTo(const TBackupCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

}  // namespace

class Backup : public Shutdown, public testing::WithParamInterface<TBackupCase> {};

TEST_P(Backup, AFileNotReadWholeIsKeptAtExit) {
    const TBackupCase& Case = GetParam();
    WriteBytes(File(), Case.Stored);
    WriteBytes(Folder / "Articles.txt.~1~", "an older backup");
    Open();
    EXPECT_EQ(Boxes.Shown.size(), Case.LoadFails ? 1u : 0u);
    const QString Notice = LogLines().last();
    EXPECT_TRUE(Notice.startsWith("Load - incomplete")) << Notice.toStdString();
    EXPECT_TRUE(Notice.contains(QString::fromStdString((Folder / "Articles.txt.~2~").string())))
        << Notice.toStdString();

    EXPECT_TRUE(CloseWindow());
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~2~"), Case.Stored);
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~1~"), "an older backup");
    EXPECT_TRUE(LogLines().last().contains("Articles.txt.~2~"));
}

INSTANTIATE_TEST_SUITE_P(
    Loads, Backup,
    testing::Values(TBackupCase{"LinesLeftUnread", CrLfLines({"1", "T", "R", "0", "left over"}),
                                false},
                    TBackupCase{"LoadStopped", CrLfLines({";Count", "-1", "T"}), true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Shutdown, NoBackupNoticeForAFileReadWhole) {
    WriteBytes(File(), ThreeArticlesFile());
    Open();
    EXPECT_FALSE(LogLines().join('\n').contains("incomplete"));
}

TEST_F(Shutdown, ATerminationSignalClosesAndSaves) {
    WriteBytes(File(), ThreeArticlesFile());
    Open();
    CloseOnTerminationSignals(*Form);
    Form->Articles.pop_back();
    std::raise(SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Form->isVisible(); }, 5000));
    EXPECT_EQ(ReadBytes(File()).value_or("").substr(0, 11), CrLfLines({";Count", "2"}));
}
