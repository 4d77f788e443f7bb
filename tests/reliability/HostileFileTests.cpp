// Hostile and odd article files, a file changed behind the store's back and a
// second store on the same folder: each gets a clear message or loads as the
// format says, and the stored file is never lost.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <set>

#include "FaultOps.h"
#include "Fixtures.h"
#include "Watchdog.h"
#include "unReading.h"
#include "unStoreText.h"

using namespace kz;

namespace {

const TArticles Sentinel = {{"Already in memory", "", {"typed by the user"}}};

// The store's messages; any other text reaching the user would be a fault.
bool IsKnownMessage(const std::string& Message) {
    static const std::set<std::string> Known = {
        "File not found", "Invalid filename",  "Too many open files", "File access denied",
        "Disk full",      "Range check error", "Out of memory"};
    return Known.contains(Message) || Message.starts_with("I/O error ");
}

// The load did not stand for the file, so the next save must keep it as a backup.
void ExpectSaveKeeps(TArticleStore& Store, const TCollection& Articles, const std::string& Stored) {
    ASSERT_TRUE(Store.NeedsBackup());
    const fs::path Expected = Store.NextBackupPath();
    const std::optional<fs::path> Backup = Store.SaveArticles(Articles);
    ASSERT_TRUE(Backup.has_value());
    EXPECT_EQ(*Backup, Expected);
    EXPECT_TRUE(SameBytes(ReadBytes(*Backup), Stored));
    EXPECT_TRUE(SameBytes(ReadBytes(Store.ArticlesPath()), SavedBytes(Articles)));
}

// A load that could not use the file: it says why (Reason, when given) and
// leaves the collection in memory as it was.
void ExpectNotOpened(const TLoadResult& Result, const TCollection& Articles,
                     const std::string& Reason = "") {
    EXPECT_FALSE(Result.Opened);
    EXPECT_FALSE(Result.Complete);
    EXPECT_FALSE(LoadProblemText(Result).empty());
    EXPECT_NE(LoadProblemText(Result).find(Reason), std::string::npos) << LoadProblemText(Result);
    EXPECT_EQ(Articles, Sentinel);
}

// A save that must be refused with "File access denied".
void ExpectSaveDenied(TArticleStore& Store, const TCollection& Articles, const char* Where) {
    try {
        Store.SaveArticles(Articles);
        ADD_FAILURE() << "a save " << Where << " reported nothing";
    } catch (const EStoreError& E) {
        EXPECT_STREQ(E.what(), "File access denied");
    }
}

// The peak resident memory of this process since the last ResetPeakMemory, in bytes.
std::size_t PeakMemory() {
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.starts_with("VmHWM:")) return std::stoull(Line.substr(6)) * 1024;
    return 0;
}

void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

TEST(OddFile, DirectoryNamedLikeTheFile) {
    TTempFolder Folder;
    fs::create_directory(Folder / ArticlesFileName);
    WriteBytes(Folder / ArticlesFileName / "inside", "kept");
    TArticleStore Store(Folder.Path());
    TCollection Articles = Sentinel;

    ExpectNotOpened(Store.LoadArticles(Articles), Articles);
    ExpectSaveDenied(Store, Articles, "over a directory");
    EXPECT_TRUE(SameBytes(ReadBytes(Folder / ArticlesFileName / "inside"), "kept"));
    EXPECT_EQ(TempFiles(Folder.Path()), std::vector<std::string>{});
}

TEST(OddFile, NamedPipeDoesNotBlock) {
    TTempFolder Folder;
    const fs::path Fifo = Folder / ArticlesFileName;
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0644), 0);
    TArticleStore Store(Folder.Path());
    TCollection Articles = Sentinel;
    TLoadResult Result;

    ASSERT_TRUE(EndsWithoutBlocking(Fifo, [&] { Result = Store.LoadArticles(Articles); }))
        << "the load blocked on a named pipe";
    ExpectNotOpened(Result, Articles);

    std::string Message;
    ASSERT_TRUE(EndsWithoutBlocking(Fifo, [&] {
        try {
            Store.SaveArticles(Articles);
        } catch (const EStoreError& E) {
            Message = E.what();
        }
    })) << "the save blocked on a named pipe";
    EXPECT_EQ(Message, "File access denied");
    EXPECT_TRUE(fs::is_fifo(Fifo));
}

