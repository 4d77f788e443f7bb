// The crash simulator: a TFileOps that logs what a session does to the files
// of one folder, and every state of that folder a power cut could leave at
// each point of the log. Writes and truncations not yet flushed may be lost,
// cut short, zeroed or persisted out of order; a new name, a rename, a link
// or an unlink is durable only once the folder is flushed, and until then any
// prefix of them, in order, may have happened. Hard links share one file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "unFileOps.h"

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
void ApplyTo(std::string& Content, const TOperation& Op, std::string_view Bytes);
void ApplyTo(std::string& Content, const TOperation& Op);

// A folder after a crash: each name with its inode and bytes.
using TState = std::map<std::string, std::pair<int, std::string>>;

// Passes every call to the system (the calls it logs through Inner, which may
// fail them) and logs what it does to the files of one folder. (Attributes,
// locks and hints to start writing change no content and are not logged.)
class TRecordingOps : public kz::TFileOps {
  public:
    // Which flushes to leave out of the log: given a file's flush (Sync) or
    // a folder's (SyncFolder), the name of the file flushed (empty for a
    // folder) and the name changes the folder's flush would make durable.
    using TLeaveOut = std::function<bool(const TOperation& Flush, const std::string& File,
                                         const std::vector<TOperation>& Unsynced)>;

    // Starts from the files in Folder as they are now.
    explicit TRecordingOps(const std::filesystem::path& Folder, TLeaveOut LeaveOut = {},
                           kz::TFileOps& Inner = kz::TFileOps::System());

    int Open(const char* Path, int Flags, mode_t Mode) override;
    int MakeTemp(char* Template, int Flags) override;
    ssize_t Read(int Fd, void* Buffer, size_t Size) override;
    ssize_t Write(int Fd, const void* Buffer, size_t Size) override;
    // Logged as one write of the spans' bytes.
    ssize_t Writev(int Fd, const struct iovec* Spans, int Count) override;
    int Fsync(int Fd) override { return Sync(Fd, Inner_.Fsync(Fd)); }
    int Fdatasync(int Fd) override { return Sync(Fd, Inner_.Fdatasync(Fd)); }
    int Close(int Fd) override;
    int Rename(const char* From, const char* To) override;
    int Link(const char* From, const char* To) override;
    int Unlink(const char* Path) override;
    // Notes in the log that the step before it returned to its caller.
    void Acknowledge();
    // The bytes the file of that name holds now.
    std::string Live(const std::string& Name);

    TState Initial;  // as the folder was at the start
    std::vector<TOperation> Log;

  private:
    struct TOpen {
        int Inode;
        std::uint64_t Position;
    };

    // Path's name in the folder (a failure when it is outside).
    std::string NameOf(const char* Path) const;
    // A name of the inode now, empty when it has none.
    std::string NameOfInode(int Inode) const;
    // Logs the flush of Fd that returned Result, unless it is left out.
    int Sync(int Fd, int Result);

    std::filesystem::path Folder_;
    TLeaveOut LeaveOut_;
    kz::TFileOps& Inner_;
    std::mutex Mutex_;
    int NextInode_ = 1;
    std::map<std::string, int> Names_;
    std::map<int, std::string> Content_;
    std::map<int, TOpen> Fds_;
    std::set<int> Folders_;
    std::vector<TOperation> Unsynced_;  // name changes since the last folder flush
};

// The contents a file may have after a crash: its flushed bytes with some of
// the writes and truncations since, in any order (so a later one may have
// reached the disk while an earlier did not), one of them possibly cut short
// or still zeros. Every pending write counts. For up to ExhaustiveFrom of
// them every subset is built; past that, so that a large file's many writes
// stay quick to explore, each prefix (with the next one damaged or not) and
// all but one (lost or damaged), which are the states that tell one lost
// write from another.
inline constexpr std::size_t ExhaustiveFrom = 6;

std::vector<std::string> PossibleContents(const std::string& Flushed,
                                          const std::vector<const TOperation*>& Pending);

// Builds every crash state at each point of the log and hands it to Visit with
// the number of steps acknowledged before that point.
class TCrashStates {
  public:
    using TVaried = std::function<bool(const std::string& Name)>;
    // The names the next start reads: "Articles.txt" and those it begins
    // (its backups and mark, the journal).
    static bool ReadAtStart(const std::string& Name);

    // The states of what Recorded logged. Only the files that ever carry a
    // name Varied accepts may lose writes; the others have, at each point,
    // the bytes written to them so far.
    explicit TCrashStates(const TRecordingOps& Recorded, TVaried Varied = ReadAtStart);
    // The same for a log written by hand (kept by reference), from the folder Initial.
    TCrashStates(const TState& Initial, const std::vector<TOperation>& Log,
                 TVaried Varied = ReadAtStart);

    // Visit returns false to stop.
    void ForEach(const std::function<bool(const TState&, int Acknowledged)>& Visit);

  private:
    // Applies a name change to the names of a folder.
    static void ApplyName(std::map<std::string, int>& Names, const TOperation& Op);

    // Visits every state at one point of the log.
    bool VisitPoint(const std::map<int, std::string>& Latest, int Acknowledged,
                    const std::function<bool(const TState&, int)>& Visit);

    const std::vector<TOperation>& Log_;
    std::map<std::string, int> Names_;                       // as of the last folder flush
    std::map<int, std::string> Flushed_;                     // per inode, as of its last flush
    std::map<int, std::vector<const TOperation*>> Pending_;  // writes since
    std::vector<const TOperation*> Unsynced_;  // name changes since the last folder flush
    std::set<int> Varied_;
};
