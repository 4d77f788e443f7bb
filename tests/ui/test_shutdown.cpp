// Closing the window saves the articles; changes that "Ok" has not stored are
// asked about; a failed save asks what to do; a load that did not get through
// keeps the previous file; signals close too, without asking, and keep what
// was typed and not stored for the next start.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <csignal>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "FaultOps.h"
#include "Processes.h"
#include "WindowTest.h"
#include "reliability_fixture.h"
#include "unApplication.h"
#include "unJournal.h"
#include "unStore.h"

using namespace kz;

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

// Every save fails at its first step, creating the temporary file.
const TFaultOps::TFault NoSave{TOp::Open, 0, ENOSPC, IsTempFileName};

}  // namespace

class FailedSave : public Shutdown, public testing::WithParamInterface<TChoiceCase> {};

TEST_P(FailedSave, AsksAndDoesWhatTheUserChose) {
    const TChoiceCase& Case = GetParam();
    WriteBytes(File(), ThreeArticlesFile());
    TFaultOps& Ops = Faults;
    Open(Ops);
    StoreNewArticle("Fourth");  // a change that a save would store
    Ops.Reset(NoSave);
    // Retry succeeds: the disk has room again when the user answers.
    Boxes.Then(Case.Answer, [&Ops] { Ops.Disarm(); });

    EXPECT_EQ(CloseWindow(), Case.Closes);
    EXPECT_EQ(Form->isVisible(), !Case.Closes);
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    const TShownBox& Box = Boxes.Shown[0];
    EXPECT_EQ(Box.Buttons, QMessageBox::Retry | QMessageBox::Cancel | QMessageBox::Discard);
    EXPECT_TRUE(Box.Text.contains(QString::fromStdString(File().string())))
        << Box.Text.toStdString();
    EXPECT_TRUE(Box.Text.contains("Disk full")) << Box.Text.toStdString();
    TArticles Four = ThreeArticles;
    Four.push_back({"Fourth", "", {}});
    const std::string Expected = Case.Saved ? SavedBytes(Four) : ThreeArticlesFile();
    EXPECT_EQ(ReadBytes(File()), Expected);
}

INSTANTIATE_TEST_SUITE_P(Choices, FailedSave,
                         testing::Values(TChoiceCase{"Retry", QMessageBox::Retry, true, true},
                                         TChoiceCase{"KeepOpen", QMessageBox::Cancel, false, false},
                                         TChoiceCase{"QuitUnsaved", QMessageBox::Discard, true,
                                                     false}),
                         CaseName);

TEST_F(Shutdown, AWindowKeptOpenCanBeSavedLater) {
    TFaultOps& Ops = Faults;
    Open(Ops);
    Ops.Reset(TFaultOps::TFault{TOp::Open, 0, EIO, IsTempFileName});
    Boxes.Then(QMessageBox::Cancel);
    EXPECT_FALSE(CloseWindow());
    Ops.Disarm();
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
    CaseName);

TEST_F(Shutdown, NoBackupNoticeForAFileReadWhole) {
    WriteBytes(File(), ThreeArticlesFile());
    Open();
    EXPECT_FALSE(LogLines().join('\n').contains("incomplete"));
}

