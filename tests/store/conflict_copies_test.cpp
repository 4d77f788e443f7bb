// Sync tools' conflict copies of the article file: which names are taken for
// one, and what a start makes of each: the articles the collection lacks
// added once at its end, the copy then kept under the next backup name; a
// copy that is no whole collection left alone.
#include <gtest/gtest.h>

#include <functional>

#include "TestFiles.h"
#include "unConflictCopies.h"
#include "unReading.h"
#include "unStore.h"
#include "unStoreText.h"

using namespace kz;

namespace fs = std::filesystem;

namespace {

TEST(ConflictCopyNames, AreEachToolsAndNoOther) {
    const struct {
        const char* Name;
        bool IsCopy;
    } Cases[] = {
        // syncthing, with the device and (older versions) without
        {"Articles.sync-conflict-20270103-070038-N3BTIEB.txt", true},
        {"Articles.sync-conflict-20270103-070038.txt", true},
        // unison, each form its versions wrote
        {"Articles (conflict on 2027-01-03).txt", true},
        {"Articles (conflict #2 on 2027-01-03).txt", true},
        {"Articles (conflict_on_2027-01-03).txt", true},
        {"Articles (conflict #1_on_2027-01-03).txt", true},
        {"Articles (conflict_on_2027-01-03_was_deleted).txt", true},
        {"Articles (copy: conflict on 2027-01-03).txt", true},
        // Dropbox
        {"Articles (Name's conflicted copy 2027-01-03).txt", true},
        {"Articles (DESKTOP-UMS014A's conflicted copy 2027-01-03 (1)).txt", true},
        {"Articles (Anna Lena\xE2\x80\x99s conflicted copy 2027-01-03).txt", true},
        {"Articles (Name's conflicted copy).txt", true},
        // Nextcloud, with and without the user, and its clients' older form
        {"Articles (conflicted copy 2027-01-03 070038).txt", true},
        {"Articles (conflicted copy alice 2027-01-03 070038).txt", true},
        {"Articles_conflict-20270103-070038.txt", true},
        // a conflict copy of a conflict copy
        {"Articles (conflict on 2027-01-03).sync-conflict-20270104-080000-ABCDEF7.txt", true},

        // near misses: the file itself, this program's own files, other files' copies
        {"Articles.txt", false},
        {"Articles.txt.~1~", false},
        {"Artices_tmp.txt", false},
        {"Articles.txt.sync-conflict-20270103-070038-N3BTIEB.journal", false},
        {"Notes.sync-conflict-20270103-070038-N3BTIEB.txt", false},
        {"MyArticles (conflict on 2027-01-03).txt", false},
        {"articles (conflict on 2027-01-03).txt", false},
        {"Articles (conflict on 2027-01-03).TXT", false},
        {"Articles (conflict on 2027-01-03).txt.bak", false},
        // sync tools' files in progress, not copies
        {".syncthing.Articles.txt.tmp", false},
        {"~syncthing~Articles.txt.tmp", false},
        {"Articles.sync-conflict-20270103-070038-N3BTIEB.txt.tmp", false},
        // the marks cut or bent
        {"Articles.sync-conflict-2027-01-03.txt", false},
        {"Articles.sync-conflict-20270103-0700-N3BTIEB.txt", false},
        {"Articles (conflict on 27-01-03).txt", false},
        {"Articles (conflict).txt", false},
        {"Articles (copy).txt", false},
        {"Articles (1).txt", false},
        {"Articles (conflicted copy 2027-01-03).txt", false},
        {"Articles (conflicted copy 2027-01-03 0700).txt", false},
        {"Articles conflicted copy 2027-01-03.txt", false},
        {"Articles (Case Conflict).txt", false},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(IsConflictCopyName(Case.Name), Case.IsCopy) << Case.Name;
}

class ConflictCopies : public testing::Test {
  protected:
    const TArticles Three = {{"One", "", {"a"}}, {"Two", "Ref", {}}, {"Three", "", {}}};

    // The collection Three with what the folder's copies add, as a start
    // makes it; Kept says whether the appends were made durable.
    std::vector<TConflictCopy> Merge(TCollection& Articles, bool Kept = true,
                                     std::size_t MemoryLimit = SIZE_MAX) {
        TArticleStore Store(Folder);
        Store.SetMemoryLimit(MemoryLimit);
        Store.LoadArticles(Articles);
        return MergeConflictCopies(Store, Articles, [&](const std::vector<TStoredChange>& Added) {
            Appends.insert(Appends.end(), Added.begin(), Added.end());
            return Kept;
        });
    }

    TTempFolder Temp_{"kz-conflict"};
    const fs::path Folder = Temp_.Path();
    const fs::path Copy = Folder / "Articles.sync-conflict-20270103-070038-N3BTIEB.txt";
    std::vector<TStoredChange> Appends;
};

// A copy read whole adds what the file lacks, in its order, none twice, and is
// then kept under the next backup name; one that is no whole collection is
// not merged and stays as it is.
TEST_F(ConflictCopies, AddWhatTheFileLacksOnceOrStayWhenNotWhole) {
    const TArticle Four{"Four", "", {"new"}}, Five{"Five", "", {}};
    const TArticle TwoEdited{"Two", "Ref, edited", {}};
    const struct {
        const char* Name;
        std::string Bytes;
        TConflictCopy::TKind Kind;
        TArticles Added;
        std::size_t AlreadyPresent;
    } Cases[] = {
        {"new articles among the file's",
         FormatArticles(TArticles{Three[0], Four, Three[1], Five}),
         TConflictCopy::TKind::Merged,
         {Four, Five},
         2},
        {"only the file's articles",
         FormatArticles(TArticles{Three[2], Three[0]}),
         TConflictCopy::TKind::Merged,
         {},
         2},
        {"an edited version of one of them",
         FormatArticles(TArticles{Three[0], TwoEdited}),
         TConflictCopy::TKind::Merged,
         {TwoEdited},
         1},
        {"one new article twice",
         FormatArticles(TArticles{Four, Four}),
         TConflictCopy::TKind::Merged,
         {Four},
         1},
        {"cut in its last article",
         FormatArticles(TArticles{Four, Five})
             .substr(0, FormatArticles(TArticles{Four}).size() + 20),
         TConflictCopy::TKind::NotWhole,
         {},
         0},
        {"a count above its articles",
         "2\r\nFour\r\n\r\n0\r\n",
         TConflictCopy::TKind::NotWhole,
         {},
         0},
        {"not a collection", "oops\n", TConflictCopy::TKind::NotWhole, {}, 0},
        {"empty", "", TConflictCopy::TKind::NotWhole, {}, 0},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        for (const fs::directory_entry& Entry : fs::directory_iterator(Folder))
            fs::remove(Entry.path());
        Appends.clear();
        TArticleStore(Folder).SaveArticles(Three);
        WriteBytes(Copy, Case.Bytes);
        TCollection Articles;
        const std::vector<TConflictCopy> Copies = Merge(Articles);
        ASSERT_EQ(Copies.size(), 1u);
        EXPECT_EQ(Copies[0].Path, Copy);
        EXPECT_EQ(Copies[0].Kind, Case.Kind) << NotTakenText(Copies[0].Problem);
        TArticles Expected = Three;
        Expected.insert(Expected.end(), Case.Added.begin(), Case.Added.end());
        EXPECT_EQ(ArticlesOf(Articles), Expected);
        EXPECT_EQ(Copies[0].Added, Case.Added.size());
        EXPECT_EQ(Copies[0].AlreadyPresent, Case.AlreadyPresent);
        // The appends made durable are those "Ok" would have stored.
        ASSERT_EQ(Appends.size(), Case.Added.size());
        for (std::size_t At = 0; At < Appends.size(); ++At)
            EXPECT_EQ(Appends[At], (TStoredChange{false, 3 + At, Case.Added[At]}));
        if (Case.Kind == TConflictCopy::TKind::Merged) {
            const fs::path Backup = Folder / "Articles.txt.~1~";
            EXPECT_EQ(Copies[0].KeptAs, Backup);
            EXPECT_EQ(ReadBytes(Backup), Case.Bytes);
            EXPECT_FALSE(fs::exists(Copy));
        } else {
            EXPECT_FALSE(NotTakenText(Copies[0].Problem).empty());
            EXPECT_EQ(Copies[0].KeptAs, fs::path());
            EXPECT_EQ(ReadBytes(Copy), Case.Bytes) << "a copy not merged was touched";
        }
        // The next start adds nothing: a merged copy is kept aside, one not merged stays so.
        TCollection Again;
        Merge(Again);
        EXPECT_EQ(ArticlesOf(Again), Three);
    }
}

// Until what a copy added is safe elsewhere (the journal), the copy stays: a
// start after the save adds nothing twice, and only then keeps it.
TEST_F(ConflictCopies, StayUntilWhatTheyAddedIsKept) {
    const TArticle Four{"Four", "", {}};
    TArticleStore(Folder).SaveArticles(Three);
    WriteBytes(Copy, FormatArticles(TArticles{Three[0], Four}));
    TCollection Articles;
    std::vector<TConflictCopy> Copies = Merge(Articles, false);
    ASSERT_EQ(Copies.size(), 1u);
    EXPECT_EQ(Copies[0].Added, 1u);
    EXPECT_EQ(Copies[0].KeptAs, fs::path());
    EXPECT_TRUE(fs::exists(Copy));

    TArticleStore(Folder).SaveArticles(Articles);  // the save at closing
    TCollection Next;
    Copies = Merge(Next);
    ASSERT_EQ(Copies.size(), 1u);
    EXPECT_EQ(Copies[0].Added, 0u);
    EXPECT_EQ(Copies[0].AlreadyPresent, 2u);
    EXPECT_EQ(ArticlesOf(Next), ArticlesOf(Articles));
    EXPECT_FALSE(Copies[0].KeptAs.empty());
    EXPECT_FALSE(fs::exists(Copy));
}

// Several copies are merged in the order of their names, each adding only
// what the file and the copies before it lack, each under its own backup.
TEST_F(ConflictCopies, SeveralAddEachArticleOnce) {
    const TArticle Four{"Four", "", {}}, Five{"Five", "", {}};
    TArticleStore(Folder).SaveArticles(Three);
    WriteBytes(Folder / "Articles (conflict on 2027-01-03).txt", FormatArticles(TArticles{Four}));
    WriteBytes(Folder / "Articles (conflicted copy 2027-01-03 070038).txt",
               FormatArticles(TArticles{Five, Four}));
    WriteBytes(Folder / "Articles.txt.~1~", "an older backup");
    TCollection Articles;
    const std::vector<TConflictCopy> Copies = Merge(Articles);
    ASSERT_EQ(Copies.size(), 2u);
    EXPECT_EQ(ArticlesOf(Articles), (TArticles{Three[0], Three[1], Three[2], Four, Five}));
    EXPECT_EQ(Copies[0].KeptAs, Folder / "Articles.txt.~2~");
    EXPECT_EQ(Copies[1].KeptAs, Folder / "Articles.txt.~3~");
    EXPECT_EQ(Copies[1].FirstAdded, 4u);
    EXPECT_EQ(Copies[1].AlreadyPresent, 1u);
    EXPECT_EQ(ReadBytes(Folder / "Articles.txt.~1~"), "an older backup");
}

// A copy whose reading would take more memory than a load may is not read:
// named, and left as it is.
TEST_F(ConflictCopies, OnePastTheMemoryBudgetIsLeftUnread) {
    TArticleStore(Folder).SaveArticles(Three);
    const std::string Bytes = FormatArticles(TArticles{{"Four", "", {std::string(4000, 'x')}}});
    WriteBytes(Copy, Bytes);
    TCollection Articles;
    const std::vector<TConflictCopy> Copies = Merge(Articles, true, 4000);
    ASSERT_EQ(Copies.size(), 1u);
    EXPECT_EQ(Copies[0].Kind, TConflictCopy::TKind::Unreadable);
    EXPECT_EQ(NotTakenText(Copies[0].Problem), "Out of memory");
    EXPECT_EQ(ArticlesOf(Articles), Three);
    EXPECT_EQ(ReadBytes(Copy), Bytes);
}

}  // namespace
