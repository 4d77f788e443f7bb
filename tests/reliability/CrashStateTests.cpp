// Every state a power cut could leave on disk during a session: the stores
// with "Ok" (journal appends), drafts (until they fill the journal and it is
// written anew), the save at close (by a rename, in place for a hard-linked
// file, or again after removing the scratch copy when the disk is full) and
// the journal's removal, and a start that recovers a journal and writes it
// anew. The crash simulator (CrashStates.h) logs each session and builds the
// states. In every state the next start (load and journal) must leave
// "Articles.txt" the old file or the new one, whole, keep every backup whole,
// and give back every article whose "Ok" had returned. Leaving one flush out
// of the log must break that.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CrashStates.h"
#include "FaultOps.h"
#include "Fixtures.h"
#include "unJournal.h"
#include "unStore.h"
#include "unStoreText.h"

using namespace kz;

namespace {

using kz::TJournal;

constexpr const char* Journal = "Articles.txt.journal";

// Which flush the recorder leaves out of the log, to show that the explorer
// sees the loss that follows.
enum class TDrop {
    None,
    JournalDataSync,
    JournalFolderSync,
    SaveTempSync,
    SaveFolderSync,
    BackupCopySync,            // the flush of the backup copy an in-place save makes
    InPlaceFolderSync,         // the folder's flush before the in-place truncation
    InPlaceSync,               // the flush of the file rewritten in place
    JournalRewriteSync,        // the flush of "Articles.txt.journal.new"
    JournalRewriteFolderSync,  // the folder's flush after it is renamed onto the journal
};

const char* DropName(TDrop Drop) {
    switch (Drop) {
        case TDrop::JournalDataSync:
            return "JournalDataSync";
        case TDrop::JournalFolderSync:
            return "JournalFolderSync";
        case TDrop::SaveTempSync:
            return "SaveTempSync";
        case TDrop::SaveFolderSync:
            return "SaveFolderSync";
        case TDrop::BackupCopySync:
            return "BackupCopySync";
        case TDrop::InPlaceFolderSync:
            return "InPlaceFolderSync";
        case TDrop::InPlaceSync:
            return "InPlaceSync";
        case TDrop::JournalRewriteSync:
            return "JournalRewriteSync";
        case TDrop::JournalRewriteFolderSync:
            return "JournalRewriteFolderSync";
        default:
            return "None";
    }
}

bool IsJournalName(const std::string& Name) {
    return Name.starts_with(Journal);
}

// The in-place save's mark, beside the file.
constexpr const char* InPlaceMark = "Articles.txt.saving";
// The journal written anew, before it is renamed onto the journal.
constexpr const char* JournalRewrite = "Articles.txt.journal.new";

// Whether the recorder leaves Drop's flush out of the log: the flush Op of
// File (empty for a folder), with the name changes Unsynced it would make durable.
bool LeftOut(TDrop Drop, const TOperation& Op, const std::string& File,
             const std::vector<TOperation>& Unsynced) {
    switch (Drop) {
        case TDrop::None:
            return false;
        case TDrop::JournalDataSync:
            return Op.Kind == TOperation::Sync && IsJournalName(File);
        case TDrop::SaveTempSync:
            return Op.Kind == TOperation::Sync && IsSaveTempName(File);
        case TDrop::BackupCopySync:
            return Op.Kind == TOperation::Sync && File.starts_with(".Articles.txt.~");
        case TDrop::InPlaceSync:
            return Op.Kind == TOperation::Sync && File == ArticlesFileName;
        case TDrop::JournalRewriteSync:
            return Op.Kind == TOperation::Sync && File == JournalRewrite;
        case TDrop::JournalRewriteFolderSync:
            return Op.Kind == TOperation::SyncFolder &&
                   std::any_of(Unsynced.begin(), Unsynced.end(), [&](const TOperation& Meta) {
                       return Meta.Kind == TOperation::Rename && Meta.To == Journal;
                   });
        case TDrop::InPlaceFolderSync:
            return Op.Kind == TOperation::SyncFolder &&
                   std::any_of(Unsynced.begin(), Unsynced.end(), [&](const TOperation& Meta) {
                       return Meta.Kind == TOperation::Rename && Meta.To == InPlaceMark;
                   });
        case TDrop::JournalFolderSync:
        case TDrop::SaveFolderSync:
            return Op.Kind == TOperation::SyncFolder &&
                   std::any_of(Unsynced.begin(), Unsynced.end(), [&](const TOperation& Meta) {
                       return Drop == TDrop::JournalFolderSync
                                  ? Meta.Kind == TOperation::Create && Meta.Name == Journal
                                  : Meta.Kind == TOperation::Rename && Meta.To == ArticlesFileName;
                   });
    }
    return false;
}

// What the next start makes of a state.
struct TOutcome {
    std::optional<std::string> ArticlesFile;  // as the start leaves it
    std::vector<std::string> Backups;         // the bytes of each backup then
    TCollection Articles;
    std::optional<TArticle> Draft;
    std::string Problem;
};

TOutcome NextStart(const fs::path& Folder, const TState& State) {
    for (const std::string& Name : ::ListFolder(Folder)) fs::remove(Folder / Name);
    std::map<int, std::string> Written;  // inode: the name it was written under
    for (const auto& [Name, File] : State) {
        if (const auto Linked = Written.find(File.first); Linked != Written.end()) {
            fs::create_hard_link(Folder / Linked->second, Folder / Name);
            continue;
        }
        WriteBytes(Folder / Name, File.second);
        Written[File.first] = Name;
    }
    TOutcome Out;
    try {
        TArticleStore Store(Folder);
        const TLoadResult Loaded = Store.LoadArticles(Out.Articles);
        if (!Loaded.Complete) Out.Problem = "load: " + LoadProblemText(Loaded);
        TJournal Journal(Folder);
        const kz::TRecovery Recovery = Journal.Start(Out.Articles, Store.KnownContent());
        if (Recovery.Draft) Out.Draft = Recovery.Draft->Article;
        if (Recovery.Kind == kz::TRecovery::TKind::KeptAside) Out.Problem = "journal kept aside";
        if (Recovery.Kind == kz::TRecovery::TKind::Refused) Out.Problem = "journal refused";
    } catch (const std::exception& Error) {
        Out.Problem = Error.what();
    }
    Out.ArticlesFile = ReadBytes(Folder / ArticlesFileName);
    // A start that takes the old contents back keeps the file as the crash
    // left it first: that backup is no old file, and is allowed.
    const auto Crashed = State.find(ArticlesFileName);
    for (const std::string& Name : Backups(Folder)) {
        std::string Bytes = *ReadBytes(Folder / Name);
        if (Crashed != State.end() && Bytes == Crashed->second.second &&
            State.contains(std::string(ArticlesFileName) + ".saving"))
            continue;
        Out.Backups.push_back(std::move(Bytes));
    }
    return Out;
}

// What must come back once a step is acknowledged.
struct TExpected {
    TArticles Articles;
    std::optional<TArticle> Draft;
    bool Saved = false;  // the save returned: "Articles.txt" is the new file
};

// A session driven the way the window drives the store and the journal.
class TSession {
  public:
    TSession(const fs::path& Folder, TRecordingOps& Ops, TExpected Start, TStoreTuning Tuning,
             std::uint64_t RewriteFrom)
        : Folder_(Folder), Ops_(Ops), Tuning_(Tuning), RewriteFrom_(RewriteFrom) {
        Expected.push_back(std::move(Start));
        Open();
    }
    // A crash of the process (not of the machine): the journal's file stays as it is.
    void Restart() {
        Journal_.reset();
        Store_.reset();
        Open();
        Acknowledge(Now());
    }
    void Store(bool Replace, std::size_t Index, const TArticle& Article) {
        TExpected Next = Now();
        if (Replace)
            Next.Articles[Index] = Article;
        else
            Next.Articles.push_back(Article);
        Next.Draft.reset();
        Articles_ = Next.Articles;
        Journal_->Store({Replace, Replace ? Index : Articles_.size() - 1, Article});
        Acknowledge(std::move(Next));
    }
    void Draft(bool Edit, std::size_t Index, const TArticle& Article) {
        TExpected Next = Now();
        Next.Draft = Article;
        Journal_->SetDraft({Edit, Edit ? Index : 0, Article});
        Acknowledge(std::move(Next));
    }
    void DiscardDraft() {
        TExpected Next = Now();
        Next.Draft.reset();
        Journal_->DiscardDraft();
        Acknowledge(std::move(Next));
    }
    // The close: the save, then the journal's removal.
    void Close() {
        TExpected Next = Now();
        Store_->SaveArticles(Articles_);
        RetriedForRoom = Store_->RemovedScratchForRoom();
        NewFile = Ops_.Live(ArticlesFileName);
        Next.Saved = true;
        Acknowledge(Next);
        Journal_->Saved(Articles_.size(), Store_->KnownContent());
        Next.Draft.reset();  // the close stores what "Ok" stored, not the open article
        Acknowledge(std::move(Next));
    }