namespace {

struct TUnstoredCase {
    const char* Name;
    QMessageBox::StandardButton Answer;
    bool Closes;
    const char* SavedTitle;  // of the second article
};

void PrintTo(const TUnstoredCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

}  // namespace

class UnstoredChanges : public Shutdown, public testing::WithParamInterface<TUnstoredCase> {
  protected:
    // Opens the second of three articles and types into its title.
    void EditSecond() {
        WriteBytes(File(), ThreeArticlesFile());
        Open();
        ClickRow(1);
        QTest::keyClick(TitleEdit(), Qt::Key_End);
        QTest::keyClicks(TitleEdit(), " edited");
    }
};

// A real modal box, answered while it runs.
TEST_P(UnstoredChanges, AreAskedAboutOnceAtClosing) {
    const TUnstoredCase& Case = GetParam();
    EditSecond();
    TModalBoxes Modal;
    Modal.Then(Case.Answer);
    EXPECT_EQ(CloseWindow(), Case.Closes);
    ASSERT_EQ(Modal.Shown.size(), 1u);
    EXPECT_EQ(Modal.TimedOut, 0);
    EXPECT_EQ(Modal.Shown[0].Buttons,
              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    EXPECT_TRUE(Modal.Shown[0].Text.contains("not stored")) << Modal.Shown[0].Text.toStdString();
    if (!Case.Closes) {
        // Back to the article, the edit still there, nothing written.
        EXPECT_TRUE(Article().isVisible());
        EXPECT_EQ(Article().GetTitle(), "Second edited");
        EXPECT_EQ(ReadBytes(File()), ThreeArticlesFile());
        return;
    }
    TCollection Saved;
    TArticleStore(Folder).LoadArticles(Saved);
    ASSERT_EQ(Saved.size(), 3u);
    EXPECT_EQ(Saved.Article(1).Title, Case.SavedTitle);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UnstoredChanges,
    testing::Values(TUnstoredCase{"Store", QMessageBox::Save, true, "Second edited"},
                    TUnstoredCase{"Discard", QMessageBox::Discard, true, "Second"},
                    TUnstoredCase{"GoBack", QMessageBox::Cancel, false, ""}),
    CaseName);

// A close asked for while another window covers this one (from a task bar, at
// the session's end): the window is made active before its question shows, so
// the question comes over it and not over the other window.
TEST_F(Shutdown, TheQuestionOfACoveredWindowComesWithItsWindow) {
    struct TActivations : QObject {
        int Count = 0;
        bool eventFilter(QObject*, QEvent* Event) override {
            if (Event->type() == QEvent::WindowActivate) ++Count;
            return false;
        }
    };
    WriteBytes(File(), ThreeArticlesFile());
    Open();
    ClickRow(1);
    QTest::keyClicks(TitleEdit(), "!");
    QWidget Other;  // the window over this one
    Other.show();
    Other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Other));
    TActivations Activations;
    Form->installEventFilter(&Activations);
    int ActivatedBeforeTheAnswer = -1;
    TModalBoxes Modal;
    Modal.Then(QMessageBox::Cancel, [&] { ActivatedBeforeTheAnswer = Activations.Count; });
    EXPECT_FALSE(CloseWindow());
    ASSERT_EQ(Modal.Shown.size(), 1u);
    EXPECT_GT(ActivatedBeforeTheAnswer, 0);
}

// Typing into any one field is a change to ask about: the title, the
// reference or the text, each alone; "Store" then saves that field.
TEST_F(Shutdown, AnEditOfAnyOneFieldIsAskedAboutAtClosing) {
    struct TCase {
        const char* Field;  // the object name of the control typed into
        TArticle Saved;     // the second article, as saved
    };
    const TCase Cases[] = {
        {"EditTitle", {"Second edited", "Ref 2", {"only line"}}},
        {"EditRef", {"Second", "Ref 2 edited", {"only line"}}},
        {"MemoText", {"Second", "Ref 2", {"only line edited"}}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Field);
        WriteBytes(File(), ThreeArticlesFile());
        Open();
        ClickRow(1);
        QWidget* Field = Find(QStringLiteral("FrameArticle/") + Case.Field);
        ASSERT_NE(Field, nullptr);
        QTest::keyClick(Field, Qt::Key_End);
        QTest::keyClicks(Field, " edited");
        CloseStoringUnstoredChanges();
        TCollection Saved;
        TArticleStore(Folder).LoadArticles(Saved);
        EXPECT_EQ(Saved, (TArticles{ThreeArticles[0], Case.Saved, ThreeArticles[2]}));
    }
}

