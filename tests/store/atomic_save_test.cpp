// The save replaces the article file whole or not at all, and keeps a backup
// of a file the collection does not stand for.
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "FaultOps.h"
#include "Fixtures.h"

using namespace kz;

namespace {

// These tests put known bytes in a scratch folder, take a TArticleStore through a load or none at
// all, save, and then check the folder by raw bytes, by file names or by a load through a fresh
// store. AtomicSave looks at how the file is replaced, and its LoadOld brings a store to the point
// where no backup is due. Backup and its table start from the opposite state, where the store does
// not know what is on disk. Where a fault is injected, the store is built on a TFaultOps and the
// fault is armed just before the save.
const std::string OldFile = CrLfLines({";Count", "1", ";Article 0", "Old", "R", "0"});
// The line of 100000 characters makes the saved file far longer than OldFile, so a half-finished
// save would match neither the old bytes nor the new collection.
const TArticles NewArticles{Art("New", "R", {std::string(100000, 'n')})};

class AtomicSave : public StoreFolder {
  protected:
    // A store that loaded OldFile whole, so that a save needs no backup.
    void LoadOld(TArticleStore& Store) {
        Put(ArticlesFileName, OldFile);
        TCollection Articles;
        ASSERT_TRUE(Store.LoadArticles(Articles).Complete);
        ASSERT_FALSE(Store.NeedsBackup());
    }
    // The save's temporary names begin with a dot, so an empty list means none was left behind. A
    // test using this must not put dot files of its own in the folder.
    void ExpectOldFileAndNoTemporary() {
        EXPECT_EQ(Get(ArticlesFileName), OldFile);
        EXPECT_EQ(NamesStartingWith("."), std::vector<std::string>{});
    }
};

// Op is the call that fails, Errno the error it reports, and Message the exact text the raised
// EStoreError must carry.
struct TSaveFault {
    const char* Name;
    TOp Op;
    int Errno;
    std::string Message;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const TSaveFault& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// EIO has no wording of its own, so its number is part of the message. It is built from the
// constant: where EIO is 5, the text is "I/O error 5".
const TSaveFault SaveFaults[] = {
    {"CreateFails", TOp::Open, EMFILE, "Too many open files"},
    {"WriteFindsTheDiskFull", TOp::Write, ENOSPC, "Disk full"},
    {"FsyncFails", TOp::Fsync, EIO, "I/O error " + std::to_string(EIO)},
    {"CloseFails", TOp::Close, EIO, "I/O error " + std::to_string(EIO)},
    {"RenameFails", TOp::Rename, EACCES, "File access denied"},
};

class SaveFaultTable : public AtomicSave, public testing::WithParamInterface<TSaveFault> {};

TEST_P(SaveFaultTable, RaisesAndLeavesTheOldFile) {
    const TSaveFault& Fault = GetParam();
    TFaultOps Ops;
    TArticleStore Store(Folder, Ops);
    // The load comes before the fault is armed, so only the save can run into it.
    LoadOld(Store);
    // Every such call on the save's new file fails, as on a disk that stays
    // full (a save that finds the disk full tries once more).
    Ops.Reset(TFaultOps::TFault{Fault.Op, 0, Fault.Errno, IsTempFileName});
    try {
        Store.SaveArticles(NewArticles);
        FAIL() << "no error";
    } catch (const EStoreError& Error) {
        EXPECT_EQ(Error.what(), Fault.Message);
    }
    // Shows that the save really reached the failing call, and that the error did not come from
    // somewhere earlier.
    EXPECT_TRUE(Ops.Fired());
    ExpectOldFileAndNoTemporary();
}

INSTANTIATE_TEST_SUITE_P(Save, SaveFaultTable, testing::ValuesIn(SaveFaults), CaseName);

TEST_F(AtomicSave, ReplacesTheFileWholeAndLeavesNoTemporary) {
    TArticleStore Store(Folder);
    LoadOld(Store);
    // SaveArticles returns the path of the backup it made, so an empty result means there was
    // none.
    EXPECT_FALSE(Store.SaveArticles(NewArticles).has_value());
    TCollection Loaded;
    TArticleStore(Folder).LoadArticles(Loaded);
    EXPECT_EQ(Loaded, NewArticles);
    EXPECT_EQ(NamesStartingWith("."), std::vector<std::string>{});
    // The added dot leaves out the article file itself and catches numbered backups.
    EXPECT_EQ(NamesStartingWith(std::string(ArticlesFileName) + "."), std::vector<std::string>{});
}

TEST_F(AtomicSave, KeepsThePermissionBits) {
    TArticleStore Store(Folder);
    LoadOld(Store);
    // This is mode 0641. A file created with the usual 0666 never gets an execute bit, whatever
    // the umask, so the bits can only match if the save carries them over.
    fs::permissions(PathOf(ArticlesFileName), fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_exec);
    // A change of mode alone changes the file's ctime, not what it holds; the save
    // may keep a backup for it, which does not matter here.
    Store.SaveArticles(NewArticles);
    EXPECT_EQ(fs::status(PathOf(ArticlesFileName)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_exec);
}

TEST_F(AtomicSave, NewFileTakesTheUmask) {
    // The umask belongs to the whole process, so it is put back right after the save. A base of
    // 0666 less 027 gives the 0640 expected below.
    const mode_t Old = umask(027);
    TArticleStore(Folder).SaveArticles(NewArticles);
    umask(Old);
    EXPECT_EQ(fs::status(PathOf(ArticlesFileName)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(AtomicSave, ReplacesTheTargetOfALinkAndKeepsTheLink) {
    fs::create_directory(PathOf("real"));
    Put("real/kept.txt", OldFile);
    // The relative target is resolved from the link's own folder. The second round loads what the
    // first one saved, so it goes from two articles to three; the check therefore compares with
    // Articles, not with a fixed list.
    for (const fs::path& Target : {fs::path("real/kept.txt"), PathOf("real/kept.txt")}) {
        SCOPED_TRACE(Target);
        // Removes the link and not its target; on the first round there is nothing to remove.
        fs::remove(PathOf(ArticlesFileName));
        fs::create_symlink(Target, PathOf(ArticlesFileName));
        TArticleStore Store(Folder);
        TCollection Articles;
        ASSERT_TRUE(Store.LoadArticles(Articles).Complete);
        Articles.Append(Art("Added", "R"));
        Store.SaveArticles(Articles);
        // A rename onto the link's own path would have left a regular file here.
        ASSERT_TRUE(fs::is_symlink(PathOf(ArticlesFileName)));
        EXPECT_EQ(fs::read_symlink(PathOf(ArticlesFileName)), Target);
        TCollection Loaded;
        TArticleStore(Folder).LoadArticles(Loaded);
        EXPECT_EQ(Loaded, Articles);
        EXPECT_EQ(NamesStartingWith("."), std::vector<std::string>{});
    }
}

TEST_F(AtomicSave, ASymlinkCycleRaisesInsteadOfReplacingTheLink) {
    // The link names itself, so following it never reaches a file.
    fs::create_symlink(ArticlesFileName, PathOf(ArticlesFileName));
    EXPECT_THROW(TArticleStore(Folder).SaveArticles(NewArticles), EStoreError);
    EXPECT_TRUE(fs::is_symlink(PathOf(ArticlesFileName)));
}

// --- Backups of a file that the collection does not stand for.

class Backup : public StoreFolder {
  protected:
    // For 1 this gives "Articles.txt.~1~".
    std::string BackupName(int N) const {
        return std::string(ArticlesFileName) + ".~" + std::to_string(N) + "~";
    }
};

TEST_F(Backup, NoneWithoutAFile) {
    TArticleStore Store(Folder);
    // Nothing was loaded, but with no file on disk there is nothing to keep. After the save the
    // file is the store's own, so the answer stays no.
    EXPECT_FALSE(Store.NeedsBackup());
    EXPECT_FALSE(Store.SaveArticles(NewArticles).has_value());
    EXPECT_FALSE(Store.NeedsBackup());
    EXPECT_EQ(NamesStartingWith(std::string(ArticlesFileName) + "."), std::vector<std::string>{});
}

TEST_F(Backup, NoneAfterACompleteLoad) {
    Put(ArticlesFileName, OldFile);
    TArticleStore Store(Folder);
    TCollection Articles;
    ASSERT_TRUE(Store.LoadArticles(Articles).Complete);
    EXPECT_FALSE(Store.NeedsBackup());
    EXPECT_FALSE(Store.SaveArticles(Articles).has_value());
    EXPECT_EQ(NamesStartingWith(std::string(ArticlesFileName) + "."), std::vector<std::string>{});
}

// Puts the store into a state where the file on disk is not what the collection holds.
struct TBackupCause {
    const char* Name;
    // A plain function pointer, so the lambdas below cannot capture and get all they need as
    // arguments. OldFile is already in place when it is called.
    void (*Provoke)(const fs::path& Folder, TArticleStore& Store);
};

// The binary mode keeps the line ends as given, and the temporary stream closes at the end of the
// statement, so the bytes are in the file before the next step.
void Write(const fs::path& File, const std::string& Bytes) {
    std::ofstream(File, std::ios::binary | std::ios::trunc) << Bytes;
}

void PrintTo(const TBackupCause& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const TBackupCause BackupCauses[] = {
    {"NoLoad", [](const fs::path&, TArticleStore&) {}},
    {"TrailingLinesLeftUnread",
     [](const fs::path& Folder, TArticleStore& Store) {
         // The count is 1, so the load stops after the first article and leaves "stray" unread: it
         // is incomplete, yet raises nothing.
         Write(Folder / ArticlesFileName, OldFile + "stray\r\n");
         TCollection Articles;
         EXPECT_FALSE(Store.LoadArticles(Articles).Complete);
     }},
    {"LoadStoppedOnAnError",
     [](const fs::path& Folder, TArticleStore& Store) {
         // Two articles are announced. A is well formed with 0 lines, but B gives -1, which raises
         // ERangeError partway through the load.
         Write(Folder / ArticlesFileName, "2\r\nA\r\nR\r\n0\r\nB\r\nR\r\n-1\r\n");
         TCollection Articles;
         EXPECT_THROW(Store.LoadArticles(Articles), ERangeError);
     }},
    {"FileGrewAfterTheLoad",
     [](const fs::path& Folder, TArticleStore& Store) {
         TCollection Articles;
         EXPECT_TRUE(Store.LoadArticles(Articles).Complete);
         std::ofstream(Folder / ArticlesFileName, std::ios::binary | std::ios::app) << ";\r\n";
     }},
    {"FileReplacedAfterTheLoad",
     [](const fs::path& Folder, TArticleStore& Store) {
         TCollection Articles;
         EXPECT_TRUE(Store.LoadArticles(Articles).Complete);
         // Same size, other bytes, another inode.
         std::string Other = OldFile;
         // Turns the title "Old" into "Nld", so the size alone cannot reveal the change.
         Other[Other.find("Old")] = 'N';
         Write(Folder / "other", Other);
         fs::rename(Folder / "other", Folder / ArticlesFileName);
     }},
    {"FileChangedAfterASave",
     [](const fs::path& Folder, TArticleStore& Store) {
         TCollection Articles;
         EXPECT_TRUE(Store.LoadArticles(Articles).Complete);
         // This save follows a complete load and makes no backup, so the test still finds number 1
         // free.
         Store.SaveArticles(Articles);
         std::ofstream(Folder / ArticlesFileName, std::ios::binary | std::ios::app) << ";\r\n";
     }},
};

class BackupCauseTable : public Backup, public testing::WithParamInterface<TBackupCause> {};

TEST_P(BackupCauseTable, NextSaveKeepsTheFileOnce) {
    Put(ArticlesFileName, OldFile);
    TArticleStore Store(Folder);
    GetParam().Provoke(Folder, Store);
    // Read after Provoke, since most causes change the file, and before the save replaces it.
    const std::string Before = Get(ArticlesFileName);
    ASSERT_TRUE(Store.NeedsBackup());
    EXPECT_EQ(Store.NextBackupPath(), PathOf(BackupName(1)));

    EXPECT_EQ(Store.SaveArticles(NewArticles), std::optional(PathOf(BackupName(1))));
    EXPECT_EQ(Get(BackupName(1)), Before);
    EXPECT_FALSE(Store.NeedsBackup());
    EXPECT_FALSE(Store.SaveArticles(NewArticles).has_value()) << "a second backup";
    EXPECT_EQ(NamesStartingWith(std::string(ArticlesFileName) + "."),
              std::vector<std::string>{BackupName(1)});
    TCollection Loaded;
    TArticleStore(Folder).LoadArticles(Loaded);
    EXPECT_EQ(Loaded, NewArticles);
}

INSTANTIATE_TEST_SUITE_P(Backup, BackupCauseTable, testing::ValuesIn(BackupCauses), CaseName);

// Numbers only grow, so the highest backup is always the newest.
TEST_F(Backup, TakesTheNumberAboveTheHighestAndOverwritesNone) {
    Put(ArticlesFileName, OldFile);
    Put(BackupName(1), "one");
    Put(BackupName(2), "two");
    Put(BackupName(4), "four");
    Put("Articles.txt.~x~", "not a backup");
    TArticleStore Store(Folder);
    // The highest number is 4, so the next is 5: the free 3 is passed over, and "~x~" does not
    // count because it holds no number.
    EXPECT_EQ(Store.NextBackupPath(), PathOf(BackupName(5)));
    EXPECT_EQ(Store.SaveArticles(NewArticles), std::optional(PathOf(BackupName(5))));
    EXPECT_EQ(Get(BackupName(1)), "one");
    EXPECT_EQ(Get(BackupName(2)), "two");
    EXPECT_EQ(Get(BackupName(4)), "four");
    EXPECT_EQ(Get(BackupName(5)), OldFile);
    EXPECT_FALSE(fs::exists(PathOf(BackupName(3))));
    EXPECT_EQ(Store.NextBackupPath(), PathOf(BackupName(6)));
}

TEST_F(Backup, NeverFillsAGap) {
    Put(ArticlesFileName, OldFile);
    Put(BackupName(2), "two");
    TArticleStore Store(Folder);
    // One above the highest, 2, is 3, although 1 is free.
    EXPECT_EQ(Store.SaveArticles(NewArticles), std::optional(PathOf(BackupName(3))));
    EXPECT_EQ(Get(BackupName(3)), OldFile);
    EXPECT_FALSE(fs::exists(PathOf(BackupName(1))));
}

TEST_F(Backup, CopiesWhenAHardLinkIsRefused) {
    Put(ArticlesFileName, OldFile);
    TFaultOps Ops;
    TArticleStore Store(Folder, Ops);
    // The 1 fails only the first link call, where a 0, as in the save fault table, fails every
    // one. The save must still succeed, with the same backup name and bytes as a link would give.
    Ops.Reset(TFaultOps::TFault{TOp::Link, 1, EPERM});
    EXPECT_EQ(Store.SaveArticles(NewArticles), std::optional(PathOf(BackupName(1))));
    EXPECT_TRUE(Ops.Fired());
    EXPECT_EQ(Get(BackupName(1)), OldFile);
    TCollection Loaded;
    TArticleStore(Folder).LoadArticles(Loaded);
    EXPECT_EQ(Loaded, NewArticles);
}

}  // namespace
