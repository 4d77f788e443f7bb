// Every state a power cut could leave on disk during a session: the stores
// with "Ok" (journal appends), drafts, the save at close and the journal's
// removal, and a start that recovers a journal. A recording TFileOps logs each
// operation; from the log the test builds the states a crash could leave:
// writes not yet flushed may be lost, cut short, zeroed or persisted out of
// order; a new name, a rename, a link or an unlink is durable only once the
// folder is flushed, and until then any prefix of them, in order, may have
// happened. In every state "Articles.txt" must be the old file or the new one,
// whole, and the next start (load and journal) must give back every article
// whose "Ok" had returned. Dropping one flush from the log must break that.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "unJournal.h"
#include "unStore.h"

using namespace kz;

namespace {

using kz::TJournal;

constexpr const char* Journal = "Articles.txt.journal";

// One operation as the disk sees it.
struct TOperation {
    enum TKind { Create, Write, Sync, Rename, Link, Unlink, SyncFolder, Mark };
    explicit TOperation(TKind Kind, int Inode = 0, std::string Name = {}, std::string To = {})
        : Kind(Kind), Inode(Inode), Name(std::move(Name)), To(std::move(To)) {}

    TKind Kind;
    int Inode = 0;
    std::string Name, To;  // the file's name; for Rename and Link, the new one
    std::uint64_t Offset = 0;
    std::string Bytes;
};

// Which flush the recorder leaves out of the log, to show that the explorer
// sees the loss that follows.
enum class TDrop { None, JournalDataSync, JournalFolderSync, SaveTempSync, SaveFolderSync };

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
        default:
            return "None";
    }
}

void PrintTo(TDrop Drop, std::ostream* Out) {
    *Out << DropName(Drop);
}

bool IsJournalName(const std::string& Name) {
    return Name.starts_with(Journal);
}

// Passes every call to the system and logs what it does to the files of one
// folder. (Attributes, locks and hints to start writing change no content and
// are not logged.)
class TRecordingOps : public TFileOps {
  public:
    TRecordingOps(const fs::path& Folder, TDrop Drop) : Folder_(Folder), Drop_(Drop) {
        for (const std::string& Name : ::ListFolder(Folder)) {
            const int Inode = NextInode_++;
            Names_[Name] = Inode;
            Initial[Name] = {Inode, *ReadBytes(Folder / Name)};
            Content_[Inode] = Initial[Name].second;
        }
    }

