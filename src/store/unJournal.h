// The journal beside the article file: every article stored with "Ok" and the
// open article's unsaved fields, made durable as they happen, so that a crash
// loses nothing stored. The article file itself is still written only at close;
// a successful save removes the journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unArticleCollection.h"
#include "unFileOps.h"
#include "unFingerprint.h"
#include "unJournalRecords.h"
#include "unOwnFile.h"
#include "unRecord.h"

namespace kz {

// "Articles.txt.journal", beside "Articles.txt".
inline constexpr const char* JournalFileName = "Articles.txt.journal";

// Appends to Articles, in order, each of Count articles (View gives the
// one at an index, valid until the next call) that Articles does not hold
// already, byte for byte, none twice: how a start adds what a crashed run
// stored to a file saved since, or a sync tool's conflict copy. The indices
// of those appended; Present counts the others.
std::vector<std::size_t> AppendMissing(TCollection& Articles, std::size_t Count,
                                       const std::function<TArticleView(std::size_t)>& View,
                                       std::size_t& Present);

// The identity of the file at Path as it is now (Exists false when there is none).
TJournalFileId FileIdOf(TFileOps& Ops, const std::filesystem::path& Path);

// What the start of a run did with the journal it found.
struct TRecovery {
    enum class TKind {
        None,       // no journal: a clean start
        Recovered,  // applied to the collection just loaded
        Appended,   // the article file had changed: added at the end, without doubles
        Empty,      // a journal that held nothing to recover (removed)
        KeptAside,  // not this folder's, or not a journal: renamed to KeptAs, unread
        InUse,      // another running window keeps it; this run keeps none
        // Not this user's own regular file (Why says what it is), or larger
        // than any journal: never read; renamed to KeptAs when that could be
        // done, else left, and this run keeps no journal.
        Refused,
    };
    TKind Kind = TKind::None;
    TJournalRun Run;                 // the run that wrote it
    std::size_t Articles = 0;        // articles recovered (Recovered) or added (Appended)
    std::size_t AlreadyPresent = 0;  // Appended: articles the file already held
    std::size_t FirstAdded = 0;      // Appended: the index of the first one added
    std::optional<TDraft> Draft;     // the open article to show again
    // Recovered: the article as loaded at each position the journal's
    // changes replaced (what a merge at the save takes for the base).
    std::map<std::size_t, TArticle> Replaced;
    std::uint64_t TornTailBytes = 0, DamagedBytes = 0;
    // The journal's header was damaged: its records were added as to a file
    // replaced since (Appended), or all found in the file (Empty); Run is unknown.
    bool HeaderDamaged = false;
    std::filesystem::path KeptAs;
    TOwnRefusal Refused;  // Refused: what the file is instead
};

// What a run found at the journal's name when the file it writes was no
// longer there as written (a sync tool mirroring a deletion made on another
// machine, a copy or a save of another file over it), and what it did.
struct TJournalLoss {
    enum class TKind {
        Removed,   // no file by that name: written anew
        Replaced,  // another file stood there: kept aside, and the journal written anew
        Changed,   // its bytes were written over: kept aside, and the journal written anew
        InUse,     // another running window keeps a journal there now: this run keeps none
    };
    TKind Kind = TKind::Removed;
    // Where the file found at the name was kept; empty when it was not (it
    // held what this run had kept aside already, or another window keeps it).
    std::filesystem::path KeptAs;
    std::size_t Articles = 0;  // the stored articles the new journal holds
    bool Draft = false;        // and whether it holds the open article's draft
};

// The journal of one run of the window, beside the article file of Folder.
// Not thread-safe: the caller serialises its calls.
class TJournal {
  public:
    TJournal(std::filesystem::path Folder, TFileOps& Ops = TFileOps::System());
    ~TJournal();
    TJournal(const TJournal&) = delete;
    TJournal& operator=(const TJournal&) = delete;

    std::filesystem::path Path() const { return Folder_ / JournalFileName; }
    // The folder was moved to Folder while the window ran (it follows the
    // article file's, TArticleStore::FollowFolder).
    void FollowFolder(std::filesystem::path Folder) { Folder_ = std::move(Folder); }
    // The system calls it makes.
    TFileOps& Ops() const { return Ops_; }

