// The save that merges: a window's changes and the file another program left
// on disk meanwhile, through the store (the merge itself is merge_test's): what
// is written, what is kept as a backup, what the box and the log are told, the
// files that are not merged, and the folder lock across the reading.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "FaultOps.h"
#include "Fixtures.h"
#include "TestFiles.h"
#include "unMerge.h"
#include "unMergeText.h"
#include "unReading.h"
#include "unStore.h"
#include "unStoreText.h"

using namespace kz;

namespace {

const TArticle A = Art("Alpha", "R1", {"a"});
const TArticle B = Art("Beta", "R2", {"b1", "b2"});
const TArticle C = Art("Gamma", "R3");
const TArticles Loaded = {A, B, C};
const TArticle X = Art("Ours new", "RX");
const TArticle Y = Art("Theirs new", "RY", {"y"});
const TArticle B1 = Art("Beta, ours", "R2", {"b1", "b2"});
const TArticle B2 = Art("Beta, theirs", "R2", {"b1", "b2"});

struct TSaveMergeCase {
    const char* Name;
    std::map<std::size_t, TArticle> Stored;  // stored in place by the window
    TArticles Added;                         // added by the window
    std::string Theirs;                      // the file as the other program leaves it
    TArticles Expected;                      // what the save writes
    // The box's text (the file and backup named "F" and "K"); empty: no merge.
    std::string Box;
    std::vector<std::string> Log = {};
    TArticles Loaded = ::Loaded;  // what the window loaded
};

void PrintTo(const TSaveMergeCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

std::string Box(const std::string& Summary) {
    return "\"F\" was changed by another program while this one was open; the changes were "
           "merged" +
           (Summary.empty() ? "" : ": " + Summary) + ". That version was kept as \"K\"";
}

const std::string AddedY = "1 article was added by another program: \"Theirs new\"";
const std::string ConflictB =
    "1 article was changed in both: \"Beta, ours\" (this program's version is in its place, "
    "the other at the end)";

std::vector<TSaveMergeCase> SaveMergeCases() {
    return {
        {"BothAppend",
         {},
         {X},
         SavedBytes({A, B, C, Y}),
         {A, B, C, Y, X},
         Box(AddedY),
         {"Save - merged with the file on disk: " + AddedY}},
        {"EditsToDifferentArticles",
         {{1, B1}},
         {},
         SavedBytes({Art("Alpha 2", "R1"), B, C}),
         {Art("Alpha 2", "R1"), B1, C},
         Box("1 article was edited by another program: \"Alpha 2\""),
         {"Save - merged with the file on disk: 1 article was edited by another program: "
          "\"Alpha 2\""}},
        {"SameEditOnBoth",
         {{1, B1}},
         {X},
         SavedBytes({A, B1, C}),
         {A, B1, C, X},
         Box(""),
         {"Save - merged with the file on disk"}},
        {"Conflict",
         {{1, B1}},
         {},
         SavedBytes({A, B2, C}),
         {A, B1, C, B2},
         Box(ConflictB),
         {"Save - merged with the file on disk: " + ConflictB,
          "Save - changed in both, both versions kept: \"Beta, ours\""}},
        {"TheirDeletionOfOurEdit",
         {{1, B1}},
         {},
         SavedBytes({A, C}),
         {A, B1, C},
         Box("1 article deleted by another program was kept, since this one changed it: "
             "\"Beta, ours\""),
         {"Save - merged with the file on disk: 1 article deleted by another program was kept, "
          "since this one changed it: \"Beta, ours\""}},
        {"TheirInsertionAtTheTopAndOurEdit",
         {{2, Art("Gamma", "R3", {"ours"})}},
         {},
         SavedBytes({Y, A, B, C}),
         {Y, A, B, Art("Gamma", "R3", {"ours"})},
         Box(AddedY),
         {"Save - merged with the file on disk: " + AddedY}},
        {"TheirReordering",
         {{0, Art("Alpha", "R1", {"ours"})}},
         {X},
         SavedBytes({C, B, A}),
         {C, B, Art("Alpha", "R1", {"ours"}), X},
         Box(""),
         {"Save - merged with the file on disk"}},
        {"RewrittenWithLfAndAnEdit",
         {},
         {X},
         WithLf(SavedBytes({A, B2, C})),
         {A, B2, C, X},
         Box("1 article was edited by another program: \"Beta, theirs\""),
         {"Save - merged with the file on disk: 1 article was edited by another program: "
          "\"Beta, theirs\""}},
        // Their deletions, which this window's version keeps.
        {"TheirDeletionsOfArticlesLeftAsLoaded",
         {},
         {X},
         SavedBytes({B}),
         {B, X},
         Box("2 articles were deleted by another program: \"Alpha\", \"Gamma\""),
         {"Save - merged with the file on disk: 2 articles were deleted by another program: "
          "\"Alpha\", \"Gamma\"",
          "Save - deleted by another program: \"Alpha\"",
          "Save - deleted by another program: \"Gamma\""}},
        // Two articles of one title, one edited there, the other here: each
        // is paired by what it holds, not taken for the other.
        {"TwoArticlesOfOneTitle",
         {{2, Art("Beta", "R3", {"ours"})}},
         {},
         SavedBytes({A, Art("Beta", "R2", {"b1", "b2", "theirs"}), Art("Beta", "R3", {"theirs"})}),
         {A, Art("Beta", "R2", {"b1", "b2", "theirs"}), Art("Beta", "R3", {"ours"}),
          Art("Beta", "R3", {"theirs"})},
         Box("1 article was edited by another program: \"Beta\"; 1 article was changed in both: "
             "\"Beta\" (this program's version is in its place, the other at the end)"),
         {"Save - merged with the file on disk: 1 article was edited by another program: "
          "\"Beta\"; 1 article was changed in both: \"Beta\" (this program's version is in its "
          "place, the other at the end)",
          "Save - changed in both, both versions kept: \"Beta\""},
         {A, B, Art("Beta", "R3")}},
        // An article deleted there and another added elsewhere that only
        // shares its reference are a deletion and an addition.
        {"ADeletionAndAnotherArticleOfItsReference",
         {},
         {},
         SavedBytes({A, C, Art("Other", "R2")}),
         {A, C, Art("Other", "R2")},
         Box("1 article was added by another program: \"Other\"; 1 article was deleted by "
             "another program: \"Beta\""),
         {"Save - merged with the file on disk: 1 article was added by another program: "
          "\"Other\"; 1 article was deleted by another program: \"Beta\"",
          "Save - deleted by another program: \"Beta\""}},
        // An article moved to the end and edited there is an edit, not a
        // deletion and an addition.
        {"MovedAndEditedThere",
         {},
         {X},
         SavedBytes({B, C, Art("Alpha", "R1", {"a", "more"})}),
         {B, C, Art("Alpha", "R1", {"a", "more"}), X},
         Box("1 article was edited by another program: \"Alpha\""),
         {"Save - merged with the file on disk: 1 article was edited by another program: "
          "\"Alpha\""}},
        // The loaded articles with other line ends or comments: no change to merge.
        {"RewrittenWithLfOnly", {{1, B1}}, {X}, WithLf(SavedBytes(Loaded)), {A, B1, C, X}, ""},
        {"CommentsOnly",
         {},
         {X},
         ";a note\r\n" + SavedBytes(Loaded) + ";another\r\n",
         {A, B, C, X},
         ""},
    };
}

// Bytes with the count line (the second line of what the writer writes) replaced.
std::string WithCount(const std::string& Bytes, const std::string& Count) {
    const std::size_t From = Bytes.find("\r\n") + 2;
    return Bytes.substr(0, From) + Count + Bytes.substr(Bytes.find("\r\n", From));
}

// Bytes without their last line.
std::string LastLineCut(const std::string& Bytes) {
    return Bytes.substr(0, Bytes.rfind("\r\n", Bytes.size() - 3) + 2);
}

struct TOtherSideCase {
    const char* Name;
    std::string Theirs;  // what another program left on disk
    std::string Why;     // what the box and the log say of it
};

void PrintTo(const TOtherSideCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Files on disk that are no whole collection of this window's lineage: text
// of another kind that reads as an empty collection, or as empty articles; a
// file cut short by a sync tool or a failed save; one that shares no article.
std::vector<TOtherSideCase> OtherSideCases() {
    const std::string Whole = SavedBytes(Loaded);
    const std::string NoDigits = "the count line holds no digits and was read as 0";
    return {
        {"Oops", "oops\n", NoDigits},
        {"OneEmptyLine", "\n", NoDigits},
        {"OnlyANote", ";my notes\r\n", NoDigits},
        {"AReport", "2024 report\nSales were up.\nCosts were down.\n",
         "the count line is not plain digits; the count is larger than the articles present; "
         "the last article has fewer lines than its count"},
        {"CountAboveTheArticles", WithCount(Whole, "5"),
         "the count is larger than the articles present"},
        {"LastArticleCut", LastLineCut(SavedBytes({A, B})),
         "the last article has fewer lines than its count"},
        {"LastLineCut", Whole.substr(0, Whole.size() - 2),
         "its last line has no line end, as a file cut short"},
        {"TenMillionInATinyFile", WithCount(Whole, "10000000"),
         "the count is larger than the articles present"},
        {"NotThisFormat", "Some notes\nof another program\n",
         "lines follow the last article; " + NoDigits},
        {"LinesAfterTheArticles", SavedBytes({A}) + "more\r\n", "lines follow the last article"},
        {"BadCount", "99999999999999999999\r\n", "Range check error"},
        {"Emptied", "", "it is empty"},
        {"NoArticleInCommon", SavedBytes({X, Y}),
         "it shares no article with the file this window loaded"},
        {"NoArticles", ";Count\r\n0\r\n", "it holds no article"},
    };
}

class OtherSide : public StoreFolder, public testing::WithParamInterface<TOtherSideCase> {};

}  // namespace

// None of these is merged: the window's articles are written whole, the file
// on disk is the backup, the reason is told, and the scratch copy of the load
// is left as the load made it.
TEST_P(OtherSide, IsKeptAndNotMerged) {
    const TOtherSideCase& Case = GetParam();
    Put("Articles.txt", SavedBytes(Loaded));
    TArticleStore Store(Folder);
    TCollection Articles;
    ASSERT_TRUE(Store.LoadArticles(Articles).Complete);
    const std::string Scratch = Get(ScratchFileName);
    const std::map<std::size_t, TArticle> Base = {{1, B}};
    Articles.Store(1, B1);
    Articles.Append(X);
    Put("Articles.txt", Case.Theirs);

    const TCollection Held = Articles;

    const TSaveResult Saved = Store.SaveMerging(Articles, Base);

    EXPECT_TRUE(NothingLost(Folder, Held, Base, Saved));
    EXPECT_EQ(Get("Articles.txt"), SavedBytes({A, B1, C, X}));
    EXPECT_EQ(Articles, (TArticles{A, B1, C, X}));
    EXPECT_FALSE(Saved.Merged);
    EXPECT_EQ(NotTakenText(Saved.NotMerged), Case.Why);
    ASSERT_TRUE(Saved.Backup);
    EXPECT_EQ(Get(Saved.Backup->filename().string()), Case.Theirs);
    EXPECT_EQ(Get(ScratchFileName), Scratch) << "the merge's reading rewrote the scratch copy";
}

INSTANTIATE_TEST_SUITE_P(Files, OtherSide, testing::ValuesIn(OtherSideCases()), CaseName);

namespace {

class SaveMerge : public StoreFolder, public testing::WithParamInterface<TSaveMergeCase> {};

}  // namespace

// Each tuning reads their file differently: in one run, and an article a run
// on several threads, so that the runs the base holds unchanged are dropped
// as they are read and the merge takes those articles from the base.
const TStoreTuning OneRun{}, RunByArticle{64, 0, 1, 3};

TEST_P(SaveMerge, WritesTheMergeAndKeepsTheirVersion) {
    for (const TStoreTuning* Tuning : {&OneRun, &RunByArticle}) {
        SCOPED_TRACE(Tuning == &OneRun ? "one run" : "a run an article");
        const TSaveMergeCase& Case = GetParam();
        Put("Articles.txt", SavedBytes(Case.Loaded));
        TArticleStore Store(Folder);
        Store.SetTuning(*Tuning);
        TCollection Articles;
        ASSERT_TRUE(Store.LoadArticles(Articles).Complete);
        std::map<std::size_t, TArticle> Base;
        for (const auto& [At, Now] : Case.Stored) {
            Base.emplace(At, Articles.Article(At));
            Articles.Store(At, Now);
        }
        for (const TArticle& Added : Case.Added) Articles.Append(Added);
        Put("Articles.txt", Case.Theirs);
        const TCollection Held = Articles;

        const TSaveResult Saved = Store.SaveMerging(Articles, Base);
        EXPECT_TRUE(NothingLost(Folder, Held, Base, Saved));
        EXPECT_EQ(NamesStartingWith(".Artices"), std::vector<std::string>{})
            << "the merge's own scratch copy was left";
        // The window's own version is kept exactly when the merge leaves out
        // articles the other program deleted.
        ASSERT_EQ(Saved.OursKept.has_value(), Saved.Merged && !Saved.Merged->TheirsDeleted.empty());
        if (Saved.OursKept) {
            EXPECT_EQ(Get(Saved.OursKept->filename().string()), SavedBytes(Held));
        }

        TCollection Written;
        ASSERT_TRUE(TArticleStore(Folder).LoadArticles(Written).Complete);
        EXPECT_EQ(Written, Case.Expected);
        EXPECT_EQ(Articles, Case.Expected) << "the window holds what was written";
        ASSERT_TRUE(Saved.Backup);
        EXPECT_EQ(Get(Saved.Backup->filename().string()), Case.Theirs);
        EXPECT_FALSE(Saved.ChangedAfterMerge);
        if (Case.Box.empty()) {
            EXPECT_FALSE(Saved.Merged) << MergeSummary(*Saved.Merged);
            continue;
        }
        ASSERT_TRUE(Saved.Merged);
        EXPECT_EQ(MergeBoxText(*Saved.Merged, "F", "K"), Case.Box);
        EXPECT_EQ(MergeLogLines(*Saved.Merged), Case.Log);
    }
}

INSTANTIATE_TEST_SUITE_P(Sides, SaveMerge, testing::ValuesIn(SaveMergeCases()), CaseName);

namespace {

// A store that loaded Loaded and added X, with the file then replaced.
class ChangedOnDisk : public StoreFolder {
  protected:
    void SetUp() override {
        Put("Articles.txt", SavedBytes(Loaded));
        ASSERT_TRUE(Store.LoadArticles(Articles).Complete);
        Articles.Append(X);
        Put("Articles.txt", SavedBytes({A, B, C, Y}));
    }
    TFaultOps Ops;
    TArticleStore Store{Folder, Ops};
    TCollection Articles;
    const std::map<std::size_t, TArticle> NoneInPlace{};
};

}  // namespace

TEST_F(ChangedOnDisk, AReadErrorMergesNothing) {
    Ops.Reset(TFaultOps::TFault{TOp::Read, 0, EIO,
                                [](const std::string& Name) { return Name == "Articles.txt"; }});
    const TSaveResult Saved = Store.SaveMerging(Articles, NoneInPlace);
    EXPECT_TRUE(Ops.Fired());
    EXPECT_FALSE(Saved.Merged);
    EXPECT_EQ(Get("Articles.txt"), SavedBytes({A, B, C, X}));
    ASSERT_TRUE(Saved.Backup);
    EXPECT_EQ(Get(Saved.Backup->filename().string()), SavedBytes({A, B, C, Y}));
}

// Another copy of the program could otherwise save between the reading and the rename.
TEST_F(ChangedOnDisk, TheFolderIsLockedFromTheReadingToTheRename) {
    int Unlocked = 0, Reads = 0;
    const auto LockFree = [&] {
        const int Fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool Free = flock(Fd, LOCK_EX | LOCK_NB) == 0;
        close(Fd);
        return Free;
    };
    Ops.OpenHook = [&](const std::string& Path, int Flags) {
        if (fs::path(Path).filename() == "Articles.txt" && (Flags & O_ACCMODE) == O_RDONLY)
            ++Reads, Unlocked += LockFree();
        return 0;
    };
    Ops.RenameHook = [&](const std::string&, const std::string& To) {
        if (fs::path(To).filename() == "Articles.txt") Unlocked += LockFree();
        return 0;
    };
    const TSaveResult Saved = Store.SaveMerging(Articles, NoneInPlace);
    ASSERT_TRUE(Saved.Merged);
    EXPECT_GT(Reads, 0);
    EXPECT_EQ(Unlocked, 0);
}

// A program that takes no lock renames another version over the file while
// the save writes the merge: that version is merged anew. One that keeps
// changing it is merged a few times; the last is the backup, not merged, and
// the box says so.
TEST_F(ChangedOnDisk, AChangeAfterTheMergeReadIsMergedAnew) {
    for (const int Changes : {1, 10}) {
        SCOPED_TRACE(std::to_string(Changes) + " changes");
        SetUp();
        int Made = 0;
        const auto Late = [](int Number) {
            return SavedBytes({A, B, C, Art("Late " + std::to_string(Number), "RL")});
        };
        Ops.OpenHook = [&](const std::string& Path, int Flags) {
            if ((Flags & O_CREAT) && fs::path(Path).filename().string().starts_with(".Articles") &&
                Made < Changes) {
                Put("late", Late(++Made));
                fs::rename(PathOf("late"), File());
            }
            return 0;
        };
        const TCollection Held = Articles;
        const TSaveResult Saved = Store.SaveMerging(Articles, NoneInPlace);
        Ops.OpenHook = {};
        EXPECT_TRUE(NothingLost(Folder, Held, NoneInPlace, Saved));
        ASSERT_TRUE(Saved.Merged);
        ASSERT_TRUE(Saved.Backup);
        EXPECT_EQ(Get(Saved.Backup->filename().string()), Late(Made));
        if (Changes == 1) {
            EXPECT_FALSE(Saved.ChangedAfterMerge);
            EXPECT_EQ(Get("Articles.txt"), SavedBytes({A, B, C, Art("Late 1", "RL"), X}));
        } else {
            EXPECT_EQ(Made, 3);
            EXPECT_TRUE(Saved.ChangedAfterMerge);
            EXPECT_EQ(Get("Articles.txt"), SavedBytes({A, B, C, Art("Late 2", "RL"), X}));
            EXPECT_NE(MergeBoxText(*Saved.Merged, "F", "K", {}, {}, true)
                          .find("It was changed again while this one saved; that version was not "
                                "merged and was kept as \"K\""),
                      std::string::npos);
        }
        TearDown();
    }
}

// A file with another hard link is written in place: merged all the same,
// and this window's version kept when the other program deleted articles.
TEST_F(ChangedOnDisk, AHardLinkedFileIsMergedInPlace) {
    fs::create_hard_link(File(), PathOf("other name"));
    const TCollection Held = Articles;
    const TSaveResult Saved = Store.SaveMerging(Articles, NoneInPlace);
    EXPECT_TRUE(NothingLost(Folder, Held, NoneInPlace, Saved));
    ASSERT_TRUE(Saved.Merged);
    EXPECT_EQ(Get("other name"), SavedBytes({A, B, C, Y, X}));
    ASSERT_TRUE(Saved.Backup);
    EXPECT_EQ(Get(Saved.Backup->filename().string()), SavedBytes({A, B, C, Y}));
    EXPECT_FALSE(Saved.OursKept);

    Put("Articles.txt", SavedBytes({A, Y}));  // through the link: B, C and X deleted there
    Articles.Append(Art("Second new", "R"));
    const TCollection HeldThen = Articles;
    const TSaveResult Second = Store.SaveMerging(Articles, NoneInPlace);
    EXPECT_TRUE(NothingLost(Folder, HeldThen, NoneInPlace, Second));
    ASSERT_TRUE(Second.OursKept);
    EXPECT_EQ(Get(Second.OursKept->filename().string()), SavedBytes(HeldThen));
    EXPECT_EQ(Get("other name"), SavedBytes({A, Y, Art("Second new", "R")}));
}

// A save that fails after this window's version was kept takes that copy
// back: the file it was kept beside is unchanged, and a retry keeps it anew.
TEST_F(ChangedOnDisk, AFailedSaveTakesBackTheWindowsVersion) {
    Put("Articles.txt", SavedBytes({A}));
    int Refused = 0;
    Ops.RenameHook = [&](const std::string&, const std::string& To) {
        return fs::path(To).filename() == "Articles.txt" ? (++Refused, EIO) : 0;
    };
    EXPECT_THROW(Store.SaveMerging(Articles, NoneInPlace), EStoreError);
    Ops.RenameHook = {};
    EXPECT_EQ(Refused, 1);
    EXPECT_EQ(Get("Articles.txt"), SavedBytes({A}));
    EXPECT_EQ(NamesStartingWith("Articles.txt.~"), std::vector<std::string>{});
    const TCollection Held = Articles;
    const TSaveResult Saved = Store.SaveMerging(Articles, NoneInPlace);
    EXPECT_TRUE(NothingLost(Folder, Held, NoneInPlace, Saved));
    ASSERT_TRUE(Saved.OursKept);
}

// The base restarts from what a save wrote: the next change on disk is merged
// against it, and nothing of the first merge comes twice.
TEST_F(ChangedOnDisk, TheNextSaveMergesAgainstWhatWasWritten) {
    ASSERT_TRUE(Store.SaveMerging(Articles, NoneInPlace).Merged);
    ASSERT_EQ(Articles, (TArticles{A, B, C, Y, X}));
    EXPECT_FALSE(Store.SaveMerging(Articles, NoneInPlace).Backup) << "no change, no backup";

    const TArticle Z = Art("Z", "RZ");
    Put("Articles.txt", SavedBytes({A, B1, C, Y, X, Z}));
    const std::map<std::size_t, TArticle> Edited = {{3, Y}};
    Articles.Store(3, Art("Theirs new, edited here", "RY"));
    const TSaveResult Second = Store.SaveMerging(Articles, Edited);
    ASSERT_TRUE(Second.Merged);
    EXPECT_EQ(MergeSummary(*Second.Merged),
              "1 article was added by another program: \"Z\"; 1 article was edited by another "
              "program: \"Beta, ours\"");
    EXPECT_EQ(Get("Articles.txt"),
              SavedBytes({A, B1, C, Art("Theirs new, edited here", "RY"), X, Z}));
}

// A file created by another program where there was none at the load: their
// articles, then ours.
TEST_F(StoreFolder, AFileCreatedSinceTheLoadIsMerged) {
    TArticleStore Store(Folder);
    TCollection Articles;
    ASSERT_TRUE(Store.LoadArticles(Articles).Complete);
    Articles = {X};
    Put("Articles.txt", SavedBytes({Y}));
    const TSaveResult Saved = Store.SaveMerging(Articles, {});
    ASSERT_TRUE(Saved.Merged);
    EXPECT_EQ(Get("Articles.txt"), SavedBytes({Y, X}));
}

// A load that left lines unread has no base: today's backup, no merge.
TEST_F(StoreFolder, AnIncompleteLoadMergesNothing) {
    Put("Articles.txt", SavedBytes({A}) + "left over\r\n");
    TArticleStore Store(Folder);
    TCollection Articles;
    ASSERT_FALSE(Store.LoadArticles(Articles).Complete);
    Articles.Append(X);
    Put("Articles.txt", SavedBytes({A, Y}));
    const TSaveResult Saved = Store.SaveMerging(Articles, {});
    EXPECT_FALSE(Saved.Merged);
    EXPECT_EQ(Get("Articles.txt"), SavedBytes({A, X}));
    ASSERT_TRUE(Saved.Backup);
    EXPECT_EQ(Get(Saved.Backup->filename().string()), SavedBytes({A, Y}));
}

// The versions as loaded that a save merged against go with it: the next
// merge takes what was written as the base, so that the other program's
// later edit of an article stored here before is theirs, not a conflict.
TEST_F(StoreFolder, ASaveStartsTheNextBaseWithoutTheLoadedVersionsBefore) {
    Put("Articles.txt", SavedBytes(Loaded));
    TArticleStore Store(Folder);
    TCollection Articles;
    ASSERT_TRUE(Store.LoadArticles(Articles).Complete);
    Store.KeepLoadedVersion(1, Articles);
    Articles.Store(1, B1);
    ASSERT_FALSE(Store.SaveMerging(Articles).Merged);
    Put("Articles.txt", SavedBytes({A, Art("Beta, ours and theirs", "R2"), C}));
    const TSaveResult Saved = Store.SaveMerging(Articles);
    ASSERT_TRUE(Saved.Merged);
    EXPECT_EQ(MergeSummary(*Saved.Merged),
              "1 article was edited by another program: \"Beta, ours and theirs\"");
    EXPECT_EQ(Articles, (TArticles{A, Art("Beta, ours and theirs", "R2"), C}));
}
