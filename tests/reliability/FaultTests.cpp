// Every system call of the save and of the load fails once, in turn: the stored
// file must come through whole and the error must carry the right message.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FaultOps.h"
#include "Fixtures.h"
#include "unJournal.h"
#include "unStoreText.h"

using namespace kz;

namespace {

// Every table runs twice: with the store's own tuning on a fixture large enough
// (about 3 MB) for several reads and writes, and with blocks of a few dozen bytes
// and every load parallel on a small fixture, so that the threaded load and
// the block boundaries meet each fault too.
struct TTuningCase {
    const char* Name;
    TStoreTuning Tuning;
    std::size_t Articles;
};
const TTuningCase ProductionTuning{"Production", {}, 40000};
const TTuningCase SmallBlocks{"Small", SmallTuning, 300};
const TTuningCase* const Tunings[] = {&ProductionTuning, &SmallBlocks};

// The call numbers to fail, 1 to Count: all of them, or, when there are many,
// the first and last few and an even spread between.
std::vector<int> CallsToFail(int Count) {
    std::vector<int> Calls;
    constexpr int Edge = 12, Spread = 40;
    if (Count <= 2 * Edge + Spread) {
        for (int K = 1; K <= Count; ++K) Calls.push_back(K);
        return Calls;
    }
    for (int K = 1; K <= Edge; ++K) Calls.push_back(K);
    for (int I = 1; I <= Spread; ++I) Calls.push_back(Edge + I * (Count - 2 * Edge) / (Spread + 1));
    for (int K = Count - Edge + 1; K <= Count; ++K) Calls.push_back(K);
    return Calls;
}

std::string MessageFor(int Errno) {
    return Errno == ENOSPC ? "Disk full" : "I/O error " + std::to_string(Errno);
}

// What stands in the folder before the save.
enum class TScene {
    Existing,        // the file that was loaded
    Missing,         // no file: the save creates it
    Replaced,        // changed on disk after the load: kept as a hard-linked backup
    ReplacedNoLink,  // the same where hard links fail: the backup is made without one
    // The file has another hard link, so the save rewrites it in place, after
    // a durable copy and a mark: as loaded (the copy goes after the write), or
    // changed on disk after the load (the copy stays as the backup).
    HardLinked,
    HardLinkedReplaced,
    // The disk has no room for the new file until the scratch copy goes: the
    // save removes it and tries again.
    NoRoom,
};

bool InPlace(TScene Scene) {
    return Scene == TScene::HardLinked || Scene == TScene::HardLinkedReplaced;
}

const char* SceneName(TScene Scene) {
    switch (Scene) {
        case TScene::Existing:
            return "Existing";
        case TScene::Missing:
            return "Missing";
        case TScene::Replaced:
            return "Replaced";
        case TScene::ReplacedNoLink:
            return "ReplacedNoLink";
        case TScene::HardLinked:
            return "HardLinked";
        case TScene::HardLinkedReplaced:
            return "HardLinkedReplaced";
        case TScene::NoRoom:
            return "NoRoom";
    }
    return "?";
}

struct TSaveCase {
    TScene Scene;
    TOp Op;
    int Errno;
    const TTuningCase* Tuning;
};

void PrintTo(const TSaveCase& C, std::ostream* Out) {
    *Out << SceneName(C.Scene) << " " << OpName(C.Op) << " " << std::strerror(C.Errno) << " "
         << C.Tuning->Name;
}

std::string ErrnoName(int Errno) {
    return Errno == ENOSPC ? "ENOSPC" : "EIO";
}

std::string NameOf(const TSaveCase& C) {
    return std::string(SceneName(C.Scene)) + "_" + OpName(C.Op) + "_" + ErrnoName(C.Errno) + "_" +
           C.Tuning->Name;
}

// One folder prepared for a save in a given scene, with the bytes before and after.
class TSaveBench {
  public:
    TSaveBench(TScene Scene, const TTuningCase& Tuning)
        : Scene_(Scene), Tuning_(Tuning), Store_(Folder_.Path(), Ops_) {
        Store_.SetTuning(Tuning.Tuning);
        if (Scene == TScene::ReplacedNoLink)
            Ops_.LinkHook = [](const std::string&, const std::string&) { return EPERM; };
        if (Scene != TScene::Missing) WriteBytes(Path(), LoadedBytes());
        if (InPlace(Scene)) fs::create_hard_link(Path(), Folder_ / "elsewhere.txt");
        TCollection Loaded;
        Store_.LoadArticles(Loaded);
        if (ExpectsBackup()) WriteBytes(Path(), ReplacedBytes());  // in place: the link stays
        Before_ = ReadBytes(Path());
        Articles_ = Loaded.empty() ? MakeArticles(Tuning.Articles) : ArticlesOf(Loaded);
        Articles_.push_back({"New article", "Ref", {"first", "", ";second"}});
        Articles_[1].Title += " (edited)";
        if (Scene == TScene::NoRoom) {
            // Room for half the new file beside the old one and the scratch copy.
            std::uint64_t Used = 0;
            for (const std::string& Name : ListFolder(Folder_.Path()))
                Used += fs::file_size(Folder_ / Name);
            Ops_.Disk = TFaultOps::TDisk{Folder_.Path(), Used + SavedBytes(Articles_).size() / 2};
        }
    }

