// Nothing stored is lost through the window: faults injected into the save at
// closing and into the load at start-up, hostile files at start-up, a second
// copy of the program on the same folder, and the file changed while it runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QListView>
#include <QRegularExpression>
#include <QTest>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>

#include "FaultOps.h"
#include "WindowTest.h"

using namespace kz;

namespace fs = std::filesystem;

namespace {

bool IsArticleFile(const std::string& Name) {
    return Name == ArticlesFileName;
}
bool IsScratchFile(const std::string& Name) {
    return Name == ScratchFileName;
}

QString Text(const fs::path& Path) {
    return QString::fromStdString(Path.string());
}

// The three articles and a fourth, stored with "Ok", as the file holds them.
const TArticle Fourth = {"Fourth", "Ref 4", {"x", "y"}};
std::string FourArticlesFile() {
    return CrLfLines({";Count", "4"}) +
           CrLfLines({";Article 0", "First", "Ref 1", "3", "a", "b", "c"}) +
           CrLfLines({";Article 1", "Second", "Ref 2", "1", "only line"}) +
           CrLfLines({";Article 2", "Third", "", "0"}) +
           CrLfLines({";Article 3", "Fourth", "Ref 4", "2", "x", "y"});
}

// Collects the lines the program writes with qInfo and its kin while it lives.
class TCapturedMessages {
  public:
    TCapturedMessages() { Previous_ = qInstallMessageHandler(&Capture); }
    ~TCapturedMessages() {
        qInstallMessageHandler(Previous_);
        Lines().clear();
    }
    static QStringList& Lines() {
        static QStringList Instance;
        return Instance;
    }

  private:
    static void Capture(QtMsgType, const QMessageLogContext&, const QString& Message) {
        Lines() << Message;
    }
    QtMessageHandler Previous_;
};

}  // namespace

class Reliability : public TWindowTest {
  protected:
    // Opens the window on the three articles and stores a fourth with "Ok".
    void OpenThreeAndStoreAFourth(TFileOps& Ops) {
        WriteBytes(File(), ThreeArticlesFile());
        Open(Ops);
        Click(Button("ButtonNew"));
        QTest::keyClicks(Article().EditTitle, "Fourth");
        QTest::keyClicks(Article().EditRef, "Ref 4");
        QPlainTextEdit* Memo = Article().MemoText;
        QTest::keyClicks(Memo, "x");
        QTest::keyClick(Memo, Qt::Key_Return);
        QTest::keyClicks(Memo, "y");
        Click(Article().ButtonOk);
        ASSERT_EQ(Form->GetArticles(), Stored());
    }
    static TArticles Stored() {
        TArticles Articles = ThreeArticles;
        Articles.push_back(Fourth);
        return Articles;
    }
    std::vector<std::string> BackupNames() const { return Backups(Folder); }
    QString LogText() const { return Log()->toPlainText(); }
    std::string LastLog() const { return LogLines().last().toStdString(); }
};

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
    TArticles Saved;
    TArticleStore(Folder).LoadArticles(Saved);
    EXPECT_EQ(Saved, Form->GetArticles());
}

INSTANTIATE_TEST_SUITE_P(Reads, LoadFault,
                         testing::Values(TLoadFaultCase{"ArticleFile", IsArticleFile}), CaseName);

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
    WriteBytes(File(), FormatArticles(Many));
    TFaultOps& Ops = Faults;
    Open(Ops);
    const std::uint64_t Scratch = fs::file_size(Folder / ScratchFileName);
    StoreNewArticle("Fourth");
    Many.push_back({"Fourth", "", {}});
    const std::string New = FormatArticles(Many);
    Ops.Disk = TFaultOps::TDisk{Folder, fs::file_size(File()) + Scratch + New.size() - Scratch / 2};
    EXPECT_TRUE(CloseWindow());
    EXPECT_TRUE(Boxes.Shown.empty()) << Boxes.Shown.front().Text.toStdString();
    EXPECT_EQ(ReadBytes(File()), New);
    EXPECT_TRUE(LogLines().contains(
        QStringLiteral("Save - \"Artices_tmp.txt\" was removed to make room for the save (Disk "
                       "full), and the save was tried again")))
        << LogText().toStdString();
}

