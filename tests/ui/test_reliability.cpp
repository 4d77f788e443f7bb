// Nothing stored is lost through the window: faults injected into the save at
// closing and into the load at start-up, hostile files at start-up, a second
// copy of the program on the same folder, and the file changed while it runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

enum class TOp { Open, Read, Write, Fsync, Close, Rename };

// Passes every call to the system and, while a fault is armed, fails the
// chosen call of one operation: the Nth one (0: every one) on a file whose
// name the fault's filter accepts. The store calls it from worker threads,
// so all its state is behind one lock.
class TInjectedOps : public TFileOps {
  public:
    struct TFault {
        TOp Op;
        int Errno;     // 0: a short write instead of an error
        int Call = 1;  // which matching call, counted from 1; 0 for every one
        std::function<bool(const std::string& FileName)> Where = {};
    };

    void Arm(TFault Fault) {
        std::lock_guard Lock(Mutex_);
        Fault_ = std::move(Fault);
        Matched_ = 0;
        Fired_ = false;
    }
    void Disarm() {
        std::lock_guard Lock(Mutex_);
        Fault_.reset();
    }
    bool Fired() const {
        std::lock_guard Lock(Mutex_);
        return Fired_;
    }

    int Open(const char* Path, int Flags, mode_t Mode) override {
        if (const int Errno = Hit(TOp::Open, Path)) return Fail(Errno);
        const int Fd = TFileOps::Open(Path, Flags, Mode);
        std::lock_guard Lock(Mutex_);
        if (Fd >= 0) Paths_[Fd] = Path;
        return Fd;
    }
    ssize_t Read(int Fd, void* Buffer, size_t Size) override {
        if (const int Errno = Hit(TOp::Read, PathOf(Fd))) return Fail(Errno);
        return TFileOps::Read(Fd, Buffer, Size);
    }
    ssize_t ReadAt(int Fd, void* Buffer, size_t Size, off_t Offset) override {
        if (const int Errno = Hit(TOp::Read, PathOf(Fd))) return Fail(Errno);
        return TFileOps::ReadAt(Fd, Buffer, Size, Offset);
    }
    ssize_t Write(int Fd, const void* Buffer, size_t Size) override {
        const int Errno = Hit(TOp::Write, PathOf(Fd));
        if (Errno > 0) return Fail(Errno);
        if (Errno == ShortWrite && Size > 1) Size /= 2;
        return TFileOps::Write(Fd, Buffer, Size);
    }
    int Fsync(int Fd) override {
        if (const int Errno = Hit(TOp::Fsync, PathOf(Fd))) return Fail(Errno);
        return TFileOps::Fsync(Fd);
    }
    int Close(int Fd) override {
        const std::string Path = PathOf(Fd);
        {
            std::lock_guard Lock(Mutex_);
            Paths_.erase(Fd);
        }
        const int Errno = Hit(TOp::Close, Path);
        const int Result = TFileOps::Close(Fd);  // a failed close still frees the descriptor
        return Errno ? Fail(Errno) : Result;
    }
    int Rename(const char* From, const char* To) override {
        if (const int Errno = Hit(TOp::Rename, From)) return Fail(Errno);
        return TFileOps::Rename(From, To);
    }

  private:
    static constexpr int ShortWrite = -1;

    static int Fail(int Errno) {
        errno = Errno;
        return -1;
    }
    std::string PathOf(int Fd) const {
        std::lock_guard Lock(Mutex_);
        const auto It = Paths_.find(Fd);
        return It == Paths_.end() ? std::string() : It->second;
    }
    // The errno the call fails with (ShortWrite for a short write), 0 to let it through.
    int Hit(TOp Op, const std::string& Path) {
        std::lock_guard Lock(Mutex_);
        if (!Fault_ || Fault_->Op != Op) return 0;
        if (Fault_->Where && !Fault_->Where(fs::path(Path).filename().string())) return 0;
        ++Matched_;
        if (Fault_->Call != 0 && Fault_->Call != Matched_) return 0;
        Fired_ = true;
        return Fault_->Errno ? Fault_->Errno : ShortWrite;
    }

    mutable std::mutex Mutex_;
    std::optional<TFault> Fault_;
    int Matched_ = 0;
    bool Fired_ = false;
    std::map<int, std::string> Paths_;
};

bool IsTempFile(const std::string& Name) {
    return Name.starts_with(".Articles.txt.");
}
bool IsArticleFile(const std::string& Name) {
    return Name == ArticlesFileName;
}
bool IsScratchFile(const std::string& Name) {
    return Name == ScratchFileName;
}

std::vector<std::string> Names(const fs::path& Folder, bool (*Accept)(const std::string&)) {
    std::vector<std::string> Found;
    for (const auto& Entry : fs::directory_iterator(Folder))
        if (Accept(Entry.path().filename().string()))
            Found.push_back(Entry.path().filename().string());
    return Found;
}