// As root the permission bits do not stop a read, so the refusal is injected.
TEST(OddFile, FileWithoutReadPermission) {
    TTempFolder Folder;
    const std::string Stored = SavedBytes(MakeArticles(3));
    WriteBytes(Folder / ArticlesFileName, Stored);
    TFaultOps Ops;
    Ops.OpenHook = [](const std::string& Path, int Flags) {
        const bool Reading = (Flags & O_ACCMODE) == O_RDONLY;
        return Reading && fs::path(Path).filename() == ArticlesFileName ? EACCES : 0;
    };
    TArticleStore Store(Folder.Path(), Ops);
    TCollection Articles = Sentinel;

    ExpectNotOpened(Store.LoadArticles(Articles), Articles, "File access denied");
    ExpectSaveKeeps(Store, Articles, Stored);
}

// A read-only folder, simulated: every create, write open, rename and link fails.
TEST(OddFile, ReadOnlyFolder) {
    TTempFolder Folder;
    const std::string Stored = SavedBytes(MakeArticles(3));
    WriteBytes(Folder / ArticlesFileName, Stored);
    TFaultOps Ops;
    Ops.OpenHook = [](const std::string&, int Flags) {
        return (Flags & (O_CREAT | O_WRONLY | O_RDWR)) ? EROFS : 0;
    };
    Ops.RenameHook = Ops.LinkHook = [](const std::string&, const std::string&) { return EROFS; };
    TArticleStore Store(Folder.Path(), Ops);
    TCollection Articles = Sentinel;

    // No scratch copy can be made: the articles are read straight from the file.
    const TLoadResult Result = Store.LoadArticles(Articles);
    EXPECT_TRUE(Result.Opened && Result.Complete);
    EXPECT_NE(LoadNoticeText(Result).find("File access denied"), std::string::npos)
        << LoadNoticeText(Result);
    EXPECT_EQ(Articles, MakeArticles(3));

    ExpectSaveDenied(Store, Articles, "into a read-only folder");
    EXPECT_TRUE(SameBytes(ReadBytes(Folder / ArticlesFileName), Stored));
    EXPECT_EQ(TempFiles(Folder.Path()), std::vector<std::string>{});
}

TEST(ChangedOnDisk, DeletedAfterLoadIsCreatedAgain) {
    TTempFolder Folder;
    WriteBytes(Folder / ArticlesFileName, SavedBytes(MakeArticles(3)));
    TArticleStore Store(Folder.Path());
    TCollection Articles;
    ASSERT_TRUE(Store.LoadArticles(Articles).Complete);
    fs::remove(Folder / ArticlesFileName);
    Articles.Append({"Added", "", {}});

    EXPECT_EQ(Store.SaveArticles(Articles), std::nullopt);
    EXPECT_TRUE(SameBytes(ReadBytes(Folder / ArticlesFileName), SavedBytes(Articles)));
    EXPECT_EQ(Backups(Folder.Path()), std::vector<std::string>{});
}