    // The file as loaded, and as another program replaced it: the same for every
    // bench of a tuning, so made once (each case makes dozens of benches).
    const std::string& LoadedBytes() const { return BytesOf(Tuning_.Articles); }
    const std::string& ReplacedBytes() const { return BytesOf(Tuning_.Articles / 2); }

    fs::path Path() const { return Folder_ / ArticlesFileName; }
    bool ExpectsBackup() const {
        return Scene_ == TScene::Replaced || Scene_ == TScene::ReplacedNoLink ||
               Scene_ == TScene::HardLinkedReplaced;
    }

    TFaultOps& Ops() { return Ops_; }
    TArticleStore& Store() { return Store_; }
    const TArticles& Articles() const { return Articles_; }
    const std::optional<std::string>& Before() const { return Before_; }
    const fs::path& Folder() const { return Folder_.Path(); }

  private:
    static const std::string& BytesOf(std::size_t Count) {
        static std::map<std::size_t, std::string> Made;
        auto Found = Made.find(Count);
        if (Found == Made.end()) Found = Made.emplace(Count, SavedBytes(MakeArticles(Count))).first;
        return Found->second;
    }

    TScene Scene_;
    const TTuningCase& Tuning_;
    TTempFolder Folder_;
    TFaultOps Ops_;
    TArticleStore Store_;
    TArticles Articles_;
    std::optional<std::string> Before_;
};

// The number of calls of Op in a save of the scene without faults.
int CleanCalls(TScene Scene, TOp Op, const TTuningCase& Tuning) {
    TSaveBench Bench(Scene, Tuning);
    Bench.Ops().Reset();
    Bench.Store().SaveArticles(Bench.Articles());
    return Bench.Ops().Calls(Op);
}

class SaveFault : public testing::TestWithParam<TSaveCase> {};

TEST_P(SaveFault, OldFileSurvivesAndErrorIsReported) {
    const TSaveCase& C = GetParam();
    int Count = CleanCalls(C.Scene, C.Op, *C.Tuning);
    if (Count == 0) GTEST_SKIP() << "a clean save makes no " << OpName(C.Op) << " call";
    RecordProperty("calls", Count);
    const std::string After = SavedBytes(TSaveBench(C.Scene, *C.Tuning).Articles());

    for (int K : CallsToFail(Count)) {
        SCOPED_TRACE(std::string(OpName(C.Op)) + " call " + std::to_string(K) + " of " +
                     std::to_string(Count));
        TSaveBench Bench(C.Scene, *C.Tuning);
        const TArticles Copy = Bench.Articles();
        Bench.Ops().Reset(TFaultOps::TFault{C.Op, K, C.Errno});

        bool Raised = false;
        std::optional<fs::path> Backup;
        try {
            Backup = Bench.Store().SaveArticles(Bench.Articles());
        } catch (const EStoreError& E) {
            Raised = true;
            EXPECT_EQ(E.what(), MessageFor(C.Errno));
        }
        ASSERT_TRUE(Bench.Ops().Fired());
        const std::string Hit = Bench.Ops().FaultPath();
        const bool OnTemp = IsSaveTempName(fs::path(Hit).filename());

        EXPECT_EQ(Bench.Articles(), Copy);
        EXPECT_EQ(TempFiles(Bench.Folder()), std::vector<std::string>{});
        if (InPlace(C.Scene)) {
            // Only the flush of the folder after the new contents are on the
            // disk (the mark removed) may fail unreported; any other failed
            // flush, write or open comes before them and stops the save, with
            // the old contents back in place and every link showing them.
            // (A full disk may also be absorbed by the retry that makes room.)
            if (C.Op == TOp::Fsync && K < Count && !Bench.Store().RemovedScratchForRoom()) {
                EXPECT_TRUE(Raised) << "a failed flush on " << Hit << " was ignored";
            }
            EXPECT_TRUE(SameBytes(ReadBytes(Bench.Path()), Raised ? *Bench.Before() : After));
            EXPECT_TRUE(
                SameBytes(ReadBytes(Bench.Folder() / "elsewhere.txt"), ReadBytes(Bench.Path())));
            EXPECT_FALSE(fs::exists(Bench.Folder() / "Articles.txt.saving")) << "the mark was left";
            // The copy stays only as the backup the save names.
            if (!Raised) {
                EXPECT_EQ(Backups(Bench.Folder()).size(), Backup ? 1u : 0u);
            }
        } else if (Bench.Ops().Committed()) {
            // Only a call after the rename (the folder's flush) may still fail.
            EXPECT_TRUE(SameBytes(ReadBytes(Bench.Path()), After));
        } else {
            EXPECT_TRUE(Raised) << "a failed " << OpName(C.Op) << " on " << Hit
                                << " gave no new file and no error";
            EXPECT_TRUE(SameBytes(ReadBytes(Bench.Path()), Bench.Before()));
        }
        if (!Raised) {
            // A fault the store may absorb: never a write or flush of the new
            // data, unless the disk was full and the save made room by removing
            // the scratch copy and wrote it all again.
            EXPECT_FALSE(OnTemp && (C.Op == TOp::Write || C.Op == TOp::Fsync) &&
                         !Bench.Store().RemovedScratchForRoom())
                << "a failed " << OpName(C.Op) << " on " << Hit << " was ignored";
            // A file the store could not read back to compare is kept as well.
            const bool ReadOfTheFile = fs::path(Hit).filename() == ArticlesFileName &&
                                       (C.Op == TOp::Open || C.Op == TOp::Read);
            if (!ReadOfTheFile) {
                EXPECT_EQ(Backup.has_value(), Bench.ExpectsBackup());
            }
        }
        for (const std::string& Name : Backups(Bench.Folder()))
            EXPECT_TRUE(SameBytes(ReadBytes(Bench.Folder() / Name), Bench.Before())) << Name;
        if (Bench.ExpectsBackup() && Bench.Ops().Committed()) {
            EXPECT_EQ(Backups(Bench.Folder()).size(), 1u) << "the replaced file was not kept";
        }
    }
}

std::vector<TSaveCase> SaveCases() {
    std::vector<TSaveCase> Cases;
    for (TScene Scene : {TScene::Existing, TScene::Missing, TScene::Replaced,
                         TScene::ReplacedNoLink, TScene::HardLinked, TScene::HardLinkedReplaced})
        for (TOp Op : {TOp::Open, TOp::Write, TOp::Fsync, TOp::Close, TOp::Rename, TOp::Link,
                       TOp::Stat, TOp::Chmod, TOp::SyncRange}) {
            // Only a backup beside a rename makes a link.
            if (Op == TOp::Link && Scene != TScene::Replaced && Scene != TScene::ReplacedNoLink)
                continue;
            for (int Errno : {ENOSPC, EIO})
                for (const TTuningCase* Tuning : Tunings)
                    Cases.push_back({Scene, Op, Errno, Tuning});
        }
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(EveryCall, SaveFault, testing::ValuesIn(SaveCases()), CaseName);

// A write that takes fewer bytes than asked is not an error: the store writes the rest.
TEST(ShortWrite, EverySaveWriteMayBeShort) {
    for (const TTuningCase* Tuning : Tunings)
        for (TScene Scene : {TScene::Existing, TScene::ReplacedNoLink, TScene::HardLinked}) {
            SCOPED_TRACE(std::string(SceneName(Scene)) + " " + Tuning->Name);
            const std::string After = SavedBytes(TSaveBench(Scene, *Tuning).Articles());
            int Count = CleanCalls(Scene, TOp::Write, *Tuning);
            for (int K : CallsToFail(Count)) {
                SCOPED_TRACE("short write " + std::to_string(K) + " of " + std::to_string(Count));
                TSaveBench Bench(Scene, *Tuning);
                Bench.Ops().Reset(TFaultOps::TFault{TOp::Write, K, 0});
                EXPECT_NO_THROW(Bench.Store().SaveArticles(Bench.Articles()));
                EXPECT_TRUE(SameBytes(ReadBytes(Bench.Path()), After));
                for (const std::string& Name : Backups(Bench.Folder()))
                    EXPECT_TRUE(SameBytes(ReadBytes(Bench.Folder() / Name), Bench.Before()))
                        << Name;
            }
            TSaveBench Bench(Scene, *Tuning);
            Bench.Ops().Reset();
            Bench.Ops().AllWritesShort = true;
            EXPECT_NO_THROW(Bench.Store().SaveArticles(Bench.Articles()));
            EXPECT_TRUE(SameBytes(ReadBytes(Bench.Path()), After));
            EXPECT_EQ(TempFiles(Bench.Folder()), std::vector<std::string>{});
        }
}

TEST(ShortWrite, LoadWritesTheWholeScratchCopy) {
    for (const TTuningCase* Tuning : Tunings) {
        SCOPED_TRACE(Tuning->Name);
        TTempFolder Folder;
        const std::string Bytes = SavedBytes(MakeArticles(Tuning->Articles));
        WriteBytes(Folder / ArticlesFileName, Bytes);
        TCollection Clean;
        TArticleStore(Folder.Path()).LoadArticles(Clean);
        const std::optional<std::string> Scratch = ReadBytes(Folder / ScratchFileName);

        TFaultOps Ops;
        Ops.AllWritesShort = true;
        TCollection Articles;
        TArticleStore Store(Folder.Path(), Ops);
        Store.SetTuning(Tuning->Tuning);
        TLoadResult Result = Store.LoadArticles(Articles);
        EXPECT_TRUE(Result.Complete) << LoadProblemText(Result);
        EXPECT_EQ(Articles, Clean);
        EXPECT_TRUE(SameBytes(ReadBytes(Folder / ScratchFileName), Scratch));
    }
}

struct TLoadCase {
    TOp Op;
    int Errno;
    const TTuningCase* Tuning;
};

std::string NameOf(const TLoadCase& C) {
    return std::string(OpName(C.Op)) + "_" + ErrnoName(C.Errno) + "_" + C.Tuning->Name;
}

void PrintTo(const TLoadCase& C, std::ostream* Out) {
    *Out << OpName(C.Op) << " " << std::strerror(C.Errno) << " " << C.Tuning->Name;
}

class LoadFault : public testing::TestWithParam<TLoadCase> {};

// A load that fails on any call keeps the file and makes the next save keep a backup.
TEST_P(LoadFault, FileIsKeptAndNextSaveBacksItUp) {
    const TLoadCase& C = GetParam();
    TTempFolder Folder;
    const fs::path Path = Folder / ArticlesFileName;
    TArticles Stored = MakeArticles(C.Tuning->Articles);
    Stored[5].Title = ";looks like a comment";
    std::string Bytes = ";A note of the person who edited the file\r\n" + SavedBytes(Stored);
    WriteBytes(Path, Bytes);

    TFaultOps Ops;
    TCollection Clean;
    TArticleStore Counting(Folder.Path(), Ops);
    Counting.SetTuning(C.Tuning->Tuning);
    Counting.LoadArticles(Clean);
    ASSERT_EQ(Clean, Stored);
    const int Count = Ops.Calls(C.Op);
    if (Count == 0) GTEST_SKIP() << "a clean load makes no " << OpName(C.Op) << " call";
    RecordProperty("calls", Count);
    const TArticles Sentinel = {{"Already in memory", "", {}}};

    for (int K : CallsToFail(Count)) {
        SCOPED_TRACE(std::string(OpName(C.Op)) + " call " + std::to_string(K) + " of " +
                     std::to_string(Count));
        WriteBytes(Path, Bytes);
        TArticleStore Store(Folder.Path(), Ops);
        Store.SetTuning(C.Tuning->Tuning);
        Ops.Reset(TFaultOps::TFault{C.Op, K, C.Errno});
        TCollection Articles = Sentinel;
        bool Raised = false;
        TLoadResult Result;
        try {
            Result = Store.LoadArticles(Articles);
        } catch (const EStoreError& E) {
            Raised = true;
            EXPECT_EQ(E.what(), MessageFor(C.Errno));
        }
        // Threads that read a file while it grows make a few calls more or
        // fewer from run to run: a fault near the end may find no call to fail.
        if (!Ops.Fired() && C.Tuning == &SmallBlocks && K + Count / 20 + 3 > Count) continue;
        ASSERT_TRUE(Ops.Fired());
        if (!Raised && !Result.Opened) {
            EXPECT_EQ(Articles, Sentinel);
            EXPECT_FALSE(Result.Complete);
        }
        const bool OnScratch = fs::path(Ops.FaultPath()).filename() == ScratchFileName;
        if (!Raised && Result.Opened) {
            // A failed scratch copy is read around, straight from the file, and said so.
            if (OnScratch && (C.Op == TOp::Read || C.Op == TOp::Write || C.Op == TOp::Open)) {
                EXPECT_NE(LoadNoticeText(Result), "") << "the log does not tell of the failed copy";
            }
            if (!OnScratch) {
                EXPECT_NE(C.Op, TOp::Read) << "a failed read of the file was ignored";
            }
            EXPECT_EQ(Articles, Stored);
        }
        // The file holds a note that a save drops: it is always kept.
        EXPECT_TRUE(Store.NeedsBackup());
        EXPECT_TRUE(SameBytes(ReadBytes(Path), Bytes));

        Ops.Reset();
        std::optional<fs::path> Backup = Store.SaveArticles(Articles);
        ASSERT_TRUE(Backup.has_value());
        EXPECT_TRUE(SameBytes(ReadBytes(*Backup), Bytes));
        fs::remove(*Backup);
    }
}

std::vector<TLoadCase> LoadCases() {
    std::vector<TLoadCase> Cases;
    for (TOp Op : {TOp::Open, TOp::Read, TOp::Write, TOp::Close, TOp::Stat})
        for (int Errno : {ENOSPC, EIO})
            for (const TTuningCase* Tuning : Tunings) Cases.push_back({Op, Errno, Tuning});
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(EveryCall, LoadFault, testing::ValuesIn(LoadCases()), CaseName);

// The journal's flushes fail, each in turn: its creation (the first record's
// data, or the folder's new name), an append, and its rewrite when drafts
// fill it (the new file, or the folder's name after the rename).
struct TJournalCase {
    const char* Name;
    TOp Op;
    int Call;     // which call of Op, among those on the file Where accepts
    bool Folder;  // the call is on the folder, not on a journal file
    std::size_t FailingStep;
};

void PrintTo(const TJournalCase& C, std::ostream* Out) {
    *Out << C.Name;
}

// The steps of a session: two stores, drafts until the journal is written
// anew (the fifth step), and a store after.
const TArticle JournalArticle[] = {{"One", "", {"a"}}, {"Two", "", {"b"}}, {"Three", "", {"c"}}};
const TArticle JournalDraft{"Typed", "", {"a draft of many words, long enough"}};
constexpr std::size_t RewriteStep = 4;

class JournalFault : public testing::TestWithParam<TJournalCase> {};

TEST_P(JournalFault, TheStepFailsOnceAndTheStartGivesBackWhatWasFlushed) {
    const TJournalCase& C = GetParam();
    for (int Errno : {ENOSPC, EIO}) {
        SCOPED_TRACE(std::strerror(Errno));
        TTempFolder Folder;
        WriteBytes(Folder / ArticlesFileName, SavedBytes(MakeArticles(3)));
        TFaultOps Ops;
        TCollection Articles;
        TArticleStore(Folder.Path(), Ops).LoadArticles(Articles);
        auto Journal = std::make_unique<TJournal>(Folder.Path(), Ops);
        Journal->SetRewriteFrom(150);
        Journal->Start(Articles);
        const std::string FolderName = Folder.Path().filename().string();
        Ops.Reset(TFaultOps::TFault{C.Op, C.Call, Errno, [&](const std::string& Name) {
                                        return C.Folder ? Name == FolderName
                                                        : Name.starts_with(JournalFileName);
                                    }});
        TArticles Stored = ArticlesOf(Articles);
        const auto Store = [&](const TArticle& Article) {
            Stored.push_back(Article);
            Journal->Store({false, Stored.size() - 1, Article});
        };
        const auto Draft = [&] { Journal->SetDraft({false, 0, JournalDraft}); };
        const std::vector<std::function<void()>> Steps = {[&] { Store(JournalArticle[0]); },
                                                          [&] { Store(JournalArticle[1]); },
                                                          Draft,
                                                          Draft,
                                                          Draft,
                                                          [&] { Store(JournalArticle[2]); }};
        TArticles Acknowledged = ArticlesOf(Articles);
        for (std::size_t Step = 0; Step < Steps.size(); ++Step) {
            SCOPED_TRACE("step " + std::to_string(Step));
            const TArticles Before = Stored;
            try {
                Steps[Step]();
                EXPECT_NE(Step, C.FailingStep) << "the failed flush was not reported";
                if (Journal->Active()) Acknowledged = Stored;
            } catch (const EStoreError& E) {
                EXPECT_EQ(Step, C.FailingStep) << E.what();
                EXPECT_EQ(E.what(), MessageFor(Errno));
                Acknowledged = Before;
            }
            // After the failure it takes no more records, and says no more.
            EXPECT_EQ(Journal->Active(), Step < C.FailingStep);
        }
        ASSERT_TRUE(Ops.Fired());
        Journal.reset();  // the process ends without a save
        TCollection Next;
        TArticleStore(Folder.Path()).LoadArticles(Next);
        TJournal(Folder.Path()).Start(Next);
        // Every store acknowledged comes back; the one whose flush failed may.
        const TArticles Recovered = ArticlesOf(Next);
        EXPECT_TRUE(Recovered == Acknowledged ||
                    (Recovered.size() == Acknowledged.size() + 1 &&
                     std::equal(Acknowledged.begin(), Acknowledged.end(), Recovered.begin())))
            << Next.size() << " articles, " << Acknowledged.size() << " acknowledged";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flushes, JournalFault,
    testing::Values(TJournalCase{"CreationData", TOp::DataSync, 1, false, 0},
                    TJournalCase{"CreationFolder", TOp::Fsync, 1, true, 0},
                    TJournalCase{"Append", TOp::DataSync, 2, false, 1},
                    TJournalCase{"DraftAppend", TOp::DataSync, 3, false, 2},
                    TJournalCase{"RewriteFile", TOp::Fsync, 1, false, RewriteStep},
                    TJournalCase{"RewriteFolder", TOp::Fsync, 2, true, RewriteStep}),
    CaseName);

// Each flush the save makes fails: the save must say so and leave the old
// file as it was. (A flush left out of the code shows here as a save that
// reports nothing.)
struct TFlushCase {
    const char* Name;
    TScene Scene;
    int Call;  // which Fsync of the files Where accepts, from 1; 0: every one
    std::function<bool(const std::string& FileName)> Where;  // none: the folder
};

void PrintTo(const TFlushCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class SaveFlushFault : public testing::TestWithParam<TFlushCase> {};

TEST_P(SaveFlushFault, TheSaveFailsAndTheOldFileStays) {
    const TFlushCase& C = GetParam();
    TSaveBench Bench(C.Scene, SmallBlocks);
    const std::string FolderName = Bench.Folder().filename().string();
    Bench.Ops().Reset(TFaultOps::TFault{
        TOp::Fsync, C.Call, EIO,
        C.Where ? C.Where : [&](const std::string& Name) { return Name == FolderName; }});
    EXPECT_THROW(Bench.Store().SaveArticles(Bench.Articles()), EStoreError);
    ASSERT_TRUE(Bench.Ops().Fired());
    EXPECT_TRUE(SameBytes(ReadBytes(Bench.Path()), Bench.Before()));
    if (InPlace(C.Scene)) {
        EXPECT_TRUE(SameBytes(ReadBytes(Bench.Folder() / "elsewhere.txt"), Bench.Before()));
    }
    if (C.Scene == TScene::NoRoom) {
        EXPECT_TRUE(Bench.Store().RemovedScratchForRoom()) << "the first attempt had room";
    }
}

bool IsTemp(const std::string& Name) {
    return IsSaveTempName(Name);
}
bool IsBackupCopy(const std::string& Name) {
    return Name.starts_with(".Articles.txt.~");
}
bool IsTheFile(const std::string& Name) {
    return Name == ArticlesFileName;
}

INSTANTIATE_TEST_SUITE_P(
    EveryFlush, SaveFlushFault,
    testing::Values(TFlushCase{"NewFile", TScene::Existing, 0, IsTemp},
                    TFlushCase{"NewFileRetriedForRoom", TScene::NoRoom, 0, IsTemp},
                    // In place: the backup copy, the folder once the mark is
                    // renamed (after the copy's own), and the file rewritten.
                    TFlushCase{"BackupCopy", TScene::HardLinked, 0, IsBackupCopy},
                    TFlushCase{"FolderBeforeTheTruncation", TScene::HardLinked, 2, {}},
                    TFlushCase{"FileRewrittenInPlace", TScene::HardLinked, 0, IsTheFile}),
    CaseName);

}  // namespace