    // The process ends; its files are left for the states to be built from.
    void End() {
        Journal_.reset();
        Store_.reset();
    }

    std::vector<TExpected> Expected;  // after 0, 1, 2... acknowledged steps
    std::optional<std::string> NewFile;
    bool RetriedForRoom = false;  // the close's save removed the scratch copy and tried again
    // The journal was renamed onto from "Articles.txt.journal.new".
    bool JournalWrittenAnew() const {
        return std::any_of(Ops_.Log.begin(), Ops_.Log.end(), [](const TOperation& Op) {
            return Op.Kind == TOperation::Rename && Op.Name == JournalRewrite && Op.To == Journal;
        });
    }

  private:
    const TExpected& Now() const { return Expected.back(); }
    void Open() {
        Store_ = std::make_unique<TArticleStore>(Folder_, Ops_);
        Store_->SetTuning(Tuning_);
        TCollection Loaded;
        Store_->LoadArticles(Loaded);
        Journal_ = std::make_unique<TJournal>(Folder_, Ops_);
        Journal_->SetRewriteFrom(RewriteFrom_);
        Journal_->Start(Loaded, Store_->KnownContent());
        Articles_ = ArticlesOf(Loaded);
        EXPECT_EQ(Articles_, Now().Articles) << "the restart did not recover the session";
    }
    void Acknowledge(TExpected Next) {
        Ops_.Acknowledge();
        Expected.push_back(std::move(Next));
    }