    int Open(const char* Path, int Flags, mode_t Mode) override {
        const std::lock_guard Lock(Mutex_);
        const bool Existed = Names_.contains(NameOf(Path));
        const int Fd = ::open(Path, Flags, Mode);
        if (Fd < 0) return Fd;
        if (Flags & O_DIRECTORY) {
            Folders_.insert(Fd);
            return Fd;
        }
        EXPECT_FALSE(Flags & O_TRUNC) << "truncation is not modelled";
        const std::string Name = NameOf(Path);
        if (!Existed && (Flags & O_CREAT)) {
            Names_[Name] = NextInode_;
            Content_[NextInode_];
            Log.emplace_back(TOperation::Create, NextInode_++, Name);
            Unsynced_.push_back(Log.back());
        }
        Fds_[Fd] = {Names_.contains(Name) ? Names_[Name] : 0, 0};
        return Fd;
    }
    int MakeTemp(char* Template, int Flags) override {
        const std::lock_guard Lock(Mutex_);
        const int Fd = TFileOps::MakeTemp(Template, Flags);
        if (Fd < 0) return Fd;
        const std::string Name = NameOf(Template);
        Names_[Name] = NextInode_;
        Content_[NextInode_];
        Log.emplace_back(TOperation::Create, NextInode_, Name);
        Unsynced_.push_back(Log.back());
        Fds_[Fd] = {NextInode_++, 0};
        return Fd;
    }
    ssize_t Read(int Fd, void* Buffer, size_t Size) override {
        const ssize_t Got = ::read(Fd, Buffer, Size);
        const std::lock_guard Lock(Mutex_);
        if (Got > 0 && Fds_.contains(Fd)) Fds_[Fd].Position += static_cast<std::uint64_t>(Got);
        return Got;
    }
    ssize_t Write(int Fd, const void* Buffer, size_t Size) override {
        const ssize_t Put = ::write(Fd, Buffer, Size);
        const std::lock_guard Lock(Mutex_);
        if (Put <= 0 || !Fds_.contains(Fd)) return Put;
        TOpen& File = Fds_[Fd];
        TOperation Op(TOperation::Write, File.Inode);
        Op.Offset = File.Position;
        Op.Bytes.assign(static_cast<const char*>(Buffer), static_cast<std::size_t>(Put));
        Apply(Content_[File.Inode], Op.Offset, Op.Bytes);
        File.Position += static_cast<std::uint64_t>(Put);
        Log.push_back(std::move(Op));
        return Put;
    }
    int Fsync(int Fd) override { return Sync(Fd, ::fsync(Fd)); }
    int Fdatasync(int Fd) override { return Sync(Fd, ::fdatasync(Fd)); }
    int Close(int Fd) override {
        const std::lock_guard Lock(Mutex_);
        Fds_.erase(Fd);
        Folders_.erase(Fd);
        return ::close(Fd);
    }
    int Rename(const char* From, const char* To) override {
        const std::lock_guard Lock(Mutex_);
        if (::rename(From, To) != 0) return -1;
        const std::string Old = NameOf(From), New = NameOf(To);
        Names_[New] = Names_.at(Old);
        Names_.erase(Old);
        Log.emplace_back(TOperation::Rename, Names_[New], Old, New);
        Unsynced_.push_back(Log.back());
        return 0;
    }
    int Link(const char* From, const char* To) override {
        const std::lock_guard Lock(Mutex_);
        if (::link(From, To) != 0) return -1;
        const std::string Old = NameOf(From), New = NameOf(To);
        Names_[New] = Names_.at(Old);
        Log.emplace_back(TOperation::Link, Names_[New], Old, New);
        Unsynced_.push_back(Log.back());
        return 0;
    }
    int Unlink(const char* Path) override {
        const std::lock_guard Lock(Mutex_);
        if (::unlink(Path) != 0) return -1;
        const std::string Name = NameOf(Path);
        Log.emplace_back(TOperation::Unlink, Names_[Name], Name);
        Names_.erase(Name);
        Unsynced_.push_back(Log.back());
        return 0;
    }
    // Notes in the log that the step before it returned to its caller.
    void Acknowledge() {
        const std::lock_guard Lock(Mutex_);
        Log.emplace_back(TOperation::Mark);
    }
    std::string Live(const std::string& Name) {
        const std::lock_guard Lock(Mutex_);
        return Content_.at(Names_.at(Name));
    }

    static void Apply(std::string& Content, std::uint64_t Offset, std::string_view Bytes) {
        if (Content.size() < Offset + Bytes.size()) Content.resize(Offset + Bytes.size(), '\0');
        Content.replace(Offset, Bytes.size(), Bytes);
    }

    std::map<std::string, std::pair<int, std::string>> Initial;  // name: inode, bytes
    std::vector<TOperation> Log;

  private:
    struct TOpen {
        int Inode;
        std::uint64_t Position;
    };

    std::string NameOf(const char* Path) const {
        const fs::path Name = fs::path(Path).lexically_relative(Folder_);
        EXPECT_EQ(Name.parent_path(), fs::path()) << Path << " is outside the folder";
        return Name.string();
    }
    std::string NameOfInode(int Inode) const {
        for (const auto& [Name, Number] : Names_)
            if (Number == Inode) return Name;
        return {};
    }
    bool Dropped(const TOperation& Op) const {
        switch (Drop_) {
            case TDrop::None:
                return false;
            case TDrop::JournalDataSync:
                return Op.Kind == TOperation::Sync && IsJournalName(NameOfInode(Op.Inode));
            case TDrop::SaveTempSync:
                return Op.Kind == TOperation::Sync &&
                       NameOfInode(Op.Inode).starts_with(".Articles.txt.");
            case TDrop::JournalFolderSync:
            case TDrop::SaveFolderSync:
                return Op.Kind == TOperation::SyncFolder &&
                       std::any_of(Unsynced_.begin(), Unsynced_.end(), [&](const TOperation& Meta) {
                           return Drop_ == TDrop::JournalFolderSync
                                      ? Meta.Kind == TOperation::Create && Meta.Name == Journal
                                      : Meta.Kind == TOperation::Rename &&
                                            Meta.To == ArticlesFileName;
                       });
        }
        return false;
    }
    int Sync(int Fd, int Result) {
        const std::lock_guard Lock(Mutex_);
        if (Result != 0) return Result;
        TOperation Op(TOperation::SyncFolder);
        if (!Folders_.contains(Fd)) {
            if (!Fds_.contains(Fd)) return Result;
            Op = TOperation(TOperation::Sync, Fds_[Fd].Inode);
        }
        if (!Dropped(Op)) Log.push_back(Op);
        if (Op.Kind == TOperation::SyncFolder) Unsynced_.clear();
        return Result;
    }

