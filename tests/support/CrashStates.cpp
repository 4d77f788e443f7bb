#include "CrashStates.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "TestFiles.h"
#include "unStore.h"

using namespace kz;

namespace fs = std::filesystem;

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

TRecordingOps::TRecordingOps(const fs::path& Folder, TLeaveOut LeaveOut, TFileOps& Inner)
    : Folder_(Folder), LeaveOut_(std::move(LeaveOut)), Inner_(Inner) {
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

int TRecordingOps::Open(const char* Path, int Flags, mode_t Mode) {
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

int TRecordingOps::MakeTemp(char* Template, int Flags) {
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

ssize_t TRecordingOps::Read(int Fd, void* Buffer, size_t Size) {
    const ssize_t Got = Inner_.Read(Fd, Buffer, Size);
    const std::lock_guard Lock(Mutex_);
    if (Got > 0 && Fds_.contains(Fd)) Fds_[Fd].Position += static_cast<std::uint64_t>(Got);
    return Got;
}

ssize_t TRecordingOps::Write(int Fd, const void* Buffer, size_t Size) {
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

ssize_t TRecordingOps::Writev(int Fd, const struct iovec* Spans, int Count) {
    std::string Bytes;
    for (int At = 0; At < Count; ++At)
        Bytes.append(static_cast<const char*>(Spans[At].iov_base), Spans[At].iov_len);
    return Write(Fd, Bytes.data(), Bytes.size());
}

int TRecordingOps::Close(int Fd) {
    const std::lock_guard Lock(Mutex_);
    Fds_.erase(Fd);
    Folders_.erase(Fd);
    return Inner_.Close(Fd);
}

int TRecordingOps::Rename(const char* From, const char* To) {
    const std::lock_guard Lock(Mutex_);
    if (Inner_.Rename(From, To) != 0) return -1;
    const std::string Old = NameOf(From), New = NameOf(To);
    Names_[New] = Names_.at(Old);
    Names_.erase(Old);
    Log.emplace_back(TOperation::Rename, Names_[New], Old, New);
    Unsynced_.push_back(Log.back());
    return 0;
}

int TRecordingOps::Link(const char* From, const char* To) {
    const std::lock_guard Lock(Mutex_);
    if (Inner_.Link(From, To) != 0) return -1;
    const std::string Old = NameOf(From), New = NameOf(To);
    Names_[New] = Names_.at(Old);
    Log.emplace_back(TOperation::Link, Names_[New], Old, New);
    Unsynced_.push_back(Log.back());
    return 0;
}

int TRecordingOps::Unlink(const char* Path) {
    const std::lock_guard Lock(Mutex_);
    if (Inner_.Unlink(Path) != 0) return -1;
    const std::string Name = NameOf(Path);
    Log.emplace_back(TOperation::Unlink, Names_[Name], Name);
    Names_.erase(Name);
    Unsynced_.push_back(Log.back());
    return 0;
}

void TRecordingOps::Acknowledge() {
    const std::lock_guard Lock(Mutex_);
    Log.emplace_back(TOperation::Mark);
}

std::string TRecordingOps::Live(const std::string& Name) {
    const std::lock_guard Lock(Mutex_);
    return Content_.at(Names_.at(Name));
}

std::string TRecordingOps::NameOf(const char* Path) const {
    const fs::path Name = fs::path(Path).lexically_relative(Folder_);
    EXPECT_EQ(Name.parent_path(), fs::path()) << Path << " is outside the folder";
    return Name.string();
}

std::string TRecordingOps::NameOfInode(int Inode) const {
    for (const auto& [Name, Number] : Names_)
        if (Number == Inode) return Name;
    return {};
}

int TRecordingOps::Sync(int Fd, int Result) {
    const std::lock_guard Lock(Mutex_);
    if (Result != 0) return Result;
    TOperation Op(TOperation::SyncFolder);
    if (!Folders_.contains(Fd)) {
        if (!Fds_.contains(Fd)) return Result;
        Op = TOperation(TOperation::Sync, Fds_[Fd].Inode);
    }
    const std::string File = Op.Kind == TOperation::Sync ? NameOfInode(Op.Inode) : std::string();
    if (!LeaveOut_ || !LeaveOut_(Op, File, Unsynced_)) Log.push_back(Op);
    if (Op.Kind == TOperation::SyncFolder) Unsynced_.clear();
    return Result;
}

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

bool TCrashStates::ReadAtStart(const std::string& Name) {
    return Name.starts_with(ArticlesFileName);
}

TCrashStates::TCrashStates(const TRecordingOps& Recorded, TVaried Varied)
    : TCrashStates(Recorded.Initial, Recorded.Log, std::move(Varied)) {}

TCrashStates::TCrashStates(const TState& Initial, const std::vector<TOperation>& Log,
                           TVaried Varied)
    : Log_(Log) {
    for (const auto& [Name, File] : Initial) {
        Names_[Name] = File.first;
        Flushed_[File.first] = File.second;
    }
    // By default the load's scratch copy, which no start reads, is not varied.
    for (const auto& [Name, File] : Initial)
        if (Varied(Name)) Varied_.insert(File.first);
    for (const TOperation& Op : Log)
        if ((Op.Kind == TOperation::Create && Varied(Op.Name)) ||
            ((Op.Kind == TOperation::Rename || Op.Kind == TOperation::Link) && Varied(Op.To)))
            Varied_.insert(Op.Inode);
}

void TCrashStates::ForEach(const std::function<bool(const TState&, int Acknowledged)>& Visit) {
    int Acknowledged = 0;
    std::map<int, std::string> Latest = Flushed_;
    for (std::size_t Point = 0; Point <= Log_.size(); ++Point) {
        if (!VisitPoint(Latest, Acknowledged, Visit)) return;
        if (Point == Log_.size()) break;
        const TOperation& Op = Log_[Point];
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

void TCrashStates::ApplyName(std::map<std::string, int>& Names, const TOperation& Op) {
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

bool TCrashStates::VisitPoint(const std::map<int, std::string>& Latest, int Acknowledged,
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