// Another program changes the file after the load: the save keeps that version,
// under the next free backup name, and leaves older backups alone.
TEST(ChangedOnDisk, ReplacedAfterLoadIsKeptAsBackup) {
    struct TCase {
        const char* Name;
        void (*Change)(const fs::path& Path, const std::string& Bytes);
    };
    const TCase Cases[] = {
        {"renamed over, as editors save",
         [](const fs::path& Path, const std::string& Bytes) {
             WriteBytes(Path.string() + ".new", Bytes);
             fs::rename(Path.string() + ".new", Path);
         }},
        {"rewritten in place, same size",
         [](const fs::path& Path, const std::string& Bytes) { WriteBytes(Path, Bytes); }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTempFolder Folder;
        const fs::path Path = Folder / ArticlesFileName;
        const std::string Loaded = SavedBytes(MakeArticles(3));
        WriteBytes(Path, Loaded);
        WriteBytes(Folder / "Articles.txt.~1~", "an older backup");
        TArticleStore Store(Folder.Path());
        TCollection Articles;
        ASSERT_TRUE(Store.LoadArticles(Articles).Complete);

        std::string Edited = Loaded;
        Edited[Edited.find("Article 1")] = 'a';
        C.Change(Path, Edited);
        EXPECT_TRUE(Store.NeedsBackup());
        Articles.Append({"Added", "", {}});

        EXPECT_EQ(Store.SaveArticles(Articles), Folder / "Articles.txt.~2~");
        EXPECT_TRUE(SameBytes(ReadBytes(Folder / "Articles.txt.~2~"), Edited));
        EXPECT_TRUE(SameBytes(ReadBytes(Folder / "Articles.txt.~1~"), "an older backup"));
        EXPECT_TRUE(SameBytes(ReadBytes(Path), SavedBytes(Articles)));
        EXPECT_FALSE(Store.NeedsBackup());
    }
}

// Two copies of the program on one folder: the second to save keeps the first's version.
TEST(ChangedOnDisk, SecondStoreOnTheSameFolder) {
    TTempFolder Folder;
    const fs::path Path = Folder / ArticlesFileName;
    WriteBytes(Path, SavedBytes(MakeArticles(3)));
    TArticleStore A(Folder.Path()), B(Folder.Path());
    TCollection FromA, FromB;
    ASSERT_TRUE(A.LoadArticles(FromA).Complete);
    ASSERT_TRUE(B.LoadArticles(FromB).Complete);
    FromA.Append({"Typed in A", "", {}});
    FromB.Append({"Typed in B", "", {}});

    EXPECT_EQ(A.SaveArticles(FromA), std::nullopt);
    EXPECT_EQ(B.SaveArticles(FromB), Folder / "Articles.txt.~1~");
    EXPECT_TRUE(SameBytes(ReadBytes(Folder / "Articles.txt.~1~"), SavedBytes(FromA)));
    EXPECT_TRUE(SameBytes(ReadBytes(Path), SavedBytes(FromB)));
    // And back again: A now finds B's version on disk.
    EXPECT_EQ(A.SaveArticles(FromA), Folder / "Articles.txt.~2~");
    EXPECT_TRUE(SameBytes(ReadBytes(Folder / "Articles.txt.~2~"), SavedBytes(FromB)));
}

// Counts at the edges of what a 32-bit count can say. Each either loads as the
// format reads it or stops with a message, and the stored file is never lost.
TEST(BadCount, EveryBoundary) {
    struct TCase {
        const char* Count;
        const char* Message;  // nullptr: loads
    };
    const TCase Cases[] = {
        {"-1", "Range check error"},         {"0", nullptr},
        {"2147483647", "Range check error"}, {"2147483648", "Range check error"},
        {"4294967295", "Range check error"}, {"$FFFFFFFF", "Range check error"},
        {"0x80000000", "Range check error"}, {"10000001", "Range check error"},
        {"10000000", "Out of memory"},  // with the small memory limit below
    };
    for (bool LineCount : {false, true}) {
        for (const TCase& C : Cases) {
            SCOPED_TRACE(std::string(LineCount ? "line count " : "article count ") + C.Count);
            TTempFolder Folder;
            const std::string Stored = LineCount
                                           ? std::string("1\r\nTitle\r\nRef\r\n") + C.Count + "\r\n"
                                           : std::string(C.Count) + "\r\n";
            WriteBytes(Folder / ArticlesFileName, Stored);
            TArticleStore Store(Folder.Path());
            // Below what the largest counts take: 24 bytes an article, a line
            // end for each line.
            Store.SetMemoryLimit(16 << 20);
            TCollection Articles = Sentinel;
            try {
                const TLoadResult Result = Store.LoadArticles(Articles);
                EXPECT_EQ(C.Message, nullptr) << "loaded instead of " << C.Message;
                EXPECT_TRUE(Result.Complete) << LoadProblemText(Result);
                const TArticles Expected =
                    LineCount ? TArticles{{"Title", "Ref", {}}} : TArticles{};
                EXPECT_EQ(Articles, Expected);
            } catch (const EStoreError& E) {
                ASSERT_NE(C.Message, nullptr) << "raised " << E.what();
                EXPECT_STREQ(E.what(), C.Message);
                ExpectSaveKeeps(Store, Articles, Stored);
            }
        }
    }
}

// Random bytes, alone or after a plausible start: whatever the load makes of
// them, it ends with a known message or a collection, and the file survives.
TEST(BadContent, BinaryGarbage) {
    const unsigned Seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(Seed));
    std::mt19937 Random(Seed);
    // Weighted towards the bytes that mean something to the reader.
    const std::string Special = "\r\n;\x1a\\$x0123456789";
    std::uniform_int_distribution<int> Byte(0, 255 + static_cast<int>(Special.size()) * 8);
    for (const char* Start : {"", "3\r\n", "\xEF\xBB\xBF;Count\r\n2\r\n"}) {
        for (std::size_t Size : {1u, 2u, 100u, 4096u, 1u << 20}) {
            SCOPED_TRACE(std::to_string(Size) + " random bytes after \"" + Start + "\"");
            std::string Stored = Start;
            for (std::size_t I = 0; I < Size; ++I) {
                const int B = Byte(Random);
                Stored += B < 256 ? static_cast<char>(B) : Special[(B - 256) / 8];
            }
            TTempFolder Folder;
            WriteBytes(Folder / ArticlesFileName, Stored);
            TArticleStore Store(Folder.Path());
            Store.SetMemoryLimit(256 << 20);
            TCollection Articles;
            bool Whole = false;
            try {
                Whole = Store.LoadArticles(Articles).Complete;
            } catch (const EStoreError& E) {
                EXPECT_TRUE(IsKnownMessage(E.what())) << E.what();
            }
            if (!Whole) {
                ExpectSaveKeeps(Store, Articles, Stored);
                continue;
            }
            // A load that took everything: the saved file holds the same collection,
            // and the file is kept first unless the save writes it back as it was.
            const std::optional<fs::path> Kept = Store.SaveArticles(Articles);
            EXPECT_EQ(Kept.has_value(), SavedBytes(Articles) != Stored);
            if (Kept) {
                EXPECT_TRUE(SameBytes(ReadBytes(*Kept), Stored));
            }
            TCollection Again;
            ASSERT_TRUE(TArticleStore(Folder.Path()).LoadArticles(Again).Complete);
            EXPECT_EQ(Again, Articles);
        }
    }
}

