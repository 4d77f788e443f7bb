// Every state a power cut could leave on disk during a session: the stores
// with "Ok" (journal appends), drafts, the save at close (by a rename, or in
// place for a hard-linked file) and the journal's removal, and a start that
// recovers a journal and writes it anew. A recording TFileOps logs each
// operation; from the log the test builds the states a crash could leave:
// writes and truncations not yet flushed may be lost, cut short, zeroed or
// persisted out of order; a new name, a rename, a link or an unlink is durable
// only once the folder is flushed, and until then any prefix of them, in
// order, may have happened. In every state the next start (load and journal)
// must leave "Articles.txt" the old file or the new one, whole, keep every
// backup whole, and give back every article whose "Ok" had returned. Dropping
// one flush from the log must break that.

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

#include "FaultOps.h"
#include "Fixtures.h"
#include "unJournal.h"
#include "unStore.h"

using namespace kz;

namespace {

using kz::TJournal;

constexpr const char* Journal = "Articles.txt.journal";

// One operation as the disk sees it.
struct TOperation {
    enum TKind { Create, Write, Truncate, Sync, Rename, Link, Unlink, SyncFolder, Mark };
    explicit TOperation(TKind Kind, int Inode = 0, std::string Name = {}, std::string To = {})
        : Kind(Kind), Inode(Inode), Name(std::move(Name)), To(std::move(To)) {}

    TKind Kind;
    int Inode = 0;
    std::string Name, To;      // the file's name; for Rename and Link, the new one
    std::uint64_t Offset = 0;  // for Truncate, the new size
    std::string Bytes;
};

// Applies a write or a truncation to a file's bytes.
void ApplyTo(std::string& Content, const TOperation& Op, std::string_view Bytes) {
    if (Op.Kind == TOperation::Truncate) {
        Content.resize(Op.Offset);
        return;
    }
    if (Content.size() < Op.Offset + Bytes.size()) Content.resize(Op.Offset + Bytes.size(), '\0');
    Content.replace(Op.Offset, Bytes.size(), Bytes);
}
void ApplyTo(std::string& Content, const TOperation& Op) {
    ApplyTo(Content, Op, Op.Bytes);
}

// Which flush the recorder leaves out of the log, to show that the explorer
// sees the loss that follows.
enum class TDrop {
    None,
    JournalDataSync,
    JournalFolderSync,
    SaveTempSync,
    SaveFolderSync,
    BackupCopySync,     // the flush of the backup copy an in-place save makes
    InPlaceFolderSync,  // the folder's flush before the in-place truncation
    InPlaceSync,        // the flush of the file rewritten in place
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

// Passes every call to the system (the calls it logs through Inner, which may
// fail them) and logs what it does to the files of one folder. (Attributes,
// locks and hints to start writing change no content and are not logged.)
class TRecordingOps : public TFileOps {
  public:
    TRecordingOps(const fs::path& Folder, TDrop Drop, TFileOps& Inner = TFileOps::System())
        : Folder_(Folder), Drop_(Drop), Inner_(Inner) {
        std::map<ino_t, int> Inodes;  // hard links share one
        for (const std::string& Name : ::ListFolder(Folder)) {
            struct stat Info {};
            ::stat((Folder / Name).c_str(), &Info);
            const auto [At, New] = Inodes.emplace(Info.st_ino, NextInode_);
            if (New) ++NextInode_;
            const int Inode = At->second;
            Names_[Name] = Inode;
            Initial[Name] = {Inode, *ReadBytes(Folder / Name)};
            Content_[Inode] = Initial[Name].second;
        }
    }