TEST_F(Shutdown, NoQuestionWithoutUnstoredChanges) {
    struct TCase {
        const char* Name;
        std::function<void()> Act;
    };
    const TCase Cases[] = {
        {"an article opened, not changed", [this] { ClickRow(0); }},
        {"a new article, nothing typed", [this] { Click(Button("ButtonNew")); }},
        {"changes stored with Ok",
         [this] {
             ClickRow(0);
             QTest::keyClicks(TitleEdit(), "!");
             Click(OkButton());
         }},
        {"changes left with Refresh",
         [this] {
             ClickRow(0);
             QTest::keyClicks(TitleEdit(), "!");
             Click(Button("ButtonRefresh"));
         }},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        WriteBytes(File(), ThreeArticlesFile());
        Open();
        Case.Act();
        TModalBoxes Modal;
        EXPECT_TRUE(CloseWindow());
        EXPECT_TRUE(Modal.Shown.empty());
    }
}

TEST_F(Shutdown, ATerminationSignalClosesAndSavesWithoutAsking) {
    WriteBytes(File(), ThreeArticlesFile());
    Open();
    CloseOnShutdownRequests(*Form);
    StoreNewArticle("Fourth");
    ClickRow(1);
    QTest::keyClicks(TitleEdit(), " not stored");
    TModalBoxes Modal;
    std::raise(SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Form->isVisible(); }, 5000));
    EXPECT_TRUE(Modal.Shown.empty()) << Modal.Shown.front().Text.toStdString();
    TArticles Four = ThreeArticles;
    Four.push_back({"Fourth", "", {}});
    EXPECT_EQ(ReadBytes(File()), SavedBytes(Four));
}

namespace {

// Runs a step each time a widget is hidden.
class THideWatch : public QObject {
  public:
    THideWatch(QWidget& Widget, std::function<void()> Step) : Step_(std::move(Step)) {
        Widget.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Hide) Step_();
        return false;
    }

  private:
    std::function<void()> Step_;
};

}  // namespace

// While the box after a failed save is up, another close request that may
// ask (the title bar, a close) does not end the program: the box stays until
// the user answers it.
TEST_F(Shutdown, RequestsWhileAFailedSaveIsAskedAboutWaitForTheAnswer) {
    WriteBytes(File(), ThreeArticlesFile());
    TFaultOps& Ops = Faults;
    Open(Ops);
    CloseOnShutdownRequests(*Form);
    StoreNewArticle("Fourth");
    TArticles Four = ThreeArticles;
    Four.push_back({"Fourth", "", {}});
    const std::string Saved = SavedBytes(Four);
    Ops.Reset(NoSave);
    // Each time the window goes, whether the articles were saved by then.
    std::vector<bool> Hidden;
    THideWatch Watch(*Form, [&] { Hidden.push_back(ReadBytes(File()) == Saved); });
    TModalBoxes Modal;
    Modal.Then(QMessageBox::Retry, [&] {
        CloseFromTitleBar(*Form);
        Form->close();
        Ops.Disarm();  // the retry that the user chooses succeeds
    });
    CloseWindow();
    ASSERT_EQ(Modal.Shown.size(), 1u);
    EXPECT_TRUE(Modal.Shown[0].Text.contains("could not be saved"));
    EXPECT_EQ(Modal.TimedOut, 0);
    EXPECT_EQ(Hidden, std::vector<bool>{true}) << "closed once, after the save";
    EXPECT_EQ(ReadBytes(File()), Saved);
}

