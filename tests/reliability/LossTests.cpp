// The ways a collection used to be lost in silence, each shown and guarded:
// files the save would not write back as they were, two copies of the program
// on one folder, a touch taken for a change, files that cannot be read or
// written, hard links, and backup names.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <utility>

#include "FaultOps.h"
#include "Fixtures.h"
#include "unReading.h"
#include "unStoreText.h"

using namespace kz;

namespace {

const TArticles Three = {{"First", "R1", {"a", "b"}}, {"Second", "", {}}, {"Third", "R3", {"c"}}};

// Saves Articles over whatever is in the folder and checks that Original, the
// file before, is the backup the save names.
void ExpectKeptAsBackup(TArticleStore& Store, const TCollection& Articles,
                        const std::string& Original) {
    EXPECT_TRUE(Store.NeedsBackup());
    const std::optional<fs::path> Kept = Store.SaveArticles(Articles);
    ASSERT_TRUE(Kept.has_value()) << "the file was replaced without a backup";
    EXPECT_TRUE(SameBytes(ReadBytes(*Kept), Original));
}

// ---- Files the save would not write back byte for byte ----

struct TDroppedCase {
    const char* Name;
    std::string Bytes;
    TArticles Expected;
};

void PrintTo(const TDroppedCase& C, std::ostream* Out) {
    *Out << C.Name;
}

const std::string Written = SavedBytes(Three);

const TDroppedCase DroppedCases[] = {
    {"OldMacLineEnds", "3\rFirst\rR1\r2\ra\rb\rSecond\r\r0\rThird\rR3\r1\rc\r", Three},
    {"UserComment", ";my note on these\r\n" + Written, Three},
    {"CommentInsideAnArticle",
     ";Count\r\n1\r\n;Article 0\r\nT\r\n;the ref follows\r\nR\r\n0\r\n",
     {{"T", "R", {}}}},
    {"LoneCrInALine",
     ";Count\r\n1\r\n;Article 0\r\nT\rwith a CR\r\nR\r\n0\r\n",
     {{"Twith a CR", "R", {}}}},
    {"ByteOrderMark", "\xEF\xBB\xBF" + Written, Three},
    {"EndOfFileMarkAlone", Written + "\x1A", Three},
    {"TextAfterEndOfFileMark", Written + "\x1A\r\nnotes after the end\r\n", Three},
    {"LinesAfterTheLastArticle", Written + "left over\r\n", Three},
    {"EmptyLinesAfterTheLastArticle", Written + "\r\n\r\n", Three},
    {"LfLineEnds", "3\nFirst\nR1\n2\na\nb\nSecond\n\n0\nThird\nR3\n1\nc\n", Three},
    {"CountWithLetters", ";Count\r\n1 article\r\n;Article 0\r\nT\r\nR\r\n0\r\n", {{"T", "R", {}}}},
    {"LastLineWithoutLineEnd", ";Count\r\n1\r\n;Article 0\r\nT\r\nR\r\n0", {{"T", "R", {}}}},
    {"EscapeNotNeeded", ";Count\r\n1\r\n;Article 0\r\n;T\r\n\\T\r\nR\r\n0\r\n", {{"T", "R", {}}}},
    {"NoCountComment", "0\r\n", {}},
    {"NoArticleComment", ";Count\r\n1\r\nT\r\nR\r\n0\r\n", {{"T", "R", {}}}},
    {"CountLargerThanTheArticles",
     ";Count\r\n2\r\n;Article 0\r\nT\r\nR\r\n0\r\n",
     {{"T", "R", {}}, {}}},
};

class DroppedContent : public testing::TestWithParam<TDroppedCase> {};

// Whatever a load drops or changes, the first save keeps the file as it was;
// nothing is lost even where the reading is the format's.
TEST_P(DroppedContent, IsKeptAsABackupBeforeTheFirstSave) {
    const TDroppedCase& C = GetParam();
    TTempFolder Folder;
    WriteBytes(Folder / ArticlesFileName, C.Bytes);
    TArticleStore Store(Folder.Path());
    TCollection Articles;
    Store.LoadArticles(Articles);
    EXPECT_EQ(Articles, C.Expected);
    ExpectKeptAsBackup(Store, Articles, C.Bytes);
    // Once: the saved file stands for the collection.
    EXPECT_EQ(Store.SaveArticles(Articles), std::nullopt);
    EXPECT_EQ(Backups(Folder.Path()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Files, DroppedContent, testing::ValuesIn(DroppedCases), CaseName);

// What the writer wrote, escapes included, is written back as it was: no backup.
TEST(DroppedContent, NothingIsKeptForAFileAsTheSaveWritesIt) {
    const TArticles Tricky = {{";title",
                               "\x1A"
                               "ref",
                               {";line", "\\line", ""}},
                              {"\\Article 1", "", {}}};
    for (const TArticles* Articles : {&Three, &Tricky}) {
        TTempFolder Folder;
        WriteBytes(Folder / ArticlesFileName, SavedBytes(*Articles));
        TArticleStore Store(Folder.Path());
        TCollection Loaded;
        ASSERT_TRUE(Store.LoadArticles(Loaded).Complete);
        EXPECT_EQ(Loaded, *Articles);
        EXPECT_FALSE(Store.NeedsBackup());
        EXPECT_EQ(Store.SaveArticles(Loaded), std::nullopt);
    }
}

// ---- Two copies of the program on one folder ----

// Both windows load the file and each stores an article of its own; then both
// close at the same moment (a logout). Both articles must be on disk, in the
// file or in the backup the later save made.
TEST(TwoCopies, ClosingTogetherLosesNeitherCopysArticles) {
    constexpr int Rounds = 200;
    for (int Round = 0; Round < Rounds; ++Round) {
        TTempFolder Folder;
        WriteBytes(Folder / ArticlesFileName, SavedBytes(Three));
        TArticleStore A(Folder.Path()), B(Folder.Path());
        TCollection InA, InB;
        A.LoadArticles(InA);
        B.LoadArticles(InB);
        InA.Append({"Stored in A", "", {}});
        InB.Append({"Stored in B", "", {}});
        std::barrier Together(2);
        auto Close = [&](TArticleStore& Store, const TCollection& Articles) {
            Together.arrive_and_wait();
            Store.SaveArticles(Articles);
        };
        std::thread First(Close, std::ref(A), std::cref(InA));
        Close(B, InB);
        First.join();

        std::string OnDisk = *ReadBytes(Folder / ArticlesFileName);
        for (const std::string& Name : Backups(Folder.Path())) OnDisk += *ReadBytes(Folder / Name);
        ASSERT_NE(OnDisk.find("Stored in A"), std::string::npos) << "round " << Round;
        ASSERT_NE(OnDisk.find("Stored in B"), std::string::npos) << "round " << Round;
    }
}

// Two windows that start at the same moment share the scratch copy's name:
// neither may read the other's half-written copy.
TEST(TwoCopies, StartingTogetherBothLoadEverything) {
    constexpr int Rounds = 200;
    TTempFolder Folder;
    TArticles Many;
    for (int Index = 0; Index < 2000; ++Index)
        Many.push_back({"Title " + std::to_string(Index), "R", {"x"}});
    WriteBytes(Folder / ArticlesFileName, SavedBytes(Many));
    for (int Round = 0; Round < Rounds; ++Round) {
        std::barrier Together(2);
        auto Load = [&](TCollection& Articles) {
            TArticleStore Store(Folder.Path());
            Together.arrive_and_wait();
            return Store.LoadArticles(Articles);
        };
        TCollection InA, InB;
        auto First = std::async(std::launch::async, Load, std::ref(InA));
        const TLoadResult B = Load(InB);
        const TLoadResult A = First.get();
        ASSERT_TRUE(A.Opened && A.Complete) << "round " << Round << ": " << LoadProblemText(A);
        ASSERT_TRUE(B.Opened && B.Complete) << "round " << Round << ": " << LoadProblemText(B);
        // One after the other, each through a scratch copy of its own making.
        ASSERT_EQ(LoadNoticeText(A), "") << "round " << Round;
        ASSERT_EQ(LoadNoticeText(B), "") << "round " << Round;
        ASSERT_EQ(InA, Many) << "round " << Round;
        ASSERT_EQ(InB, Many) << "round " << Round;
    }
}

// ---- A change on disk is a change of the bytes ----

TEST(ChangedOnDisk, ATouchOrAChmodIsNoChange) {
    TTempFolder Folder;
    const fs::path Path = Folder / ArticlesFileName;
    WriteBytes(Path, SavedBytes(Three));
    TArticleStore Store(Folder.Path());
    TCollection Articles;
    ASSERT_TRUE(Store.LoadArticles(Articles).Complete);
    const timespec Later[2] = {{time(nullptr) + 60, 0}, {time(nullptr) + 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), Later, 0), 0);
    ASSERT_EQ(chmod(Path.c_str(), 0640), 0);
    EXPECT_FALSE(Store.NeedsBackup());
    EXPECT_EQ(Store.SaveArticles(Articles), std::nullopt);
    EXPECT_TRUE(Backups(Folder.Path()).empty());
}

// File time stamps that move in whole seconds, as on a kernel with coarse ones.
class TCoarseClock : public TFaultOps {
  public:
    int Stat(const char* Path, struct stat* Info) override {
        return Coarse(TFaultOps::Stat(Path, Info), Info);
    }
    int Lstat(const char* Path, struct stat* Info) override {
        return Coarse(TFaultOps::Lstat(Path, Info), Info);
    }
    int Fstat(int Fd, struct stat* Info) override {
        return Coarse(TFaultOps::Fstat(Fd, Info), Info);
    }

  private:
    static int Coarse(int Result, struct stat* Info) {
        Info->st_mtim.tv_nsec = Info->st_ctim.tv_nsec = 0;
        return Result;
    }
};

// A store that loaded Bytes from its folder, on a clock of whole seconds.
struct TLoadedOnCoarseClock {
    explicit TLoadedOnCoarseClock(const std::string& Bytes) {
        WriteBytes(Path, Bytes);
        Loaded = Store.LoadArticles(Articles).Complete;
    }
    // Writes Bytes over the start of the file, as another program that
    // rewrites it in place: the file keeps its inode.
    void RewriteInPlace(const std::string& Bytes) const {
        std::FILE* File = std::fopen(Path.c_str(), "r+");
        ASSERT_NE(File, nullptr);
        std::fwrite(Bytes.data(), 1, Bytes.size(), File);
        std::fclose(File);
    }

    TTempFolder Folder;
    const fs::path Path = Folder / ArticlesFileName;
    TCoarseClock Ops;
    TArticleStore Store{Folder.Path(), Ops};
    TCollection Articles;
    bool Loaded = false;
};

// Another program rewrites the file in place, with bytes of the same size,
// within the time stamps' tick: only the bytes tell.
TEST(ChangedOnDisk, ASameSizeRewriteWithinOneTickIsSeen) {
    const std::string Before = SavedBytes(Three);
    TLoadedOnCoarseClock Folder(Before);
    ASSERT_TRUE(Folder.Loaded);
    std::string Other = Before;
    Other.replace(Other.find("First"), 5, "Fir5t");
    Folder.RewriteInPlace(Other);
    EXPECT_TRUE(Folder.Store.NeedsBackup());
    ExpectKeptAsBackup(Folder.Store, Folder.Articles, Other);
}

// The same, one byte of a file of several blocks changed: the file is read and
// hashed in pieces, and a change in any of them is seen.
TEST(ChangedOnDisk, ASameSizeRewriteOfAnyByteOfALargeFileIsSeen) {
    TArticles Many(3000, Art("Title", "Ref", std::vector<std::string>(5, std::string(100, 'a'))));
    const std::string Before = SavedBytes(Many);
    ASSERT_GT(Before.size(), (1u << 20) + (128u << 10));
    for (const std::size_t Near :
         {std::size_t{0}, std::size_t{128} << 10, (std::size_t{128} << 10) + 1,
          (std::size_t{1} << 20) + 5, Before.size() - 200}) {
        TLoadedOnCoarseClock Folder(Before);
        ASSERT_TRUE(Folder.Loaded);
        std::string Other = Before;
        const std::size_t At = Other.find_first_of("aR", Near);
        Other[At] = Other[At] == 'a' ? 'b' : 'S';
        Folder.RewriteInPlace(Other);
        EXPECT_TRUE(Folder.Store.NeedsBackup()) << "byte " << At << " changed";
    }
}

// Runs Change once, as another program that does not take the folder's lock,
// while the save flushes its temporary file: after the save's first look at
// "Articles.txt" and before its rename.
class TChangedDuringSave : public TFaultOps {
  public:
    explicit TChangedDuringSave(std::function<void()> Change) : Change_(std::move(Change)) {}
    int Fsync(int Fd) override {
        if (Change_ && IsTempFileName(fs::path(PathOf(Fd)).filename()))
            std::exchange(Change_, nullptr)();
        return TFaultOps::Fsync(Fd);
    }

  private:
    std::function<void()> Change_;
};

// Another program's version written while the save runs is kept, whichever
// way it was written; the window's articles still become the file.
TEST(ChangedOnDisk, AVersionWrittenDuringTheSaveIsKept) {
    struct TCase {
        const char* Name;
        bool FileBefore;  // "Articles.txt" exists when the save starts
        std::function<void(const fs::path& File, const std::string& Bytes)> Write;
    };
    const auto Replace = [](const fs::path& File, const std::string& Bytes) {
        const fs::path Other = File.parent_path() / "other program's.tmp";
        WriteBytes(Other, Bytes);
        fs::rename(Other, File);
    };
    const auto InPlace = [](const fs::path& File, const std::string& Bytes) {
        WriteBytes(File, Bytes);
    };
    const TCase Cases[] = {
        {"replaced by a rename", true, Replace},
        {"rewritten in place", true, InPlace},
        {"created where there was none", false, InPlace},
    };
    TArticles Other = Three;
    Other[1].Title = "Second, as another program wrote it";
    const std::string OtherBytes = SavedBytes(Other);
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTempFolder Folder;
        const fs::path Path = Folder / ArticlesFileName;
        if (C.FileBefore) WriteBytes(Path, SavedBytes(Three));
        TChangedDuringSave Ops([&] { C.Write(Path, OtherBytes); });
        TArticleStore Store(Folder.Path(), Ops);
        TCollection Articles;
        Store.LoadArticles(Articles);
        Articles.Append({"Stored in this window", "", {"its text"}});
        const std::optional<fs::path> Kept = Store.SaveArticles(Articles);
        EXPECT_TRUE(SameBytes(ReadBytes(Path), SavedBytes(Articles)));
        if (!Kept) {
            ADD_FAILURE() << "the other version was overwritten without a backup";
            continue;
        }
        EXPECT_TRUE(SameBytes(ReadBytes(*Kept), OtherBytes));
    }
}

// ---- Files that cannot be read or written ----

// Runs Body as an unprivileged user when the test runs as root, so that the
// permission checks are the system's own; Body returns what went wrong.
void AsUnprivileged(const fs::path& Folder, const std::function<std::string()>& Body) {
    if (geteuid() != 0) {
        EXPECT_EQ(Body(), "");
        return;
    }
    constexpr uid_t Nobody = 65534;
    ASSERT_EQ(chown(Folder.c_str(), Nobody, Nobody), 0);
    for (const auto& Entry : fs::directory_iterator(Folder))
        ASSERT_EQ(lchown(Entry.path().c_str(), Nobody, Nobody), 0);
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        close(Pipe[0]);
        std::string Failure;
        if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)
            Failure = "cannot become an unprivileged user";
        else
            try {
                Failure = Body();
            } catch (const std::exception& E) {
                Failure = std::string("raised: ") + E.what();
            }
        (void)!write(Pipe[1], Failure.data(), Failure.size());
        _exit(0);
    }
    close(Pipe[1]);
    std::string Failure;
    char Buffer[512];
    for (ssize_t Got; (Got = read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
        Failure.append(Buffer, static_cast<std::size_t>(Got));
    close(Pipe[0]);
    int Status = 0;
    waitpid(Child, &Status, 0);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    EXPECT_EQ(Failure, "");
}

// The first failed check of a body run as another user.
#define KZ_CHECK(Condition) \
    if (!(Condition)) return std::string(#Condition " failed at line ") + std::to_string(__LINE__)

TEST(Unreadable, AFileThatCannotBeReadIsNotReplacedByNothing) {
    TTempFolder Folder;
    const fs::path Path = Folder / ArticlesFileName;
    WriteBytes(Path, SavedBytes(Three));
    AsUnprivileged(Folder.Path(), [&]() -> std::string {
        KZ_CHECK(chmod(Path.c_str(), 0) == 0);
        TArticleStore Store(Folder.Path());
        TCollection Articles;
        const TLoadResult Result = Store.LoadArticles(Articles);
        KZ_CHECK(!Result.Opened && Articles.empty());
        // Nothing stored: the close leaves the file alone and makes no backup.
        KZ_CHECK(!Store.SaveArticles(Articles).has_value());
        KZ_CHECK(Backups(Folder.Path()).empty());
        KZ_CHECK(chmod(Path.c_str(), 0600) == 0);
        KZ_CHECK(ReadBytes(Path) == SavedBytes(Three));
        KZ_CHECK(chmod(Path.c_str(), 0) == 0);
        // An article stored: the unread file is kept, the new one is the user's to read.
        Articles.Append({"New", "", {}});
        const std::optional<fs::path> Kept = Store.SaveArticles(Articles);
        KZ_CHECK(Kept.has_value());
        struct stat Info {};
        KZ_CHECK(stat(Path.c_str(), &Info) == 0 && (Info.st_mode & 0600) == 0600);
        KZ_CHECK(ReadBytes(Path) == SavedBytes(Articles));
        TCollection Again;
        KZ_CHECK(TArticleStore(Folder.Path()).LoadArticles(Again).Complete && Again == Articles);
        return "";
    });
}

TEST(Unreadable, AReadOnlyFolderStillLoadsEveryArticle) {
    TTempFolder Folder;
    const std::string Stored = SavedBytes(Three);
    WriteBytes(Folder / ArticlesFileName, Stored);
    AsUnprivileged(Folder.Path(), [&]() -> std::string {
        KZ_CHECK(chmod(Folder.Path().c_str(), 0555) == 0);
        TArticleStore Store(Folder.Path());
        TCollection Articles;
        const TLoadResult Result = Store.LoadArticles(Articles);
        KZ_CHECK(Result.Opened && Result.Complete && Articles == Three);
        KZ_CHECK(LoadNoticeText(Result).find("read straight from") != std::string::npos);
        Articles.Append({"New", "", {}});
        try {
            Store.SaveArticles(Articles);
            return std::string("a save into a read-only folder reported nothing");
        } catch (const EStoreError& E) {
            KZ_CHECK(std::string(E.what()) == "File access denied");
        }
        KZ_CHECK(ReadBytes(Folder / ArticlesFileName) == Stored);
        KZ_CHECK(chmod(Folder.Path().c_str(), 0755) == 0);
        return "";
    });
}

TEST(Unreadable, AFullDiskDuringTheLoadLeavesNoPartialScratchCopy) {
    TTempFolder Folder;
    TArticles Many;
    for (int Index = 0; Index < 3000; ++Index)
        Many.push_back({"T" + std::to_string(Index), "R", {std::string(300, 'x')}});
    WriteBytes(Folder / ArticlesFileName, SavedBytes(Many));
    TFaultOps Ops;
    Ops.Reset(TFaultOps::TFault{TOp::Write, 1, ENOSPC,
                                [](const std::string& Name) { return Name == ScratchFileName; }});
    TArticleStore Store(Folder.Path(), Ops);
    TCollection Articles;
    const TLoadResult Result = Store.LoadArticles(Articles);
    ASSERT_TRUE(Ops.Fired());
    EXPECT_TRUE(Result.Complete);
    EXPECT_NE(LoadNoticeText(Result).find("Disk full"), std::string::npos)
        << LoadNoticeText(Result);
    EXPECT_EQ(Articles, Many);
    EXPECT_FALSE(fs::exists(Folder / ScratchFileName));
}

namespace {

struct TRoomCase {
    const char* Name;
    bool ScratchThere;  // the load's scratch copy is still beside the file
    // The disk's size, given the bytes in the folder after the load, the
    // scratch copy's and the new file's.
    std::function<std::uint64_t(std::uint64_t Used, std::uint64_t Scratch, std::uint64_t New)>
        DiskBytes;
    std::optional<TFaultOps::TFault> Fault;
    const char* Error;  // the save's error; empty when it gets through
    bool Removed;       // the scratch copy was removed to make room
};

void PrintTo(const TRoomCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

}  // namespace

class SaveRoom : public testing::TestWithParam<TRoomCase> {};

// The scratch copy is derived from the file: when the save lacks room, it goes
// and the save is tried once more; nothing else is removed.
TEST_P(SaveRoom, TheScratchCopyMakesWayForTheSave) {
    const TRoomCase& Case = GetParam();
    TTempFolder Folder;
    TArticles Many;
    for (int Index = 0; Index < 2000; ++Index)
        Many.push_back({"T" + std::to_string(Index), "R", {std::string(100, 'x')}});
    const std::string Old = SavedBytes(Many);
    WriteBytes(Folder / ArticlesFileName, Old);
    TFaultOps Ops;
    TArticleStore Store(Folder.Path(), Ops);
    TCollection Articles;
    Store.LoadArticles(Articles);
    const fs::path Scratch = Folder / ScratchFileName;
    ASSERT_TRUE(fs::exists(Scratch));
    const std::uint64_t ScratchSize = fs::file_size(Scratch);
    if (!Case.ScratchThere) fs::remove(Scratch);
    Articles.Append({"New", "", {std::string(2000, 'n')}});
    const std::string New = SavedBytes(Articles);
    Ops.Disk = TFaultOps::TDisk{Folder.Path(),
                                Case.DiskBytes(Old.size() + ScratchSize, ScratchSize, New.size())};
    Ops.Reset(Case.Fault);

    std::string Error;
    try {
        Store.SaveArticles(Articles);
    } catch (const EStoreError& Failure) {
        Error = Failure.what();
    }
    EXPECT_EQ(Error, Case.Error);
    EXPECT_EQ(ReadBytes(Folder / ArticlesFileName), Error.empty() ? New : Old);
    EXPECT_EQ(Store.RemovedScratchForRoom(), Case.Removed);
    EXPECT_EQ(fs::exists(Scratch), Case.ScratchThere && !Case.Removed);
    for (const std::string& Name : ListFolder(Folder.Path()))
        EXPECT_TRUE(Name == ArticlesFileName || Name == ScratchFileName) << "left over: " << Name;
}

INSTANTIATE_TEST_SUITE_P(
    FullDisk, SaveRoom,
    testing::Values(
        TRoomCase{"FitsWithoutTheScratchCopy", true,
                  [](auto Used, auto Scratch, auto New) { return Used + New - Scratch / 2; },
                  std::nullopt, "", true},
        TRoomCase{"FitsNotEvenThen", true, [](auto Used, auto, auto) { return Used + 100; },
                  std::nullopt, "Disk full", true},
        TRoomCase{"NoScratchCopyToRemove", false,
                  [](auto Used, auto Scratch, auto) { return Used - Scratch + 100; }, std::nullopt,
                  "Disk full", false},
        TRoomCase{"AnotherErrorRemovesNothing", true,
                  [](auto Used, auto, auto New) { return Used + 2 * New; },
                  TFaultOps::TFault{TOp::Write, 1, EIO, IsTempFileName}, "I/O error 5", false}),
    CaseName);

// The same on a real small disk: a tmpfs of 1 MB, which only root may mount;
// skipped where mounting is not allowed.
TEST(FullDisk, ARealSmallDiskTakesTheSaveOnceTheScratchCopyGoes) {
    TTempFolder Folder;
    if (mount("tmpfs", Folder.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    struct TUnmount {
        const fs::path& Where;
        ~TUnmount() { umount2(Where.c_str(), MNT_DETACH); }
    } Unmount{Folder.Path()};
    TCollection Articles;
    for (int Index = 0; Index < 1900; ++Index)
        Articles.Append({"T" + std::to_string(Index), "R", {std::string(180, 'x')}});
    WriteBytes(Folder / ArticlesFileName, SavedBytes(Articles));
    TArticleStore Store(Folder.Path());
    Store.LoadArticles(Articles);
    ASSERT_TRUE(fs::exists(Folder / ScratchFileName));
    Articles.Append({"New", "", {std::string(20000, 'n')}});
    ASSERT_NO_THROW(Store.SaveArticles(Articles));
    EXPECT_TRUE(Store.RemovedScratchForRoom()) << "the disk was not full: make the articles larger";
    TCollection Saved;
    TArticleStore(Folder.Path()).LoadArticles(Saved);
    EXPECT_EQ(Saved, Articles);
}

TEST(WriteProtected, AFileWithoutWritePermissionIsRefused) {
    TTempFolder Folder;
    const fs::path Path = Folder / ArticlesFileName;
    const std::string Stored = SavedBytes(Three);
    WriteBytes(Path, Stored);
    AsUnprivileged(Folder.Path(), [&]() -> std::string {
        KZ_CHECK(chmod(Path.c_str(), 0444) == 0);
        TArticleStore Store(Folder.Path());
        TCollection Articles;
        KZ_CHECK(Store.LoadArticles(Articles).Complete);
        Articles.Append({"New", "", {}});
        try {
            Store.SaveArticles(Articles);
            return std::string("a write-protected file was replaced");
        } catch (const EStoreError& E) {
            KZ_CHECK(std::string(E.what()) == "File access denied");
        }
        KZ_CHECK(ReadBytes(Path) == Stored);
        KZ_CHECK(TempFiles(Folder.Path()).empty());
        return "";
    });
}

TEST(Attributes, ModeAndExtendedAttributesAreCarried) {
    TTempFolder Folder;
    const fs::path Path = Folder / ArticlesFileName;
    WriteBytes(Path, SavedBytes(Three));
    ASSERT_EQ(chmod(Path.c_str(), 0640), 0);
    const char Note[] = "kept";
    if (setxattr(Path.c_str(), "user.kz-test", Note, sizeof Note, 0) != 0)
        GTEST_SKIP() << "no extended attributes on this file system";
    TArticleStore Store(Folder.Path());
    TCollection Articles;
    ASSERT_TRUE(Store.LoadArticles(Articles).Complete);
    Articles.Append({"New", "", {}});
    Store.SaveArticles(Articles);
    struct stat Info {};
    ASSERT_EQ(stat(Path.c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 07777, 0640u);
    char Value[16] = {};
    EXPECT_EQ(getxattr(Path.c_str(), "user.kz-test", Value, sizeof Value),
              static_cast<ssize_t>(sizeof Note));
    EXPECT_STREQ(Value, Note);
}

// A hard-linked file is rewritten in place, so every link shows the new
// collection. The copy of the old contents it keeps while it writes is no
// change on disk: it is gone once the new contents are, unless a backup is due.
struct THardLinkCase {
    const char* Name;
    std::string Bytes;   // what the file holds at the load
    bool ChangedOnDisk;  // rewritten by another program after the load
    bool Backup;
};

void PrintTo(const THardLinkCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class HardLinks : public testing::TestWithParam<THardLinkCase> {};

TEST_P(HardLinks, KeepTheLinksAndABackupOnlyWhenOneIsDue) {
    const THardLinkCase& C = GetParam();
    TTempFolder Folder;
    const fs::path Path = Folder / ArticlesFileName, Other = Folder / "elsewhere.txt";
    WriteBytes(Path, C.Bytes);
    ASSERT_EQ(link(Path.c_str(), Other.c_str()), 0);
    TArticleStore Store(Folder.Path());
    TCollection Articles;
    Store.LoadArticles(Articles);
    std::string Before = C.Bytes;
    if (C.ChangedOnDisk) {
        Before = SavedBytes({{"Theirs", "", {}}});
        WriteBytes(Path, Before);  // in place, as another program on a hard-linked file would
    }
    Articles.Append({"New", "", {}});
    const std::optional<fs::path> Kept = Store.SaveArticles(Articles);
    EXPECT_TRUE(SameBytes(ReadBytes(Other), SavedBytes(Articles))) << "the link was cut";
    struct stat A {
    }, B{};
    ASSERT_EQ(stat(Path.c_str(), &A), 0);
    ASSERT_EQ(stat(Other.c_str(), &B), 0);
    EXPECT_EQ(A.st_ino, B.st_ino);
    EXPECT_EQ(Kept.has_value(), C.Backup);
    if (Kept) {
        EXPECT_TRUE(SameBytes(ReadBytes(*Kept), Before));
    }
    EXPECT_EQ(Backups(Folder.Path()).size(), C.Backup ? 1u : 0u);
    EXPECT_FALSE(fs::exists(Folder / "Articles.txt.saving")) << "the mark was left";
    EXPECT_FALSE(Store.NeedsBackup()) << "the file just written counts as changed";
}

INSTANTIATE_TEST_SUITE_P(
    InPlace, HardLinks,
    testing::Values(THardLinkCase{"ReadWhole", SavedBytes(Three), false, false},
                    THardLinkCase{"HoldsANote", ";my note\r\n" + SavedBytes(Three), false, true},
                    THardLinkCase{"ChangedOnDisk", SavedBytes(Three), true, true}),
    CaseName);

struct TCutCase {
    const char* Name;
    int DieAt;  // the write into the file during which the save ends
};

void PrintTo(const TCutCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class CutInPlaceSave : public testing::TestWithParam<TCutCase> {
  protected:
    // A hard-linked file of Old's articles whose in-place save ends (as if
    // killed) at the case's write into the file; the file as it left it.
    void CutASave() {
        WriteBytes(Path, OldBytes);
        ASSERT_EQ(link(Path.c_str(), Other.c_str()), 0);
        const pid_t Child = fork();
        ASSERT_GE(Child, 0);
        if (Child == 0) {
            // The process ends (as if killed) at that write into the file it rewrites
            // in place, with the writes before it done.
            TFaultOps Ops;
            Ops.Reset(TFaultOps::TFault{
                TOp::Write, GetParam().DieAt, 0,
                [](const std::string& Name) { return Name == ArticlesFileName; }, true});
            TArticleStore Store(Folder.Path(), Ops);
            Store.SetTuning(SmallTuning);
            TCollection Articles;
            Store.LoadArticles(Articles);
            Articles.Append({"New", "", {}});
            Store.SaveArticles(Articles);
            _exit(1);  // the save got through: the cut never came
        }
        int Status = 0;
        waitpid(Child, &Status, 0);
        ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "the save was not cut";
        CutBytes = ReadBytes(Path);
        ASSERT_FALSE(SameBytes(CutBytes, OldBytes)) << "the file was not cut";
    }

    TTempFolder Folder;
    const fs::path Path = Folder / ArticlesFileName, Other = Folder / "elsewhere.txt";
    const TArticles Old = MakeArticles(200);
    const std::string OldBytes = SavedBytes(Old);
    std::optional<std::string> CutBytes;
};

// A hard-linked file whose in-place save ended midway: the next start takes
// the old contents back from the copy, through every link, and says so.
TEST_P(CutInPlaceSave, TheNextStartTakesTheOldArticlesBack) {
    ASSERT_NO_FATAL_FAILURE(CutASave());
    TArticleStore Store(Folder.Path());
    TCollection Loaded;
    const TLoadResult Result = Store.LoadArticles(Loaded);
    EXPECT_TRUE(Result.Complete) << LoadProblemText(Result);
    EXPECT_EQ(Loaded, Old);
    EXPECT_EQ(LoadNoticeText(Result),
              "the save of \"Articles.txt\" was cut short; its articles were taken back from "
              "\"Articles.txt.~1~\"; the file as the save left it was kept as "
              "\"Articles.txt.~2~\"");
    EXPECT_TRUE(SameBytes(ReadBytes(Other), OldBytes)) << "the link shows another version";
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~2~"), CutBytes)
        << "what the file held was not kept before the old contents went over it";
    EXPECT_FALSE(fs::exists(Folder / "Articles.txt.saving"));
    // A second start has nothing to take back.
    EXPECT_EQ(LoadNoticeText(TArticleStore(Folder.Path()).LoadArticles(Loaded)), "");
    EXPECT_EQ(Loaded, Old);
}

// The same, with the copy of the old contents gone (the user took it for a
// backup and removed it): the start says so, for a box too, and keeps the
// file as the save left it under a backup name before any save writes over it.
TEST_P(CutInPlaceSave, ACopyGoneIsToldAndTheCutFileKept) {
    ASSERT_NO_FATAL_FAILURE(CutASave());
    ASSERT_TRUE(fs::remove(Folder / "Articles.txt.~1~"));
    TArticleStore Store(Folder.Path());
    TCollection Loaded;
    const TLoadResult Result = Store.LoadArticles(Loaded);
    EXPECT_TRUE(LoadNoticeText(Result).starts_with(
        "the save of \"Articles.txt\" was cut short, and the copy of its articles, "
        "\"Articles.txt.~1~\", is gone; the file as the save left it was kept as "
        "\"Articles.txt.~2~\""))
        << LoadNoticeText(Result);
    EXPECT_NE(LoadWarningText(Result).find("is gone"), std::string::npos)
        << LoadWarningText(Result);
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~2~"), CutBytes);
    EXPECT_FALSE(fs::exists(Folder / "Articles.txt.saving"));
    // A save over it leaves the kept file as it is.
    Loaded.Append({"After", "", {}});
    Store.SaveArticles(Loaded);
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~2~"), CutBytes);
}

INSTANTIATE_TEST_SUITE_P(HardLinks, CutInPlaceSave,
                         testing::Values(TCutCase{"RightAfterTheTruncation", 1},
                                         TCutCase{"Midway", 20}),
                         CaseName);

// ---- Backup names ----

TEST(BackupNames, ANameTooLongForABackupIsAnErrorNotAHang) {
    TTempFolder Folder;
    const std::string Long(252, 'n');
    const std::string Stored = ";my note\r\n" + SavedBytes(Three);
    WriteBytes(Folder / Long, Stored);
    ASSERT_EQ(symlink(Long.c_str(), (Folder / ArticlesFileName).c_str()), 0);
    TArticleStore Store(Folder.Path());
    TCollection Articles;
    Store.LoadArticles(Articles);
    auto Next = std::async(std::launch::async, [&] { return Store.NextBackupPath(); });
    ASSERT_EQ(Next.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the search for a backup name does not end";
    EXPECT_THROW(Next.get(), EInOutError);
    EXPECT_THROW(Store.SaveArticles(Articles), EInOutError);
    EXPECT_TRUE(SameBytes(ReadBytes(Folder / Long), Stored));
}

// No hard link and no copy can be made, so the old file is moved to its
// backup name; when the final rename then fails, it must come back.
TEST(BackupNames, AFailedRenameAfterTheFileWasMovedAsideBringsItBack) {
    TTempFolder Folder;
    const fs::path Path = Folder / ArticlesFileName;
    const std::string Stored = ";my note\r\n" + SavedBytes(Three);
    WriteBytes(Path, Stored);
    TFaultOps Ops;
    TArticleStore Store(Folder.Path(), Ops);
    TCollection Articles;
    Store.LoadArticles(Articles);
    Ops.LinkHook = [](const std::string&, const std::string&) { return EPERM; };
    Ops.OpenHook = [](const std::string& Name, int Flags) {
        return (Flags & O_CREAT) && IsBackupName(fs::path(Name).filename()) ? EACCES : 0;
    };
    Ops.RenameHook = [](const std::string& From, const std::string&) {
        return IsTempFileName(fs::path(From).filename()) ? EIO : 0;
    };
    EXPECT_THROW(Store.SaveArticles(Articles), EInOutError);
    EXPECT_TRUE(SameBytes(ReadBytes(Path), Stored));
    EXPECT_TRUE(Backups(Folder.Path()).empty());
    EXPECT_TRUE(TempFiles(Folder.Path()).empty());
}

}  // namespace