struct TLongLineCase {
    const char* Name;
    std::size_t MemoryLimit;
    bool Loads;
};

void PrintTo(const TLongLineCase& C, std::ostream* Out) {
    *Out << "memory limit " << (C.MemoryLimit >> 20) << " MB";
}

class LongLine : public testing::TestWithParam<TLongLineCase> {};

// A title of 100 MB: loaded and saved back unchanged, or, with a memory limit
// below it, "Out of memory" and the file kept.
TEST_P(LongLine, HundredMegabyteTitle) {
    const TLongLineCase& C = GetParam();
    TTempFolder Folder;
    const TArticles Stored = {{std::string(100 << 20, 'x'), "Ref", {"after"}}};
    const std::string Bytes = SavedBytes(Stored);
    WriteBytes(Folder / ArticlesFileName, Bytes);
    TArticleStore Store(Folder.Path());
    Store.SetMemoryLimit(C.MemoryLimit);
    TCollection Articles;
    if (!C.Loads) {
        EXPECT_THROW(
            {
                try {
                    Store.LoadArticles(Articles);
                } catch (const EStoreError& E) {
                    EXPECT_STREQ(E.what(), "Out of memory");
                    throw;
                }
            },
            EOutOfMemory);
        ExpectSaveKeeps(Store, Articles, Bytes);
        return;
    }
    EXPECT_TRUE(Store.LoadArticles(Articles).Complete);
    EXPECT_TRUE(Articles == Stored);
    EXPECT_EQ(Store.SaveArticles(Articles), std::nullopt);
    EXPECT_TRUE(SameBytes(ReadBytes(Folder / ArticlesFileName), Bytes));
}

INSTANTIATE_TEST_SUITE_P(Limits, LongLine,
                         testing::Values(TLongLineCase{"Loads", 1u << 30, true},
                                         TLongLineCase{"AboveTheLimit", 64u << 20, false}),
                         CaseName);

// A 2 GB file, made sparse so that it takes no time to write: one article, then
// a single line of 2 GB of zero bytes. The load takes the article, reports the
// rest as unread, and stays within its memory limit; the file is kept.
TEST(HugeFile, TwoGigabytesWithinTheMemoryLimit) {
    constexpr std::size_t Limit = 256 << 20;
    constexpr off_t Size = off_t(2) << 30;
    TTempFolder Folder;
    const fs::path Path = Folder / ArticlesFileName;
    const TArticles Head = {{"Title", "Ref", {"a", "b"}}};
    WriteBytes(Path, SavedBytes(Head));
    ASSERT_EQ(truncate(Path.c_str(), Size), 0);

    TArticleStore Store(Folder.Path());
    Store.SetMemoryLimit(Limit);
    TCollection Articles;
    ResetPeakMemory();
    const std::size_t Before = PeakMemory();
    try {
        const TLoadResult Result = Store.LoadArticles(Articles);
        EXPECT_TRUE(Result.Opened);
        EXPECT_FALSE(Result.Complete);
        EXPECT_EQ(Articles, Head);
    } catch (const EStoreError& E) {
        EXPECT_STREQ(E.what(), "Out of memory");
    }
    const std::size_t Used = PeakMemory() - Before;
    EXPECT_LT(Used, 2 * Limit) << "the load took " << (Used >> 20) << " MB";
    fs::remove(Folder / ScratchFileName);  // 2 GB of disk that the rest does not need

    EXPECT_TRUE(Store.NeedsBackup());
    const std::optional<fs::path> Backup = Store.SaveArticles(Articles);
    ASSERT_TRUE(Backup.has_value());
    EXPECT_EQ(fs::file_size(*Backup), static_cast<std::uintmax_t>(Size));
}

}  // namespace