namespace {

struct TSignalCase {
    const char* Name;
    int Signal;
};

void PrintTo(const TSignalCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

}  // namespace

// A close that may ask nothing saves what "Ok" stored and keeps the open
// article's typing in a journal of its own against the file just saved; the
// next start opens it again, as after a crash.
class KeptTyping : public Shutdown {
  protected:
    kz::TJournalContents Journal() const {
        return kz::ParseJournal(ReadBytes(Folder / kz::JournalFileName).value_or(""));
    }
    // What the folder holds after such a close, the stored article and the
    // first one's typed title given; then the next start.
    void ExpectKeptThenReopened(const TArticle& Stored, const QString& Typed) {
        TArticles Four = ThreeArticles;
        Four.push_back(Stored);
        EXPECT_EQ(ReadBytes(File()), SavedBytes(Four)) << "the save at closing still runs";
        const kz::TJournalContents Kept = Journal();
        ASSERT_TRUE(Kept.HasHeader) << "the journal with the draft was removed";
        EXPECT_EQ(Kept.Changes, std::vector<kz::TStoredChange>{}) << "the stores are saved";
        EXPECT_EQ(Kept.Run.ArticleCount, 4u);
        EXPECT_EQ(Kept.Run.ArticlesFile.Inode, kz::FileIdOf(kz::TFileOps::System(), File()).Inode)
            << "written against the file just saved";
        ASSERT_TRUE(Kept.Draft);
        EXPECT_TRUE(Kept.Draft->Edit);
        EXPECT_EQ(Kept.Draft->Index, 0u);
        EXPECT_EQ(Kept.Draft->Article.Title, Typed.toStdString());

        Open();
        EXPECT_EQ(Form->GetArticles(), Four);
        EXPECT_TRUE(Article().isVisible());
        EXPECT_EQ(Article().GetTitle(), Typed);
        EXPECT_TRUE(Form->GetIsEdit());
        EXPECT_EQ(Form->GetEditIndex(), 0);
        const QStringList Recovery = LogLines().filter(QStringLiteral("Recovery - "));
        ASSERT_EQ(Recovery.size(), 1) << LogLines().join('\n').toStdString();
        EXPECT_TRUE(
            Recovery[0].startsWith(QStringLiteral("Recovery - the article being edited in "
                                                  "the run of ")))
            << Recovery[0].toStdString();
        EXPECT_TRUE(Recovery[0].endsWith(
            QStringLiteral("is open again; it is stored when you press \"Ok\"")))
            << Recovery[0].toStdString();
    }
};

class SignalledProcess : public KeptTyping, public testing::WithParamInterface<TSignalCase> {};

// The program's own process, closed by a real signal while the first article
// holds typing that "Ok" has not stored.
TEST_P(SignalledProcess, KeepsTheTypingForTheNextStart) {
    WriteBytes(File(), ThreeArticlesFile());
    TDriverProcess Driver({KZ_JOURNAL_DRIVER, Folder.string(), "wait"});
    const auto Deadline = TDriverProcess::TClock::now() + std::chrono::seconds(30);
    std::string Line, Typed;
    while (Typed.empty() && Driver.NextLine(Line, Deadline))
        if (Line.starts_with("W ")) Typed = Line.substr(2);
    ASSERT_EQ(Typed, "First typed");
    Driver.Signal(GetParam().Signal);
    while (Driver.NextLine(Line, Deadline) && Line != "C") {
    }
    EXPECT_EQ(Line, "C");
    const int Status = Driver.Wait();
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
    ExpectKeptThenReopened({"Stored before the signal", "Ref", {"line one", "line two"}},
                           QString::fromStdString(Typed));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledProcess,
                         testing::Values(TSignalCase{"SIGTERM", SIGTERM},
                                         TSignalCase{"SIGINT", SIGINT},
                                         TSignalCase{"SIGHUP", SIGHUP}),
                         CaseName);

// The program's own process on a real X server that goes away while the
// first article holds typing not stored: it saves as at a signal and keeps
// the typing, where it used to end unsaved.
TEST_F(KeptTyping, TheDisplayGoneSavesAndKeepsTheTyping) {
    if (!TXServer::Installed()) GTEST_SKIP() << "no Xvfb (scripts/deps.sh test installs it)";
    WriteBytes(File(), ThreeArticlesFile());
    TXServer Server;
    ASSERT_FALSE(Server.Display().empty()) << "Xvfb did not start";
    const QByteArray Platform = qgetenv("QT_QPA_PLATFORM"), Display = qgetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", QByteArray::fromStdString(Server.Display()));
    TDriverProcess Driver({KZ_JOURNAL_DRIVER, Folder.string(), "wait"});
    qputenv("QT_QPA_PLATFORM", Platform);
    qputenv("DISPLAY", Display);
    const auto Deadline = TDriverProcess::TClock::now() + std::chrono::seconds(30);
    std::string Line, Typed;
    while (Typed.empty() && Driver.NextLine(Line, Deadline))
        if (Line.starts_with("W ")) Typed = Line.substr(2);
    ASSERT_EQ(Typed, "First typed");
    Server.Stop();
    while (Driver.NextLine(Line, Deadline)) {
    }
    Driver.Wait();
    ExpectKeptThenReopened({"Stored before the signal", "Ref", {"line one", "line two"}},
                           QString::fromStdString(Typed));
}

TEST_F(KeptTyping, ASessionEndWithoutQuestionsKeepsTheTyping) {
    WriteBytes(File(), ThreeArticlesFile());
    Open();
    CloseOnShutdownRequests(*Form);
    Click(Button("ButtonNew"));
    TypeText(TitleEdit(), QStringLiteral("Stored"));
    TypeText(RefEdit(), QStringLiteral("Ref"));
    Click(OkButton());
    ClickRow(0);
    QTest::keyClick(TitleEdit(), Qt::Key_End);
    TypeText(TitleEdit(), QStringLiteral(" typed"));
    TModalBoxes Modal;
    EndSessionWithoutQuestions();
    EXPECT_FALSE(Form->isVisible());
    EXPECT_TRUE(Modal.Shown.empty()) << Modal.Shown.front().Text.toStdString();
    Form.reset();
    ExpectKeptThenReopened({"Stored", "Ref", {}}, QStringLiteral("First typed"));
}

namespace {

struct TBoxUpCase {
    const char* Name;
    bool SessionEnd;     // the request is a session end without questions, not SIGTERM
    bool Typed;          // the first article holds typing not stored
    bool SaveFails;      // every save fails
    bool ChangedOnDisk;  // another program added an article meanwhile
    const char* Box;     // what the box that is up says, in part
};

void PrintTo(const TBoxUpCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

}  // namespace

class BoxUpAtASignal : public KeptTyping, public testing::WithParamInterface<TBoxUpCase> {};

// The user closes the window, a box of the close is up, and a real SIGTERM
// arrives: the box goes unanswered, the articles are saved (or, when the save
// fails, left to the journal), the typing is kept as a draft, nothing more is
// shown, and the window closes.
TEST_P(BoxUpAtASignal, TheBoxGoesAndTheCloseEndsWithoutAsking) {
    const TBoxUpCase& Case = GetParam();
    WriteBytes(File(), ThreeArticlesFile());
    TFaultOps& Ops = Faults;
    Open(Ops);
    CloseOnShutdownRequests(*Form);
    StoreNewArticle("Fourth");
    if (Case.Typed) {
        ClickRow(0);
        QTest::keyClick(TitleEdit(), Qt::Key_End);
        TypeText(TitleEdit(), QStringLiteral(" typed"));
    }
    const TArticle Theirs = Art("Theirs", "RT");
    if (Case.ChangedOnDisk) {
        TArticles OnDisk = ThreeArticles;
        OnDisk.push_back(Theirs);
        WriteBytes(File(), SavedBytes(OnDisk));
    }
    if (Case.SaveFails) Ops.Reset(NoSave);
    TCapturedMessages Messages;
    TModalBoxes Modal;
    // An answer that would keep the window open, were the box answered.
    Modal.Then(QMessageBox::Cancel, [&Case] {
        if (Case.SessionEnd)
            EndSessionWithoutQuestions();
        else
            std::raise(SIGTERM);
    });
    Form->close();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Form->isVisible(); }, 5000));
    ASSERT_EQ(Modal.Shown.size(), 1u);
    EXPECT_TRUE(Modal.Shown[0].Text.contains(Case.Box)) << Modal.Shown[0].Text.toStdString();
    EXPECT_EQ(Modal.Answered, 0) << "the box waited for an answer";
    EXPECT_EQ(Modal.TimedOut, 0);

    TArticles Saved = ThreeArticles;
    if (Case.ChangedOnDisk) Saved.push_back(Theirs);
    Saved.push_back({"Fourth", "", {}});
    EXPECT_EQ(ReadBytes(File()), Case.SaveFails ? ThreeArticlesFile() : SavedBytes(Saved));
    const kz::TJournalContents Kept = Journal();
    if (Case.SaveFails) {
        EXPECT_EQ(Kept.Changes.size(), 1u) << "the journal keeps what Ok stored";
        EXPECT_TRUE(Messages.Lines().filter("could not be saved").size() == 1)
            << Messages.Lines().join('\n').toStdString();
    }
    if (Case.ChangedOnDisk) {
        // What the box said is in the log and on standard error.
        QString Said = Modal.Shown[0].Text;
        if (Said.endsWith(u'.')) Said.chop(1);  // the full stop the box adds
        EXPECT_TRUE(LogLines().contains(Said)) << LogLines().join('\n').toStdString();
        EXPECT_TRUE(Messages.Lines().contains(Said));
    }
    ASSERT_EQ(Kept.Draft.has_value(), Case.Typed);
    if (Case.Typed) {
        EXPECT_EQ(Kept.Draft->Article.Title, "First typed");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxUpAtASignal,
    testing::Values(TBoxUpCase{"TheUnstoredChangesQuestion", false, true, false, false,
                               "not stored"},
                    TBoxUpCase{"TheRetryBox", false, false, true, false, "could not be saved"},
                    TBoxUpCase{"TheMergeBox", false, false, false, true, "were merged"},
                    TBoxUpCase{"TheUnstoredChangesQuestionAtASessionEnd", true, true, false, false,
                               "not stored"}),
    CaseName);