    fs::path Folder_;
    TDrop Drop_;
    std::mutex Mutex_;
    int NextInode_ = 1;
    std::map<std::string, int> Names_;
    std::map<int, std::string> Content_;
    std::map<int, TOpen> Fds_;
    std::set<int> Folders_;
    std::vector<TOperation> Unsynced_;  // name changes since the last folder flush
};

// A folder after a crash: each name with its inode and bytes.
using TState = std::map<std::string, std::pair<int, std::string>>;

// The contents a file may have after a crash: its flushed bytes with any
// subset of the writes since (in any order, so a later one may have reached
// the disk while an earlier did not), one of them possibly cut short or
// still zeros.
std::vector<std::string> PossibleContents(const std::string& Flushed,
                                          const std::vector<const TOperation*>& Pending) {
    std::set<std::string> Out;
    const std::size_t Count = std::min<std::size_t>(Pending.size(), 10);
    const std::size_t First = Pending.size() - Count;  // older ones beyond ten: all persisted
    const auto Build = [&](const std::vector<const TOperation*>& Chosen, std::size_t Torn,
                           std::size_t Cut, bool Zeros) {
        std::string Content = Flushed;
        for (std::size_t I = 0; I < Chosen.size(); ++I) {
            std::string_view Bytes = Chosen[I]->Bytes;
            const std::string Zeroed(I == Torn && Zeros ? Bytes.size() : 0, '\0');
            if (I == Torn) Bytes = Zeros ? std::string_view(Zeroed) : Bytes.substr(0, Cut);
            TRecordingOps::Apply(Content, Chosen[I]->Offset, Bytes);
        }
        Out.insert(std::move(Content));
    };
    for (std::uint32_t Subset = 0; Subset < (1u << Count); ++Subset) {
        std::vector<const TOperation*> Chosen(Pending.begin(), Pending.begin() + First);
        for (std::size_t I = 0; I < Count; ++I)
            if (Subset & (1u << I)) Chosen.push_back(Pending[First + I]);
        Build(Chosen, SIZE_MAX, 0, false);
        // One of them damaged: cut short after 1 byte, half of it, all but one;
        // or its length reached the disk and its bytes did not.
        for (std::size_t Torn = 0; Torn < Chosen.size(); ++Torn) {
            const std::size_t Size = Chosen[Torn]->Bytes.size();
            for (const std::size_t Cut : {std::size_t{1}, Size / 2, Size - 1})
                if (Cut > 0 && Cut < Size) Build(Chosen, Torn, Cut, false);
            Build(Chosen, Torn, 0, true);
        }
    }
    return {Out.begin(), Out.end()};
}

// Builds every crash state at each point of the log and hands it to Visit with
// the number of steps acknowledged before that point.
class TCrashStates {
  public:
    TCrashStates(const TRecordingOps& Recorded) : Recorded_(Recorded) {
        for (const auto& [Name, File] : Recorded.Initial) {
            Names_[Name] = File.first;
            Flushed_[File.first] = File.second;
        }
        // Only the files that ever carry the article file's or the journal's
        // name are varied; the others (the load's scratch copy) keep their last bytes.
        for (const auto& [Name, File] : Recorded.Initial)
            if (Matters(Name)) Varied_.insert(File.first);
        for (const TOperation& Op : Recorded.Log)
            if ((Op.Kind == TOperation::Create && Matters(Op.Name)) ||
                ((Op.Kind == TOperation::Rename || Op.Kind == TOperation::Link) && Matters(Op.To)))
                Varied_.insert(Op.Inode);
    }