// ---------------------------------------------------------------------------
// Hostile files found at start-up.

namespace {

// Runs Work and fails the test if it has not ended within a few seconds. A
// reader stuck in opening the pipe is then released by opening its other end,
// so a test that would block fails instead; anything else stuck ends the run.
bool EndsWithoutBlocking(const fs::path& Pipe, const std::function<void()>& Work) {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    bool TimedOut = false;
    std::thread Watchdog([&] {
        std::unique_lock Lock(Mutex);
        if (Done.wait_for(Lock, std::chrono::seconds(5), [&] { return Finished; })) return;
        TimedOut = true;
        const int Fd = ::open(Pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (Fd >= 0) ::close(Fd);
        if (!Done.wait_for(Lock, std::chrono::seconds(10), [&] { return Finished; })) {
            std::fputs("the window's start-up is blocked\n", stderr);
            std::abort();
        }
    });
    Work();
    {
        std::lock_guard Lock(Mutex);
        Finished = true;
    }
    Done.notify_one();
    Watchdog.join();
    return !TimedOut;
}

}  // namespace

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
    QTest::keyClicks(Article().EditTitle, "Fourth");
    Click(Article().ButtonOk);
    ASSERT_EQ(Form->GetArticles().back(), (TArticle{"Fourth", "", {}}));
    EXPECT_TRUE(CloseWindow());
    EXPECT_EQ(Boxes.Shown.size(), 1u) << "the save is not refused";
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~1~"), Case.Stored);
    TArticles Saved;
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
        TOddFileCase{"CountLargerThanTheArticles", TwoArticles("3"), 3,
                     "the count is larger than the articles present"},
        TOddFileCase{"CountWithoutDigits", TwoArticles("two"), 0, nullptr,
                     "the count line of \"Articles.txt\" holds no digits and was read as 0; the "
                     "lines after it were not read"},
        TOddFileCase{"LineCountNotPlain",
                     {";Count", "1", ";Article 0", "A", "R", "+1", "line"},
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

        TArticles Saved;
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

// ---------------------------------------------------------------------------
// A second copy of the program, and the file changed while the window is open.

TEST_F(Reliability, ASecondCopysSaveKeepsTheFirstCopysFileAndSaysWhere) {
    WriteBytes(File(), ThreeArticlesFile());
    TFaultOps FirstOps;
    OpenThreeAndStoreAFourth(FirstOps);
    auto Second = std::make_unique<TFormMain>(Folder);
    ASSERT_EQ(Second->GetArticles(), ThreeArticles);
    // The second copy changes its first article.
    auto* SecondList = Second->findChild<QListView*>("ListBox1");
    SecondList->selectionModel()->select(SecondList->model()->index(0, 0),
                                         QItemSelectionModel::ClearAndSelect);
    auto* SecondArticle = Second->findChild<TFrameArticle*>("FrameArticle");
    SecondArticle->EditTitle->setText("First, as the second copy has it");
    SecondArticle->ButtonOk->click();
    ASSERT_EQ(Second->GetArticles()[0].Title, "First, as the second copy has it");

    EXPECT_TRUE(CloseWindow());  // the first copy saves its four articles
    ASSERT_EQ(ReadBytes(File()), FourArticlesFile());
    TCapturedMessages Messages;
    EXPECT_TRUE(Second->close());

    const QString Backup = Text(Folder / "Articles.txt.~1~");
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~1~"), FourArticlesFile());
    const QString Told = QStringLiteral("Save - the previous file was kept as \"%1\"").arg(Backup);
    EXPECT_EQ(Second->findChild<QPlainTextEdit*>("MemoLog")->toPlainText().split(u'\n').last(),
              Told);
    EXPECT_TRUE(Messages.Lines().contains(Told));
    TArticles Saved;
    TArticleStore(Folder).LoadArticles(Saved);
    EXPECT_EQ(Saved, Second->GetArticles());
    // The log goes with the window, so a box tells where the other version went.
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Icon, QMessageBox::Information);
    EXPECT_TRUE(Boxes.Shown[0].Text.contains(Backup)) << Boxes.Shown[0].Text.toStdString();
}

TEST_F(Reliability, AFileDeletedWhileTheWindowIsOpenIsCreatedAgain) {
    TFaultOps& Ops = Faults;
    OpenThreeAndStoreAFourth(Ops);
    fs::remove(File());
    EXPECT_TRUE(CloseWindow());
    EXPECT_EQ(ReadBytes(File()), FourArticlesFile());
    EXPECT_EQ(BackupNames(), std::vector<std::string>{});
    EXPECT_TRUE(Boxes.Shown.empty());
}

namespace {

struct TReplacedCase {
    const char* Name;
    // Changes the file as another program would; returns what it now holds.
    std::function<std::string(const fs::path& File)> Replace;
};

void PrintTo(const TReplacedCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const std::string EditedFile = CrLfLines({";Count", "1", "Edited elsewhere", "R", "0"});

}  // namespace

class Replaced : public Reliability, public testing::WithParamInterface<TReplacedCase> {};

TEST_P(Replaced, TheVersionOnDiskIsKeptAsTheNextFreeBackup) {
    WriteBytes(Folder / "Articles.txt.~1~", "an older backup");
    TFaultOps& Ops = Faults;
    OpenThreeAndStoreAFourth(Ops);
    const std::string OnDisk = GetParam().Replace(File());
    TCapturedMessages Messages;
    EXPECT_TRUE(CloseWindow());

    const QString Backup = Text(Folder / "Articles.txt.~2~");
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~2~"), OnDisk);
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~1~"), "an older backup");
    // The other program's articles, with the one this window added.
    TArticles Merged;
    ReadArticles(OnDisk, Merged);
    Merged.push_back(Stored().back());
    EXPECT_EQ(ReadBytes(File()), FormatArticles(Merged));
    EXPECT_TRUE(LogLines().last().contains(Backup)) << LogLines().last().toStdString();
    EXPECT_TRUE(Messages.Lines().contains(LogLines().last()));
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_TRUE(Boxes.Shown[0].Text.contains(Backup)) << Boxes.Shown[0].Text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Edits, Replaced,
                         testing::Values(TReplacedCase{"RewrittenInPlace",
                                                       [](const fs::path& File) {
                                                           WriteBytes(File, EditedFile);
                                                           return EditedFile;
                                                       }},
                                         TReplacedCase{"RenamedOver",
                                                       [](const fs::path& File) {
                                                           const fs::path New =
                                                               File.parent_path() / "edit.tmp";
                                                           WriteBytes(New, EditedFile);
                                                           fs::rename(New, File);
                                                           return EditedFile;
                                                       }},
                                         // Same size as the loaded file, written a moment later.
                                         TReplacedCase{"SameSizeInPlace",
                                                       [](const fs::path& File) {
                                                           std::string Bytes =
                                                               ReadBytes(File).value();
                                                           Bytes[Bytes.find("First")] = 'X';
                                                           WriteBytes(File, Bytes);
                                                           return Bytes;
                                                       }}),
                         CaseName);

// The log named a backup at start; another program took that name before the
// close: the save uses the next one, and a box says which.
TEST_F(Reliability, ABackupNameTakenMeanwhileIsToldInABox) {
    const std::string Stored = CrLfLines({";my note", "1", "T", "R", "0"});
    WriteBytes(File(), Stored);
    TFaultOps& Ops = Faults;
    Open(Ops);
    ASSERT_TRUE(LogText().contains(Text(Folder / "Articles.txt.~1~"))) << LogText().toStdString();
    WriteBytes(Folder / "Articles.txt.~1~", "taken by another program");
    TCapturedMessages Messages;
    EXPECT_TRUE(CloseWindow());
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_TRUE(Boxes.Shown[0].Text.contains(Text(Folder / "Articles.txt.~2~")))
        << Boxes.Shown[0].Text.toStdString();
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~2~"), Stored);
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~1~"), "taken by another program");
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
    TArticles Saved;
    TArticleStore(Folder).LoadArticles(Saved);
    EXPECT_EQ(Saved, Form->GetArticles());
}