    int Open(const char* Path, int Flags, mode_t Mode) override {
        const std::lock_guard Lock(Mutex_);
        const bool Existed = Names_.contains(NameOf(Path));
        const int Fd = Inner_.Open(Path, Flags, Mode);
        if (Fd < 0) return Fd;
        if (Flags & O_DIRECTORY) {
            Folders_.insert(Fd);
            return Fd;
        }
        const std::string Name = NameOf(Path);
        if (Existed && (Flags & O_TRUNC) && (Flags & O_ACCMODE) != O_RDONLY) {
            TOperation Op(TOperation::Truncate, Names_[Name]);
            ApplyTo(Content_[Op.Inode], Op);
            Log.push_back(std::move(Op));
        }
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
        const int Fd = Inner_.MakeTemp(Template, Flags);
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
        const ssize_t Got = Inner_.Read(Fd, Buffer, Size);
        const std::lock_guard Lock(Mutex_);
        if (Got > 0 && Fds_.contains(Fd)) Fds_[Fd].Position += static_cast<std::uint64_t>(Got);
        return Got;
    }
    ssize_t Write(int Fd, const void* Buffer, size_t Size) override {
        const ssize_t Put = Inner_.Write(Fd, Buffer, Size);
        const std::lock_guard Lock(Mutex_);
        if (Put <= 0 || !Fds_.contains(Fd)) return Put;
        TOpen& File = Fds_[Fd];
        TOperation Op(TOperation::Write, File.Inode);
        Op.Offset = File.Position;
        Op.Bytes.assign(static_cast<const char*>(Buffer), static_cast<std::size_t>(Put));
        ApplyTo(Content_[File.Inode], Op);
        File.Position += static_cast<std::uint64_t>(Put);
        Log.push_back(std::move(Op));
        return Put;
    }
    int Fsync(int Fd) override { return Sync(Fd, Inner_.Fsync(Fd)); }
    int Fdatasync(int Fd) override { return Sync(Fd, Inner_.Fdatasync(Fd)); }
    int Close(int Fd) override {
        const std::lock_guard Lock(Mutex_);
        Fds_.erase(Fd);
        Folders_.erase(Fd);
        return Inner_.Close(Fd);
    }
    int Rename(const char* From, const char* To) override {
        const std::lock_guard Lock(Mutex_);
        if (Inner_.Rename(From, To) != 0) return -1;
        const std::string Old = NameOf(From), New = NameOf(To);
        Names_[New] = Names_.at(Old);
        Names_.erase(Old);
        Log.emplace_back(TOperation::Rename, Names_[New], Old, New);
        Unsynced_.push_back(Log.back());
        return 0;
    }
    int Link(const char* From, const char* To) override {
        const std::lock_guard Lock(Mutex_);
        if (Inner_.Link(From, To) != 0) return -1;
        const std::string Old = NameOf(From), New = NameOf(To);
        Names_[New] = Names_.at(Old);
        Log.emplace_back(TOperation::Link, Names_[New], Old, New);
        Unsynced_.push_back(Log.back());
        return 0;
    }
    int Unlink(const char* Path) override {
        const std::lock_guard Lock(Mutex_);
        if (Inner_.Unlink(Path) != 0) return -1;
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
                return Op.Kind == TOperation::Sync && IsSaveTempName(NameOfInode(Op.Inode));
            case TDrop::BackupCopySync:
                return Op.Kind == TOperation::Sync &&
                       NameOfInode(Op.Inode).starts_with(".Articles.txt.~");
            case TDrop::InPlaceSync:
                return Op.Kind == TOperation::Sync && NameOfInode(Op.Inode) == ArticlesFileName;
            case TDrop::JournalRewriteSync:
                return Op.Kind == TOperation::Sync && NameOfInode(Op.Inode) == JournalRewrite;
            case TDrop::JournalRewriteFolderSync:
                return Op.Kind == TOperation::SyncFolder &&
                       std::any_of(Unsynced_.begin(), Unsynced_.end(), [&](const TOperation& Meta) {
                           return Meta.Kind == TOperation::Rename && Meta.To == Journal;
                       });
            case TDrop::InPlaceFolderSync:
                return Op.Kind == TOperation::SyncFolder &&
                       std::any_of(Unsynced_.begin(), Unsynced_.end(), [&](const TOperation& Meta) {
                           return Meta.Kind == TOperation::Rename && Meta.To == InPlaceMark;
                       });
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
    TFileOps& Inner_;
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

// The contents a file may have after a crash: its flushed bytes with some of
// the writes and truncations since, in any order (so a later one may have
// reached the disk while an earlier did not), one of them possibly cut short
// or still zeros. Every pending write counts. For up to ExhaustiveFrom of
// them every subset is built; past that, so that a large file's many writes
// stay quick to explore, each prefix (with the next one damaged or not) and
// all but one (lost or damaged), which are the states that tell one lost
// write from another.
constexpr std::size_t ExhaustiveFrom = 6;

std::vector<std::string> PossibleContents(const std::string& Flushed,
                                          const std::vector<const TOperation*>& Pending) {
    std::set<std::string> Out;
    // Applies Chosen in order, the one at Torn damaged: cut to Cut bytes, or zeros.
    const auto Build = [&](const std::vector<const TOperation*>& Chosen, std::size_t Torn,
                           std::size_t Cut, bool Zeros) {
        std::string Content = Flushed;
        for (std::size_t I = 0; I < Chosen.size(); ++I) {
            std::string_view Bytes = Chosen[I]->Bytes;
            const std::string Zeroed(I == Torn && Zeros ? Bytes.size() : 0, '\0');
            if (I == Torn && Chosen[I]->Kind == TOperation::Truncate) continue;
            if (I == Torn) Bytes = Zeros ? std::string_view(Zeroed) : Bytes.substr(0, Cut);
            ApplyTo(Content, *Chosen[I], Bytes);
        }
        Out.insert(std::move(Content));
    };
    // Chosen whole, and with each one, or only Only, damaged: cut short after
    // 1 byte, half of it, all but one; or its length reached the disk and its
    // bytes did not.
    const auto BuildAll = [&](const std::vector<const TOperation*>& Chosen, std::size_t Only) {
        Build(Chosen, SIZE_MAX, 0, false);
        for (std::size_t Torn = 0; Torn < Chosen.size(); ++Torn) {
            if (Only != SIZE_MAX && Torn != Only) continue;
            const std::size_t Size = Chosen[Torn]->Bytes.size();
            for (const std::size_t Cut : {std::size_t{1}, Size / 2, Size - 1})
                if (Cut > 0 && Cut < Size) Build(Chosen, Torn, Cut, false);
            Build(Chosen, Torn, 0, true);
        }
    };
    const std::size_t Count = Pending.size();
    if (Count <= ExhaustiveFrom) {
        for (std::uint32_t Subset = 0; Subset < (1u << Count); ++Subset) {
            std::vector<const TOperation*> Chosen;
            for (std::size_t I = 0; I < Count; ++I)
                if (Subset & (1u << I)) Chosen.push_back(Pending[I]);
            BuildAll(Chosen, SIZE_MAX);
        }
        return {Out.begin(), Out.end()};
    }
    for (std::size_t Prefix = 0; Prefix <= Count; ++Prefix) {
        std::vector<const TOperation*> Chosen(Pending.begin(),
                                              Pending.begin() + static_cast<long>(Prefix));
        BuildAll(Chosen, Prefix == 0 ? SIZE_MAX : Prefix - 1);
    }
    for (std::size_t Lost = 0; Lost < Count; ++Lost) {
        std::vector<const TOperation*> Chosen = Pending;
        Chosen.erase(Chosen.begin() + static_cast<long>(Lost));
        Build(Chosen, SIZE_MAX, 0, false);
        BuildAll(Pending, Lost);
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
        // Only the files that ever carry a name the next start reads (the
        // article file, its backups and mark, the journal) are varied; the
        // others (the load's scratch copy) keep their last bytes.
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
                case TOperation::Truncate:
                    Pending_[Op.Inode].push_back(&Op);
                    ApplyTo(Latest[Op.Inode], Op);
                    break;
                case TOperation::Sync:
                    for (const TOperation* Write : Pending_[Op.Inode])
                        ApplyTo(Flushed_[Op.Inode], *Write);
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
    static bool Matters(const std::string& Name) { return Name.starts_with(ArticlesFileName); }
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
    std::optional<std::string> ArticlesFile;  // as the start leaves it
    std::vector<std::string> Backups;         // the bytes of each backup then
    TArticles Articles;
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
        if (!Loaded.Complete) Out.Problem = "load: " + Loaded.Problem;
        TJournal Journal(Folder);
        const kz::TRecovery Recovery = Journal.Start(Out.Articles, Store.KnownContent());
        if (Recovery.Draft) Out.Draft = Recovery.Draft->Article;
        if (Recovery.Kind == kz::TRecovery::TKind::KeptAside) Out.Problem = "journal kept aside";
    } catch (const std::exception& Error) {
        Out.Problem = Error.what();
    }
    Out.ArticlesFile = ReadBytes(Folder / ArticlesFileName);
    for (const std::string& Name : Backups(Folder))
        Out.Backups.push_back(*ReadBytes(Folder / Name));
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
        Articles_.clear();
        Store_->LoadArticles(Articles_);
        Journal_ = std::make_unique<TJournal>(Folder_, Ops_);
        Journal_->SetRewriteFrom(RewriteFrom_);
        Journal_->Start(Articles_, Store_->KnownContent());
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
    TRecordingOps Ops(Work.Path(), Drop, Faults);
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
const TFaultOps::TFault NoRoomForTheSave{TOp::Write, 1, ENOSPC, [](const std::string& Name) {
                                             return IsSaveTempName(Name);
                                         }};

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
    const auto Found = std::find_if(Scenarios().begin(), Scenarios().end(),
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
    testing::Values(TFlushCase{"JournalDataSync", TDrop::JournalDataSync, Collection},
                    TFlushCase{"JournalFolderSync", TDrop::JournalFolderSync, Collection},
                    TFlushCase{"SaveTempSync", TDrop::SaveTempSync, Collection},
                    TFlushCase{"SaveFolderSync", TDrop::SaveFolderSync, Collection},
                    TFlushCase{"SaveTempSync_Retry", TDrop::SaveTempSync, Retry},
                    TFlushCase{"SaveFolderSync_Retry", TDrop::SaveFolderSync, Retry},
                    TFlushCase{"BackupCopySync", TDrop::BackupCopySync, HardLinked},
                    TFlushCase{"InPlaceFolderSync", TDrop::InPlaceFolderSync, HardLinked},
                    TFlushCase{"InPlaceSync", TDrop::InPlaceSync, HardLinked},
                    // The start that recovers a journal writes it anew, as drafts do.
                    TFlushCase{"JournalRewriteSync_Recovery", TDrop::JournalRewriteSync,
                               Collection},
                    TFlushCase{"JournalRewriteFolderSync_Recovery",
                               TDrop::JournalRewriteFolderSync, Collection},
                    TFlushCase{"JournalRewriteSync_Drafts", TDrop::JournalRewriteSync, Drafts},
                    TFlushCase{"JournalRewriteFolderSync_Drafts", TDrop::JournalRewriteFolderSync,
                               Drafts}),
    CaseName);

}  // namespace