    // Visit returns false to stop.
    void ForEach(const std::function<bool(const TState&, int Acknowledged)>& Visit) {
        int Acknowledged = 0;
        std::map<int, std::string> Latest = Flushed_;
        for (std::size_t Point = 0; Point <= Recorded_.Log.size(); ++Point) {
            if (!VisitPoint(Latest, Acknowledged, Visit)) return;
            if (Point == Recorded_.Log.size()) break;
            const TOperation& Op = Recorded_.Log[Point];
            switch (Op.Kind) {
                case TOperation::Mark:
                    ++Acknowledged;
                    break;
                case TOperation::Write:
                    Pending_[Op.Inode].push_back(&Op);
                    TRecordingOps::Apply(Latest[Op.Inode], Op.Offset, Op.Bytes);
                    break;
                case TOperation::Sync:
                    for (const TOperation* Write : Pending_[Op.Inode])
                        TRecordingOps::Apply(Flushed_[Op.Inode], Write->Offset, Write->Bytes);
                    Pending_.erase(Op.Inode);
                    break;
                case TOperation::SyncFolder:
                    for (const TOperation* Meta : Unsynced_) ApplyName(Names_, *Meta);
                    Unsynced_.clear();
                    break;
                default:
                    Unsynced_.push_back(&Op);
                    break;
            }
        }
    }

  private:
    static bool Matters(const std::string& Name) {
        return Name == ArticlesFileName || IsJournalName(Name);
    }
    static void ApplyName(std::map<std::string, int>& Names, const TOperation& Op) {
        switch (Op.Kind) {
            case TOperation::Create:
                Names[Op.Name] = Op.Inode;
                break;
            case TOperation::Rename:
                Names[Op.To] = Op.Inode;
                Names.erase(Op.Name);
                break;
            case TOperation::Link:
                Names[Op.To] = Op.Inode;
                break;
            case TOperation::Unlink:
                Names.erase(Op.Name);
                break;
            default:
                break;
        }
    }

    bool VisitPoint(const std::map<int, std::string>& Latest, int Acknowledged,
                    const std::function<bool(const TState&, int)>& Visit) {
        std::map<std::string, int> Names = Names_;
        for (std::size_t Prefix = 0;; ++Prefix) {
            // The varied files visible under this prefix, each with its possible contents.
            std::vector<std::pair<int, std::vector<std::string>>> Choices;
            std::set<int> Seen;
            for (const auto& [Name, Inode] : Names)
                if (Varied_.contains(Inode) && Seen.insert(Inode).second) {
                    std::vector<const TOperation*> Pending;
                    if (Pending_.contains(Inode)) Pending = Pending_.at(Inode);
                    Choices.push_back({Inode, PossibleContents(Flushed_[Inode], Pending)});
                }
            std::vector<std::size_t> Pick(Choices.size(), 0);
            for (;;) {
                std::map<int, const std::string*> Chosen;
                for (std::size_t I = 0; I < Choices.size(); ++I)
                    Chosen[Choices[I].first] = &Choices[I].second[Pick[I]];
                TState State;
                for (const auto& [Name, Inode] : Names)
                    State[Name] = {Inode, Chosen.contains(Inode)   ? *Chosen[Inode]
                                          : Latest.contains(Inode) ? Latest.at(Inode)
                                                                   : std::string()};
                if (!Visit(State, Acknowledged)) return false;
                std::size_t I = 0;
                while (I < Pick.size() && ++Pick[I] == Choices[I].second.size()) Pick[I++] = 0;
                if (I == Pick.size()) break;
            }
            if (Prefix == Unsynced_.size()) return true;
            ApplyName(Names, *Unsynced_[Prefix]);
        }
    }

    const TRecordingOps& Recorded_;
    std::map<std::string, int> Names_;                       // as of the last folder flush
    std::map<int, std::string> Flushed_;                     // per inode, as of its last flush
    std::map<int, std::vector<const TOperation*>> Pending_;  // writes since
    std::vector<const TOperation*> Unsynced_;  // name changes since the last folder flush
    std::set<int> Varied_;
};

// What the next start makes of a state.
struct TOutcome {
    std::optional<std::string> ArticlesFile;
    TArticles Articles;
    std::optional<TArticle> Draft;
    std::string Problem;
};