    fs::path Folder_;
    TRecordingOps& Ops_;
    TStoreTuning Tuning_;
    std::uint64_t RewriteFrom_;
    std::unique_ptr<TArticleStore> Store_;
    std::unique_ptr<TJournal> Journal_;
    TArticles Articles_;
};

const TArticle Edited{"Second, edited", "Ref 2", {"new text"}};
const TArticle Added{"Added", "", {"a", "", "b"}};
const TArticle Typed{"Typed", "not stored", {"draft line"}};
const TArticle Retyped{"Typed again", "", {}};

// The stores, drafts and closes of one scripted session on Folder.
using TScript = std::function<void(TSession&)>;

struct TExplored {
    std::size_t States = 0, Checked = 0;
    std::vector<std::string> Violations;
};

// Checks every crash state of Script's session; with a flush dropped, only
// until the first state that breaks a promise.
struct TScenario {
    const char* Name;
    std::optional<TArticles> Initial;
    TScript Script;
    bool HardLinked = false;
    // The save's block size: small ones make a file of many writes.
    std::size_t BlockSize = TStoreTuning().BlockSize;
    // The drafts' bytes past which the journal is written anew.
    std::uint64_t RewriteFrom = 16u << 20;
    // A call that fails during the session (on the system, before it is logged).
    std::optional<TFaultOps::TFault> Fault = std::nullopt;
};

TExplored Explore(const TScenario& Scenario, TDrop Drop) {
    const std::optional<TArticles>& Initial = Scenario.Initial;
    // The states are rebuilt in the same folder: a journal names the folder it belongs to.
    TTempFolder Work("kz-crash");
    if (Initial) WriteBytes(Work / ArticlesFileName, SavedBytes(*Initial));
    if (Scenario.HardLinked) fs::create_hard_link(Work / ArticlesFileName, Work / "elsewhere.txt");
    const std::optional<std::string> OldFile = ReadBytes(Work / ArticlesFileName);
    TFaultOps Faults;
    Faults.Reset(Scenario.Fault);
    TRecordingOps Ops(
        Work.Path(),
        [Drop](const TOperation& Flush, const std::string& File,
               const std::vector<TOperation>& Unsynced) {
            return LeftOut(Drop, Flush, File, Unsynced);
        },
        Faults);
    TStoreTuning Tuning;
    Tuning.BlockSize = Scenario.BlockSize;
    TSession Session(Work.Path(), Ops, {Initial.value_or(TArticles{}), std::nullopt}, Tuning,
                     Scenario.RewriteFrom);
    Scenario.Script(Session);
    Session.End();
    if (Scenario.Fault) {
        EXPECT_TRUE(Faults.Fired()) << "the session never made the call to fail";
    }

    TExplored Result;
    std::map<TState, TOutcome> Seen;  // the same state at several points is started once
    TCrashStates(Ops).ForEach([&](const TState& State, int Acknowledged) {
        ++Result.States;
        auto Found = Seen.find(State);
        if (Found == Seen.end()) {
            Found = Seen.emplace(State, NextStart(Work.Path(), State)).first;
            ++Result.Checked;
        }
        const TOutcome& Got = Found->second;
        const TExpected& Done = Session.Expected[static_cast<std::size_t>(Acknowledged)];
        const std::size_t NextStep = static_cast<std::size_t>(Acknowledged) + 1;
        const TExpected* InFlight =
            NextStep < Session.Expected.size() ? &Session.Expected[NextStep] : nullptr;
        const auto Gives = [&](const TExpected& Want) {
            return Got.Articles == Want.Articles && Got.Draft == Want.Draft;
        };
        std::string Wrong;
        if (!(Got.ArticlesFile == OldFile || Got.ArticlesFile == Session.NewFile))
            Wrong = "\"Articles.txt\" is neither the old file nor the new one";
        else if (std::any_of(Got.Backups.begin(), Got.Backups.end(),
                             [&](const std::string& Bytes) { return Bytes != OldFile; }))
            Wrong = "a backup is not the old file whole";
        else if (Done.Saved && Got.ArticlesFile != Session.NewFile)
            Wrong = "the save had returned, but \"Articles.txt\" is the old file";
        else if (!Got.Problem.empty())
            Wrong = Got.Problem;
        else if (!Gives(Done) && !(InFlight && Gives(*InFlight)))
            Wrong = "the next start gives " + std::to_string(Got.Articles.size()) +
                    " articles and " + (Got.Draft ? "a" : "no") + " draft, not what step " +
                    std::to_string(Acknowledged) + " acknowledged";
        if (!Wrong.empty())
            Result.Violations.push_back("after " + std::to_string(Acknowledged) +
                                        " steps: " + Wrong);
        return Drop == TDrop::None || Result.Violations.empty();
    });
    return Result;
}

// A collection on disk: stores, drafts, a crash of the process, a start that
// recovers, another store, and the close.
void Session(TSession& S) {
    S.Store(true, 1, Edited);
    S.Store(false, 0, Added);
    S.Draft(true, 0, Typed);
    S.Store(true, 0, Typed);
    S.Draft(false, 0, Retyped);
    S.DiscardDraft();
    S.Draft(false, 0, Retyped);
    S.Restart();
    S.Store(false, 0, Retyped);
    S.Close();
}

// The first run, without "Articles.txt": stores, the close, and a new journal
// against the file the close wrote.
void FirstRun(TSession& S) {
    S.Store(false, 0, Added);
    S.Draft(false, 0, Typed);
    S.Store(false, 0, Typed);
    S.Close();
    S.Store(true, 0, Edited);
    S.Draft(true, 1, Retyped);
}

// A collection that the save writes in several blocks, each one a write that
// may reach the disk without the others.
void LargeCollection(TSession& S) {
    S.Store(true, 5, Edited);
    S.Draft(false, 0, Typed);
    S.Close();
}

// A hard-linked file, saved in place: stores, a draft and the close.
void InPlace(TSession& S) {
    S.Store(true, 2, Edited);
    S.Store(false, 0, Added);
    S.Draft(false, 0, Typed);
    S.Close();
}

// Drafts that fill the journal until it is written anew with the stores and
// the latest draft alone, then a store into the new file, and the close.
void DraftsFillTheJournal(TSession& S) {
    S.Store(true, 1, Edited);
    for (const char* Line : {"first draft of many words", "second draft of many words",
                             "third draft of many words", "fourth draft of many words"})
        S.Draft(false, 0, {"Typed", "", {Line}});
    EXPECT_TRUE(S.JournalWrittenAnew()) << "the drafts never filled the journal";
    S.Store(false, 0, Added);
    S.Draft(true, 0, Typed);
    S.Close();
}

// A save that finds the disk full: the scratch copy goes and it tries again.
void SaveForRoom(TSession& S) {
    S.Store(true, 0, Edited);
    S.Store(false, 0, Added);
    S.Close();
    EXPECT_TRUE(S.RetriedForRoom) << "the save did not make room and try again";
}

// The first write of the save's new file finds no room.
const TFaultOps::TFault NoRoomForTheSave{
    TOp::Write, 1, ENOSPC, [](const std::string& Name) { return IsSaveTempName(Name); }};

const std::vector<TScenario>& Scenarios() {
    static const std::vector<TScenario> All = {
        {"a session on a collection", MakeArticles(3), Session},
        {"the first run", std::nullopt, FirstRun},
        {"a collection written in several blocks", MakeArticles(20'000), LargeCollection},
        {"a hard-linked file saved in place", MakeArticles(3), InPlace, true},
        {"a hard-linked file written in several blocks", MakeArticles(20'000), InPlace, true},
        {"a hard-linked file written in many small blocks", MakeArticles(40), InPlace, true, 256},
        {"the journal written anew", MakeArticles(3), DraftsFillTheJournal, false,
         TStoreTuning().BlockSize, 200},
        {"a save retried after the scratch copy is removed", MakeArticles(3), SaveForRoom, false,
         TStoreTuning().BlockSize, 16u << 20, NoRoomForTheSave},
    };
    return All;
}

TEST(CrashStates, EveryStateKeepsTheFileWholeAndEveryAcknowledgedArticle) {
    std::size_t States = 0, Checked = 0;
    for (const TScenario& Scenario : Scenarios()) {
        SCOPED_TRACE(Scenario.Name);
        const TExplored Result = Explore(Scenario, TDrop::None);
        EXPECT_EQ(Result.Violations.size(), 0u)
            << Result.Violations.front() << " (and " << Result.Violations.size() - 1 << " more)";
        States += Result.States;
        Checked += Result.Checked;
        std::printf("%s: %zu crash states (%zu distinct)\n", Scenario.Name, Result.States,
                    Result.Checked);
    }
    std::printf("%zu crash states (%zu distinct) checked\n", States, Checked);
    RecordProperty("crash_states", static_cast<int>(States));
    RecordProperty("distinct_crash_states", static_cast<int>(Checked));
}

// Each flush a session relies on: without it some state of that session
// loses an acknowledged article or leaves a broken file, and the explorer sees it.
struct TFlushCase {
    const char* Name;
    TDrop Drop;
    const char* Scenario;
};

void PrintTo(const TFlushCase& C, std::ostream* Out) {
    *Out << DropName(C.Drop) << " in " << C.Scenario;
}

class CrashStatesWithoutFlush : public testing::TestWithParam<TFlushCase> {};

TEST_P(CrashStatesWithoutFlush, SomeStateLosesWhatWasAcknowledged) {
    const TFlushCase& C = GetParam();
    const auto Found =
        std::find_if(Scenarios().begin(), Scenarios().end(),
                     [&](const TScenario& S) { return S.Name == std::string(C.Scenario); });
    ASSERT_NE(Found, Scenarios().end()) << "no session " << C.Scenario;
    const TExplored Result = Explore(*Found, C.Drop);
    ASSERT_FALSE(Result.Violations.empty()) << "no crash state shows the missing flush";
    std::printf("found after %zu crash states: %s\n", Result.States,
                Result.Violations.front().c_str());
}

constexpr const char* Collection = "a session on a collection";
constexpr const char* HardLinked = "a hard-linked file saved in place";
constexpr const char* Drafts = "the journal written anew";
constexpr const char* Retry = "a save retried after the scratch copy is removed";

INSTANTIATE_TEST_SUITE_P(
    Flushes, CrashStatesWithoutFlush,
    testing::Values(
        TFlushCase{"JournalDataSync", TDrop::JournalDataSync, Collection},
        TFlushCase{"JournalFolderSync", TDrop::JournalFolderSync, Collection},
        TFlushCase{"SaveTempSync", TDrop::SaveTempSync, Collection},
        TFlushCase{"SaveFolderSync", TDrop::SaveFolderSync, Collection},
        TFlushCase{"SaveTempSync_Retry", TDrop::SaveTempSync, Retry},
        TFlushCase{"SaveFolderSync_Retry", TDrop::SaveFolderSync, Retry},
        TFlushCase{"BackupCopySync", TDrop::BackupCopySync, HardLinked},
        TFlushCase{"InPlaceFolderSync", TDrop::InPlaceFolderSync, HardLinked},
        TFlushCase{"InPlaceSync", TDrop::InPlaceSync, HardLinked},
        // The start that recovers a journal writes it anew, as drafts do.
        TFlushCase{"JournalRewriteSync_Recovery", TDrop::JournalRewriteSync, Collection},
        TFlushCase{"JournalRewriteFolderSync_Recovery", TDrop::JournalRewriteFolderSync,
                   Collection},
        TFlushCase{"JournalRewriteSync_Drafts", TDrop::JournalRewriteSync, Drafts},
        TFlushCase{"JournalRewriteFolderSync_Drafts", TDrop::JournalRewriteFolderSync, Drafts}),
    CaseName);

}  // namespace