// A signal's close after a merge, or with typing and a save that fails, shows
// no box at all: what the box would tell goes to the log and standard error.
TEST_F(KeptTyping, ASignalsCloseShowsNothing) {
    for (const bool SaveFails : {false, true}) {
        SCOPED_TRACE(SaveFails ? "the save fails" : "the file changed on disk");
        fs::remove(Folder / kz::JournalFileName);
        WriteBytes(File(), ThreeArticlesFile());
        TFaultOps& Ops = Faults;
        Open(Ops);
        CloseOnShutdownRequests(*Form);
        StoreNewArticle("Fourth");
        ClickRow(0);
        QTest::keyClick(TitleEdit(), Qt::Key_End);
        TypeText(TitleEdit(), QStringLiteral(" typed"));
        TArticles OnDisk = ThreeArticles;
        OnDisk.push_back(Art("Theirs", "RT"));
        WriteBytes(File(), SavedBytes(OnDisk));
        if (SaveFails) Ops.Reset(NoSave);
        TCapturedMessages Messages;
        TModalBoxes Modal;
        std::raise(SIGTERM);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !Form->isVisible(); }, 5000));
        EXPECT_TRUE(Modal.Shown.empty()) << Modal.Shown.front().Text.toStdString();
        const QString Told = SaveFails ? QStringLiteral("could not be saved") : "were merged";
        EXPECT_EQ(Messages.Lines().filter(Told).size(), 1)
            << Messages.Lines().join('\n').toStdString();
        ASSERT_TRUE(Journal().Draft);
        EXPECT_EQ(Journal().Draft->Article.Title, "First typed");
        Ops.Disarm();
        Form.reset();
    }
}