TOutcome NextStart(const fs::path& Folder, const TState& State) {
    for (const std::string& Name : ::ListFolder(Folder)) fs::remove(Folder / Name);
    for (const auto& [Name, File] : State) WriteBytes(Folder / Name, File.second);
    TOutcome Out;
    Out.ArticlesFile = ReadBytes(Folder / ArticlesFileName);
    try {
        TArticleStore Store(Folder);
        const TLoadResult Loaded = Store.LoadArticles(Out.Articles);
        if (!Loaded.Complete) Out.Problem = "load: " + Loaded.Problem;
        TJournal Journal(Folder);
        const kz::TRecovery Recovery = Journal.Start(Out.Articles, Store.KnownContent());
        if (Recovery.Draft) Out.Draft = Recovery.Draft->Article;
        if (Recovery.Kind == kz::TRecovery::TKind::KeptAside) Out.Problem = "journal kept aside";
    } catch (const std::exception& Error) {
        Out.Problem = Error.what();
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
    TSession(const fs::path& Folder, TRecordingOps& Ops, TExpected Start)
        : Folder_(Folder), Ops_(Ops) {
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

  private:
    const TExpected& Now() const { return Expected.back(); }
    void Open() {
        Store_ = std::make_unique<TArticleStore>(Folder_, Ops_);
        Articles_.clear();
        Store_->LoadArticles(Articles_);
        Journal_ = std::make_unique<TJournal>(Folder_, Ops_);
        Journal_->Start(Articles_, Store_->KnownContent());
        EXPECT_EQ(Articles_, Now().Articles) << "the restart did not recover the session";
    }
    void Acknowledge(TExpected Next) {
        Ops_.Acknowledge();
        Expected.push_back(std::move(Next));
    }

    fs::path Folder_;
    TRecordingOps& Ops_;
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
TExplored Explore(const std::optional<TArticles>& Initial, const TScript& Script, TDrop Drop) {
    // The states are rebuilt in the same folder: a journal names the folder it belongs to.
    TTempFolder Work("kz-crash");
    if (Initial) WriteBytes(Work / ArticlesFileName, SavedBytes(*Initial));
    const std::optional<std::string> OldFile = ReadBytes(Work / ArticlesFileName);
    TRecordingOps Ops(Work.Path(), Drop);
    TSession Session(Work.Path(), Ops, {Initial.value_or(TArticles{}), std::nullopt});
    Script(Session);
    Session.End();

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

struct TScenario {
    const char* Name;
    std::optional<TArticles> Initial;
    TScript Script;
};

const std::vector<TScenario>& Scenarios() {
    static const std::vector<TScenario> All = {
        {"a session on a collection", MakeArticles(3), Session},
        {"the first run", std::nullopt, FirstRun},
        {"a collection written in several blocks", MakeArticles(20'000), LargeCollection},
    };
    return All;
}

TEST(CrashStates, EveryStateKeepsTheFileWholeAndEveryAcknowledgedArticle) {
    std::size_t States = 0, Checked = 0;
    for (const TScenario& Scenario : Scenarios()) {
        SCOPED_TRACE(Scenario.Name);
        const TExplored Result = Explore(Scenario.Initial, Scenario.Script, TDrop::None);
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

// Each flush the session relies on: without it some state loses an
// acknowledged article or leaves a broken file, and the explorer sees it.
class CrashStatesWithoutFlush : public testing::TestWithParam<TDrop> {};

TEST_P(CrashStatesWithoutFlush, SomeStateLosesWhatWasAcknowledged) {
    std::string First;
    std::size_t States = 0;
    for (const TScenario& Scenario : Scenarios()) {
        const TExplored Result = Explore(Scenario.Initial, Scenario.Script, GetParam());
        States += Result.States;
        if (!Result.Violations.empty()) {
            First = std::string(Scenario.Name) + ", " + Result.Violations.front();
            break;
        }
    }
    EXPECT_FALSE(First.empty()) << "no crash state shows the missing flush";
    std::printf("found after %zu crash states: %s\n", States, First.c_str());
}

INSTANTIATE_TEST_SUITE_P(Flushes, CrashStatesWithoutFlush,
                         testing::Values(TDrop::JournalDataSync, TDrop::JournalFolderSync,
                                         TDrop::SaveTempSync, TDrop::SaveFolderSync),
                         [](const testing::TestParamInfo<TDrop>& Info) {
                             return std::string(DropName(Info.param));
                         });

}  // namespace