    // Call once, right after the load: applies the journal a previous run left
    // to Articles and takes its content over as this run's journal, so that a
    // crash before the next save still finds it. Content is what the load
    // read, when it read the file whole (TArticleStore::KnownContent).
    TRecovery Start(TCollection& Articles, std::optional<TFingerprint> Content = std::nullopt);

    // Appends a record, durable on return; the first one creates the file.
    // Raises EStoreError; after a failure the journal takes no more records.
    // Each write then makes sure the file it went to is still the journal
    // (Check), so that what it wrote is in the journal when it returns.
    void Store(const TStoredChange& Change);
    // Appends the records of several stores in one write and one flush.
    void Store(const std::vector<TStoredChange>& Changes);
    void SetDraft(const TDraft& Draft);
    void DiscardDraft();

    // Removes the journal, durably: call once the article file is saved and
    // synced. Later records start a new journal against the saved file, which
    // holds ArticleCount articles. With Draft (the open article, closed without
    // being stored or asked about), the journal is instead written anew against
    // the saved file holding only that draft, so the next start opens it again;
    // when that fails the journal is removed all the same, and the error raised.
    void Saved(std::uint64_t ArticleCount, std::optional<TFingerprint> Content = std::nullopt,
               const std::optional<TDraft>& Draft = std::nullopt);

    // Makes sure the journal's name still names this run's journal as it was
    // written. When another program removed it, put another file in its place
    // or wrote over its bytes, the journal is written anew at once, whole (its
    // header, every article stored since it began and the open article's
    // draft), and a file found at the name is kept as "Articles.txt.journal.~N~"
    // first; another window's journal found there is left to it, and this run
    // keeps none from then on. Gives what it found, or, when the journal was
    // in place or this run keeps none, what the check before the last write
    // found, once. Raises EStoreError when the journal cannot be written anew;
    // it takes no more records then.
    std::optional<TJournalLoss> Check();

    // Records are taken: no failure so far, and no other run keeps the journal.
    bool Active() const { return !Stopped_; }
    // The largest journal Start reads, which it reads whole: by default half
    // the machine's memory, the most a collection may take (as a load's), so
    // the most a run of the window could have stored; tests make it small.
    void SetSizeLimit(std::uint64_t Bytes) { SizeLimit_ = Bytes; }
    // Once drafts take more than Bytes of the file, and more than the stores,
    // the next draft writes it anew; tests make it small.
    void SetRewriteFrom(std::uint64_t Bytes) { RewriteFrom_ = Bytes; }

  private:
    void Append(const std::string& Record);
    // Check's work, its finding kept in Loss_; true when it wrote the
    // journal anew, or this run keeps none now.
    bool Reclaim();
    // Clears the journal's name of the file another program left there:
    // keeps it aside (KeptAs says where), unless it holds the bytes kept
    // aside last, or leaves it to another window that keeps it (false).
    // The one place the journal reads a file it did not write.
    bool ClearName(std::filesystem::path& KeptAs);
    // The journal's name names the file this run writes.
    bool NamesThisFile();
    void Remove();
    void Create(const std::string& First);
    // Writes the whole journal anew (header, changes, draft) through
    // "Articles.txt.journal.new" and a rename, and keeps it open.
    void Rewrite(const std::vector<TStoredChange>& Changes, const std::optional<TDraft>& Draft);
    void CloseFile();
    std::filesystem::path KeepAside();
    // Gives a file the journal makes (Fd) the mode of the article file.
    void MakePrivate(int Fd);
    TJournalRun ThisRun(std::uint64_t ArticleCount, const std::optional<TFingerprint>& Content);

    std::filesystem::path Folder_;
    TFileOps& Ops_;
    TJournalRun Run_;
    int Fd_ = -1;
    bool Stopped_ = false;
    bool InUse_ = false;  // another run keeps the journal
    // The draft last written, which a journal written anew holds again.
    std::optional<TDraft> Draft_;
    // The bytes of the file as this run wrote them, to tell another
    // program's writing over them; and what the last file kept aside held.
    std::uint64_t Written_ = 0;
    std::optional<TFingerprint> LastKept_;
    std::optional<TJournalLoss> Loss_;
    // The stores of this run, kept to write the journal anew when drafts have
    // made it much larger than what it holds.
    std::vector<TStoredChange> Changes_;
    std::uint64_t StoredBytes_ = 0, DraftBytes_ = 0;
    std::uint64_t RewriteFrom_ = 16u << 20;
    std::uint64_t SizeLimit_;
};

}  // namespace kz
