// The errors a load or save raises or reports, and their messages.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <string_view>

#include "FaultOps.h"
#include "Fixtures.h"
#include "unStoreText.h"

using namespace kz;

namespace {

TEST(InOutError, GivesTheClassicMessagesAndTheCodeOtherwise) {
    const struct {
        int Code;
        const char* Message;
    } Cases[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {112, "I/O error 112"},
        {0, "I/O error 0"},
        {1, "I/O error 1"},
    };
    for (const auto& [Code, Message] : Cases) {
        EInOutError Error(Code, "some/file");
        EXPECT_STREQ(Error.what(), Message) << Code;
        EXPECT_EQ(Error.Code(), Code);
        EXPECT_EQ(Error.Path(), fs::path("some/file"));
    }
}

TEST(EInOutError, FromErrnoMapsTheSystemsErrors) {
    const struct {
        int Errno;
        int Code;
        std::string Message;
    } Cases[] = {
        {ENOENT, 2, "File not found"},
        {ENAMETOOLONG, 3, "Invalid filename"},
        {ENOTDIR, 3, "Invalid filename"},
        {ELOOP, 3, "Invalid filename"},
        {EMFILE, 4, "Too many open files"},
        {ENFILE, 4, "Too many open files"},
        {EACCES, 5, "File access denied"},
        {EPERM, 5, "File access denied"},
        {EROFS, 5, "File access denied"},
        {EISDIR, 5, "File access denied"},
        {ENOSPC, 101, "Disk full"},
        {EDQUOT, 101, "Disk full"},
        {EIO, EIO, "I/O error " + std::to_string(EIO)},
        {EXDEV, EXDEV, "I/O error " + std::to_string(EXDEV)},
        {EBADF, EBADF, "I/O error " + std::to_string(EBADF)},
    };
    for (const auto& [Errno, Code, Message] : Cases) {
        EInOutError Error = EInOutError::FromErrno(Errno, "dir/Articles.txt");
        EXPECT_EQ(Error.what(), Message) << Errno;
        EXPECT_EQ(Error.Code(), Code) << Errno;
        EXPECT_EQ(Error.Path(), fs::path("dir/Articles.txt"));
    }
}

TEST(StoreErrors, HaveTheirMessagesAndShareOneBase) {
    const EStoreError& Range = ERangeError();
    const EStoreError& Memory = EOutOfMemory();
    EXPECT_STREQ(Range.what(), "Range check error");
    EXPECT_STREQ(Memory.what(), "Out of memory");
}

TEST_F(StoreFolder, MissingFileIsNotOpenedAndLeavesTheCollection) {
    TArticleStore Store(Folder);
    TCollection Articles{Art("kept", "kept")};
    TLoadResult Result = Store.LoadArticles(Articles);
    EXPECT_FALSE(Result.Opened);
    EXPECT_EQ(Articles, (TArticles{Art("kept", "kept")}));
    EXPECT_FALSE(fs::exists(PathOf(ScratchFileName)));
    EXPECT_FALSE(Store.NeedsBackup());
}

TEST_F(StoreFolder, ArticleFileThatCannotBeOpenedIsReported) {
    fs::create_directory(PathOf(ArticlesFileName));
    TArticleStore Store(Folder);
    TCollection Articles{Art("kept", "kept")};
    TLoadResult Result = Store.LoadArticles(Articles);
    EXPECT_FALSE(Result.Opened);
    EXPECT_FALSE(Result.Complete);
    EXPECT_NE(LoadProblemText(Result), "");
    EXPECT_EQ(Articles, (TArticles{Art("kept", "kept")}));
}

TEST_F(StoreFolder, FifoIsRefusedWithoutBlocking) {
    const fs::path Fifo = PathOf(ArticlesFileName);
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    auto Load = std::async(std::launch::async, [this] {
        TCollection Articles;
        return TArticleStore(Folder).LoadArticles(Articles);
    });
    if (Load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Let a load that blocked in open() or read() go on, then fail.
        int Writer = open(Fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (Writer >= 0) close(Writer);
        Load.wait();
        FAIL() << "the load blocked on a FIFO";
    }
    TLoadResult Result = Load.get();
    EXPECT_FALSE(Result.Opened);
    EXPECT_FALSE(Result.Complete);
    EXPECT_NE(LoadProblemText(Result), "");
}

TEST_F(StoreFolder, ScratchThatCannotBeCreatedIsReadAroundAndReported) {
    fs::create_directories(PathOf(ScratchFileName) / "inside");
    const std::string Stored = ";Count\r\n1\r\n;Article 0\r\nA\r\nR\r\n0\r\n";
    Put(ArticlesFileName, Stored);
    TArticleStore Store(Folder);
    TCollection Articles;
    TLoadResult Result = Store.LoadArticles(Articles);
    EXPECT_TRUE(Result.Opened);
    EXPECT_TRUE(Result.Complete);
    EXPECT_NE(LoadNoticeText(Result).find("read straight from"), std::string::npos)
        << LoadNoticeText(Result);
    EXPECT_EQ(Articles, TArticles{Art("A", "R")});
    EXPECT_FALSE(Store.NeedsBackup());
}

// Each thing the load tells comes in the one line, in the order it was met.
TEST_F(StoreFolder, TheLoadsNoticesAreToldInOneLineInOrder) {
    fs::create_directories(PathOf(ScratchFileName) / "inside");
    Put(ArticlesFileName, ";Count\r\n1\r\n;my note\r\n;Article 0\r\nA\r\nR\r\n0\r\n");
    TCollection Articles;
    const TLoadResult Result = TArticleStore(Folder).LoadArticles(Articles);
    ASSERT_TRUE(Result.Complete);
    EXPECT_EQ(LoadNoticeText(Result),
              "\"Artices_tmp.txt\" could not be written (I/O error 17); the articles were read "
              "straight from \"Articles.txt\"; \"Articles.txt\" holds lines that a save does not "
              "write back as they are (comments, line ends or marks)");
}

// A save while another process holds the folder's lock fails, naming the
// file and, where the system does not tell who, "another process".
TEST_F(StoreFolder, ASaveThatTheLockKeepsWaitingNamesTheFile) {
    Put(ArticlesFileName, SavedBytes({Art("A", "R")}));
    TArticleStore Store(Folder);
    TCollection Articles;
    ASSERT_TRUE(Store.LoadArticles(Articles).Complete);
    Store.SetLockPatience(std::chrono::milliseconds(0), std::chrono::milliseconds(20));
    const int Held = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(Held, LOCK_EX | LOCK_NB), 0);
    try {
        Store.SaveArticles(Articles);
        ADD_FAILURE() << "saved under another's lock";
    } catch (const EStoreError& Error) {
        EXPECT_EQ(StoreErrorText(Error),
                  "\"Articles.txt\" is locked by another process, which did not let go of it");
    }
    close(Held);
}

struct TLoadErrorCase {
    const char* Name;
    std::string Bytes;
    std::size_t MemoryLimit;  // 0: the default
    std::string Message;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const TLoadErrorCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const TLoadErrorCase LoadErrorCases[] = {
    {"NegativeCount", "-1\r\n", 0, "Range check error"},
    {"HexNegativeCount", "$FFFFFFFF\r\n", 0, "Range check error"},
    {"CountAboveTheLargest", "10000001\r\n", 0, "Range check error"},
    {"LargestInt", "2147483647\r\n", 0, "Range check error"},
    {"NegativeLineCount", "1\r\nA\r\nR\r\n-1\r\n", 0, "Range check error"},
    {"LineCountAboveTheLargest", "1\r\nA\r\nR\r\n10000001\r\n", 0, "Range check error"},
    {"LargestIntLineCount", "1\r\nA\r\nR\r\n2147483647\r\n", 0, "Range check error"},
    {"LaterNegativeLineCount", "2\r\nA\r\nR\r\n0\r\nB\r\nR\r\n-5\r\n", 0, "Range check error"},
    {"LargestCountBeyondTheLimit", "10000000\r\n", 1 << 20, "Out of memory"},
    {"LargestLineCountBeyondTheLimit", "1\r\nA\r\nR\r\n10000000\r\n", 1 << 20, "Out of memory"},
    {"LongLinesBeyondTheLimit",
     "1\r\nA\r\nR\r\n4\r\n" + std::string(300000, 'a') + "\r\n" + std::string(300000, 'b') +
         "\r\n" + std::string(300000, 'c') + "\r\n" + std::string(300000, 'd') + "\r\n",
     1 << 20, "Out of memory"},
};

class LoadErrorTable : public StoreFolder, public testing::WithParamInterface<TLoadErrorCase> {};

TEST_P(LoadErrorTable, StopsTheLoadWithTheMessage) {
    const TLoadErrorCase& Case = GetParam();
    Put(ArticlesFileName, Case.Bytes);
    TArticleStore Store(Folder);
    if (Case.MemoryLimit != 0) Store.SetMemoryLimit(Case.MemoryLimit);
    TCollection Articles;
    try {
        Store.LoadArticles(Articles);
        FAIL() << "no error";
    } catch (const EStoreError& Error) {
        EXPECT_EQ(Error.what(), Case.Message);
    }
    EXPECT_TRUE(Store.NeedsBackup()) << "a load that stopped must not stand for the file";
}

INSTANTIATE_TEST_SUITE_P(Errors, LoadErrorTable, testing::ValuesIn(LoadErrorCases), CaseName);

TEST_F(StoreFolder, WhatWasReadBeforeAnErrorStaysInTheCollection) {
    Put(ArticlesFileName, "2\r\nA\r\nRA\r\n1\r\nx\r\nB\r\nRB\r\n-1\r\n");
    TCollection Articles;
    EXPECT_THROW(TArticleStore(Folder).LoadArticles(Articles), ERangeError);
    ASSERT_FALSE(Articles.empty());
    EXPECT_EQ(Articles.Article(0), Art("A", "RA", {"x"}));
}

TEST_F(StoreFolder, AFailedReadOfTheScratchCopyIsReadAroundFromTheFile) {
    // About 3 MB: more than one block of the second pass, loaded on one thread.
    TArticles Stored;
    for (int Index = 0; Index < 3000; ++Index)
        Stored.push_back(Art("T" + std::to_string(Index), "R", {std::string(1000, 'x')}));
    TArticleStore(Folder).SaveArticles(Stored);
    // The second read of the scratch copy fails, once a first block of it has been read.
    TFaultOps Ops;
    Ops.Reset(TFaultOps::TFault{TOp::Read, 2, EIO,
                                [](const std::string& Name) { return Name == ScratchFileName; }});
    TCollection Articles;
    const TLoadResult Result = TArticleStore(Folder, Ops).LoadArticles(Articles);
    EXPECT_TRUE(Result.Complete);
    EXPECT_NE(LoadNoticeText(Result).find("I/O error 5"), std::string::npos)
        << LoadNoticeText(Result);
    EXPECT_EQ(Articles, Stored);
    EXPECT_FALSE(fs::exists(PathOf(ScratchFileName))) << "the failed copy was left behind";
}

TEST_F(StoreFolder, CollectionWithinTheMemoryLimitLoads) {
    Put(ArticlesFileName, "1\r\nA\r\nR\r\n2\r\n" + std::string(1000, 'a') + "\r\nb\r\n");
    TArticleStore Store(Folder);
    Store.SetMemoryLimit(1 << 20);
    TCollection Articles;
    EXPECT_TRUE(Store.LoadArticles(Articles).Complete);
    EXPECT_EQ(Articles, (TArticles{Art("A", "R", {std::string(1000, 'a'), "b"})}));
}

TEST_F(StoreFolder, SaveIntoAMissingFolderRaises) {
    TArticleStore Store(Folder / "absent");
    EXPECT_THROW(Store.SaveArticles({Art("A", "R")}), EStoreError);
    EXPECT_FALSE(fs::exists(Folder / "absent"));
}

TEST_F(StoreFolder, SaveOverADirectoryRaisesAndLeavesItAlone) {
    fs::create_directory(PathOf(ArticlesFileName));
    Put("Articles.txt/inside", "data");
    TArticleStore Store(Folder);
    EXPECT_THROW(Store.SaveArticles({Art("A", "R")}), EStoreError);
    EXPECT_TRUE(fs::is_directory(PathOf(ArticlesFileName)));
    EXPECT_EQ(Get("Articles.txt/inside"), "data");
    EXPECT_EQ(NamesStartingWith("."), std::vector<std::string>{});
}

}  // namespace