bool IsBackupName(const std::string& Name) {
    return Name.starts_with("Articles.txt.~") && Name.ends_with("~");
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
        Click(Form->ButtonNew);
        QTest::keyClicks(Form->FrameArticle->EditTitle, "Fourth");
        QTest::keyClicks(Form->FrameArticle->EditRef, "Ref 4");
        QPlainTextEdit* Memo = Form->FrameArticle->MemoText;
        QTest::keyClicks(Memo, "x");
        QTest::keyClick(Memo, Qt::Key_Return);
        QTest::keyClicks(Memo, "y");
        Click(Form->FrameArticle->ButtonOk);
        ASSERT_EQ(Form->Articles, Stored());
    }
    static TArticles Stored() {
        TArticles Articles = ThreeArticles;
        Articles.push_back(Fourth);
        return Articles;
    }
    std::vector<std::string> BackupNames() const { return Names(Folder, IsBackupName); }
    QString Log() const { return Form->MemoLog->toPlainText(); }
    std::string LastLog() const { return LogLines().last().toStdString(); }
};

// ---------------------------------------------------------------------------
// Faults injected into the save that runs when the window closes.

namespace {

struct TSaveFaultCase {
    const char* Name;
    TInjectedOps::TFault Fault;
    const char* Message;  // nullptr: the save must get through all the same
};

void PrintTo(const TSaveFaultCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

}  // namespace

class SaveFault : public Reliability, public testing::WithParamInterface<TSaveFaultCase> {};

TEST_P(SaveFault, TheOldFileAndTheWindowsArticlesSurviveAndRetrySavesThem) {
    const TSaveFaultCase& Case = GetParam();
    TInjectedOps Ops;
    OpenThreeAndStoreAFourth(Ops);
    Ops.Arm(Case.Fault);
    Boxes.Then(QMessageBox::Retry, [&] {
        // The moment after the fault, before the user answers.
        EXPECT_EQ(ReadBytes(File()), ThreeArticlesFile()) << "the old file was touched";
        EXPECT_EQ(Names(Folder, IsTempFile), std::vector<std::string>{});
        EXPECT_EQ(Form->Articles, Stored());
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
    EXPECT_EQ(Names(Folder, IsTempFile), std::vector<std::string>{});
    EXPECT_EQ(BackupNames(), std::vector<std::string>{}) << "nothing needed keeping";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SaveFault,
    testing::Values(
        TSaveFaultCase{"CreateDiskFull", {TOp::Open, ENOSPC, 1, IsTempFile}, "Disk full"},
        TSaveFaultCase{"WriteDiskFull", {TOp::Write, ENOSPC, 1, IsTempFile}, "Disk full"},
        TSaveFaultCase{"WriteIOError", {TOp::Write, EIO, 1, IsTempFile}, "I/O error 5"},
        TSaveFaultCase{"FsyncIOError", {TOp::Fsync, EIO, 1, IsTempFile}, "I/O error 5"},
        TSaveFaultCase{"FsyncDiskFull", {TOp::Fsync, ENOSPC, 1, IsTempFile}, "Disk full"},
        TSaveFaultCase{"CloseIOError", {TOp::Close, EIO, 1, IsTempFile}, "I/O error 5"},
        TSaveFaultCase{"RenameIOError", {TOp::Rename, EIO}, "I/O error 5"},
        TSaveFaultCase{"RenameDenied", {TOp::Rename, EPERM}, "File access denied"},
        TSaveFaultCase{"EveryWriteShort", {TOp::Write, 0, 0}, nullptr},
        // The folder is synced after the new file is in place.
        TSaveFaultCase{
            "FolderFsyncFails",
            {TOp::Fsync, EIO, 1, [](const std::string& Name) { return !IsTempFile(Name); }},
            nullptr}),
    [](const auto& Info) { return std::string(Info.param.Name); });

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
    TInjectedOps Ops;
    Ops.Arm({TOp::Read, EIO, 1, GetParam().Where});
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
    EXPECT_FALSE(Log().contains("Load - Ok"));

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
    EXPECT_EQ(Saved, Form->Articles);
}

INSTANTIATE_TEST_SUITE_P(Reads, LoadFault,
                         testing::Values(TLoadFaultCase{"ArticleFile", IsArticleFile},
                                         TLoadFaultCase{"ScratchCopy", IsScratchFile}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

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
    EXPECT_FALSE(Log().contains("Load - Ok"));
    EXPECT_TRUE(Log().contains("not a regular file")) << Log().toStdString();
    EXPECT_FALSE(Log().contains("will be kept")) << "no backup can be made of a directory";
    EXPECT_TRUE(Log().contains("cannot be saved to it"));

    Boxes.Then(QMessageBox::Retry);  // still a directory: refused again
    Boxes.Then(QMessageBox::Discard);
    EXPECT_TRUE(CloseWindow());
    ASSERT_EQ(Boxes.Shown.size(), 2u);
    for (const TShownBox& Box : Boxes.Shown)
        EXPECT_TRUE(Box.Text.contains(": File access denied.")) << Box.Text.toStdString();
    EXPECT_EQ(ReadBytes(File() / "inside"), "kept");
    EXPECT_EQ(Names(Folder, IsTempFile), std::vector<std::string>{});
    EXPECT_EQ(BackupNames(), std::vector<std::string>{});
}

TEST_F(Reliability, ANamedPipeDoesNotBlockTheStartOrTheSave) {
    ASSERT_EQ(mkfifo(File().c_str(), 0644), 0);
    ASSERT_TRUE(EndsWithoutBlocking(File(), [this] { Open(); }));
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_FALSE(Log().contains("Load - Ok"));
    EXPECT_TRUE(Log().contains("not a regular file")) << Log().toStdString();
    EXPECT_FALSE(Log().contains("will be kept"));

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
    EXPECT_TRUE(LogLines().last().startsWith("Load - incomplete")) << Log().toStdString();
    EXPECT_TRUE(LogLines().last().contains(Text(Folder / "Articles.txt.~1~")));

    // A change made after the failed load is saved, not lost.
    Form->Articles.push_back(Fourth);
    EXPECT_TRUE(CloseWindow());
    EXPECT_EQ(Boxes.Shown.size(), 1u) << "the save is not refused";
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~1~"), Case.Stored);
    TArticles Saved;
    TArticleStore(Folder).LoadArticles(Saved);
    EXPECT_EQ(Saved, Form->Articles);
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
    [](const auto& Info) { return std::string(Info.param.Name); });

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
        const bool Incomplete = Log().contains("Load - incomplete");
        EXPECT_TRUE(Incomplete || Log().contains("Load - Ok")) << Log().toStdString();
        EXPECT_TRUE(CloseWindow());

        TArticles Saved;
        TArticleStore(Folder).LoadArticles(Saved);
        EXPECT_EQ(Saved, Form->Articles);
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
    TInjectedOps FirstOps;
    OpenThreeAndStoreAFourth(FirstOps);
    auto Second = std::make_unique<TFormMain>(Folder);
    ASSERT_EQ(Second->Articles, ThreeArticles);
    Second->Articles[0].Title = "First, as the second copy has it";

    EXPECT_TRUE(CloseWindow());  // the first copy saves its four articles
    ASSERT_EQ(ReadBytes(File()), FourArticlesFile());
    TCapturedMessages Messages;
    EXPECT_TRUE(Second->close());

    const QString Backup = Text(Folder / "Articles.txt.~1~");
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~1~"), FourArticlesFile());
    const QString Told = QStringLiteral("Save - the previous file was kept as \"%1\"").arg(Backup);
    EXPECT_EQ(Second->MemoLog->toPlainText().split(u'\n').last().toStdString(), Told.toStdString());
    EXPECT_TRUE(Messages.Lines().contains(Told));
    TArticles Saved;
    TArticleStore(Folder).LoadArticles(Saved);
    EXPECT_EQ(Saved, Second->Articles);
    // The log goes with the window, so a box tells where the other version went.
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Icon, QMessageBox::Information);
    EXPECT_TRUE(Boxes.Shown[0].Text.contains(Backup)) << Boxes.Shown[0].Text.toStdString();
}

TEST_F(Reliability, AFileDeletedWhileTheWindowIsOpenIsCreatedAgain) {
    TInjectedOps Ops;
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
    TInjectedOps Ops;
    OpenThreeAndStoreAFourth(Ops);
    const std::string OnDisk = GetParam().Replace(File());
    TCapturedMessages Messages;
    EXPECT_TRUE(CloseWindow());

    const QString Backup = Text(Folder / "Articles.txt.~2~");
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~2~"), OnDisk);
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~1~"), "an older backup");
    EXPECT_EQ(ReadBytes(File()), FourArticlesFile());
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
                                                           std::string Bytes = ReadBytes(File);
                                                           Bytes[Bytes.find("First")] = 'X';
                                                           WriteBytes(File, Bytes);
                                                           return Bytes;
                                                       }}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Reliability, ASaveRetriedAfterAFailedLoadStillKeepsTheFile) {
    const std::string Stored = CrLfLines({";Count", "-1", "T"});
    WriteBytes(File(), Stored);
    TInjectedOps Ops;
    Open(Ops);
    Ops.Arm({TOp::Rename, EIO});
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
    EXPECT_EQ(Saved, Form->Articles);
}
