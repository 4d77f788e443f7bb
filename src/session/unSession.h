// The run without widgets: the collection loaded from the store, the article
// open for editing, the journal, the code page, and the commands that change
// them. The window shows what the commands return and asks the user what
// they need to know.
//
// The collection is met by five threads: the window's, the load's, the code
// page's scan, the list's model reading rows, and the journal's writer (which
// writes copies). Hence its rule, kept by this type: the collection is only
// read from outside; the load fills it before Finish returns; every change
// goes through a command here, which first settles the code page's scan (it
// reads the collection; Changing does that) and then tells the list
// (TListNotices). The session's files call one way: unSessionCodePage (the
// code page and its scan) is called by unSession (the commands) and by
// unSessionLoad (the start), which call nothing of each other.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "unCodePage.h"
#include "unConflictCopies.h"
#include "unJournal.h"
#include "unShownText.h"
#include "unStore.h"

class TSessionJournal;

// What the list of titles is told as the collection changes under it. Each
// notice comes from the command that made the change, on the window's thread.
class TListNotices {
  public:
    virtual ~TListNotices() = default;
    // Count articles are being read (see TTitleModel::Expect).
    virtual void Expect(std::size_t Count) { (void)Count; }
    // The load ended; Read when its articles are in the collection.
    virtual void Loaded(bool Read) { (void)Read; }
    // The save at closing runs (Under) on another thread, or has ended: while
    // it runs it may replace the collection (a merge), which is not read meanwhile.
    virtual void Saving(bool Under) { (void)Under; }
    // The collection was changed throughout (by the journal of a crashed run).
    virtual void Reset() {}
    // The code page the titles are decoded in changed.
    virtual void Redecode() {}
    // The article at Row was stored in place.
    virtual void RowChanged(int Row) { (void)Row; }
    // The article at Row was appended.
    virtual void Appended(int Row) { (void)Row; }
    // The open article was left without "Ok": the list is shown again, and
    // lists the whole collection.
    virtual void Listed() {}
};

// What a command did: its lines for the log, in order (each also went to
// TSession::OnLog as it was said).
struct TOutcome {
    QStringList Log;
};

// What the load at the start did.
struct TLoadOutcome : TOutcome {
    bool Opened = false;         // the list is to be shown
    bool Stopped = false;        // StopLoad came first: nothing was taken, nothing is to be shown
    std::exception_ptr Failure;  // the load's error, raised after the recovery
    // What the user is told in a box once the window is shown (it is in the
    // log too); empty for nothing.
    QString Warning;
};

// What "Ok" did.
struct TStoreOutcome : TOutcome {
    std::size_t Row = 0;  // where the article now is
    bool InPlace = false;
};

// What the journal of a crashed run gave back.
struct TRecoverOutcome : TOutcome {
    std::optional<kz::TDraft> Draft;  // to be shown as the open article
};

// What bringing back the changes set aside gave.
struct TBringBackOutcome : TOutcome {
    std::optional<kz::TDraft>
        Draft;  // to be shown as the open article; none when nothing was set aside
};

// The user's answer after a save at closing failed; End when the close may
// ask nothing (a signal, a session end, the display gone): the window goes
// unsaved, and the journal keeps what "Ok" stored and what was typed for the
// next start.
enum class TAfterFailedSave { Retry, Stay, Quit, End };

// What the save at closing did.
struct TCloseOutcome : TOutcome {
    bool MayClose = false;
};

class TSession {
  public:
    // The run over the articles kept in Folder; nothing is read yet.
    TSession(std::filesystem::path Folder, kz::TFileOps& Ops);
    // Waits for the code page's scan, which reads the collection.
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // Each log line as it is said, on the window's thread.
    std::function<void(const QString&)> OnLog;
    // The code page's scan has its answer; called on the scan's thread, so the
    // window queues SettleCodePage onto its own.
    std::function<void()> OnScanDone;
    // The load has ended (read, failed or stopped); called on the load's
    // thread, so the window queues FinishLoad onto its own. Set before StartLoad.
    std::function<void()> OnLoadDone;
    // Runs Save, the writing of the save at closing, to its end: by default
    // at once. The window runs it on another thread and goes on answering
    // the desktop meanwhile, showing Progress().
    std::function<void(const std::function<void()>& Save)> WhileSaving;
    // How far the load or the save under way has got; read from any thread.
    const kz::TProgress& Progress() { return Store_.Progress(); }
    // "Articles.txt" in the folder.
    std::filesystem::path ArticlesPath() const { return Store_.ArticlesPath(); }
    // Who is told of changes to the collection; null for nobody.
    void SetListNotices(TListNotices* Notices) { Notices_ = Notices; }

    const kz::TCollection& Articles() const { return Articles_; }
    // The article being edited: the existing one at EditIndex() when
    // IsEdit(), else a new one.
    bool IsEdit() const { return IsEdit_; }
    std::int32_t EditIndex() const { return EditIndex_; }
    // The collection's code page; settle it before decoding an article.
    const TCodePage& CodePage() const { return CodePage_; }
    TSessionJournal& Journal() { return *Journal_; }

    // ---- The start (unSessionLoad.cpp) ----
    // Starts loading the collection on a thread of its own; without a thread,
    // Finish loads.
    void StartLoad();
    // The article count the load read first, once it is known; 0 when the
    // load will not tell it (no thread, an error, an empty collection). The
    // list is told to expect that many rows.
    // Unless Wait, 0 at once while the count is not known yet.
    std::size_t ExpectRows(bool Wait = true);
    // The load has ended, and FinishLoad takes its result without waiting.
    bool LoadDone() const;
    // Stops the load under way at its next block and waits for it at most
    // Patience; says (once) that it stopped, and that nothing will be saved.
    // From then on, from any thread, the load's result is never taken
    // (FinishLoad gives Stopped) and SaveAtClose saves nothing: the
    // collection is left unsaved, and "Articles.txt" as it was.
    void StopLoad(std::chrono::milliseconds Patience);
    bool LoadStopped() const { return LoadStopped_; }
    // Takes the load's result (or loads), decides the code page and logs
    // both. A failed load keeps what was read and its error in Failure.
    TLoadOutcome FinishLoad();
    // Applies what the journal of a crashed run holds, then adds what sync
    // tools' conflict copies of the file hold that it lacks, and logs both.
    TRecoverOutcome Recover();

    // ---- The code page (unSessionCodePage.cpp) ----
    // A scan of the whole collection waits for the list to be shown.
    bool ScanPending() const { return ScanPending_; }
    // Starts that scan on another thread (or scans now, without a thread).
    TOutcome StartCodePageScan();
    // Takes the scan's answer, waiting for it or scanning now.
    TOutcome SettleCodePage();
    // Makes a running scan give up, unless it is done, so that it takes no
    // processor from what needs one now; whatever needs the answer later
    // scans again (SettleCodePage).
    TOutcome StopCodePageScan();
    // The code pages the user may choose, for the collection or, in a UTF-8
    // collection with fields that are not, for those; the one in use first.
    // Settles the scan.
    std::vector<std::string> CodePageChoices();
    // The user's choice of Page, one of CodePageChoices(): the collection
    // (or its fields not in UTF-8) is shown in it from now on, for this run;
    // no byte is rewritten by it, and edits are written in it. Logged.
    TOutcome ChooseCodePage(const std::string& Page);

    // ---- The commands ----
    // Opens the article at Index for editing: a copy of the article, valid
    // until the next Open or TakeDraft, or null when there is none at Index
    // (nothing changes then).
    const kz::TArticle* Open(std::int64_t Index);
    // Starts a new article. Unstored: the changes that the article open until
    // now holds and "Ok" has not stored, set aside (see BringBack).
    TOutcome New(std::optional<kz::TDraft> Unstored = std::nullopt);
    // The open article is left without "Ok" ("Refresh"); Unstored as for New.
    TOutcome Refresh(std::optional<kz::TDraft> Unstored = std::nullopt);
    // The key of BringBack, as the log names it to the user.
    static constexpr const char* BringBackKey = "Shift+F5";
    // The changes the last "New" or "Refresh" set aside, taken up as the open
    // article, once (TakeDraft gives the article they edit). Unstored: the
    // changes of the article open now, set aside in their place.
    TBringBackOutcome BringBack(std::optional<kz::TDraft> Unstored = std::nullopt);
    // Takes up Draft, recovered from the journal, as the open article: a copy
    // of the stored article it edits, as Open gives it, or null.
    const kz::TArticle* TakeDraft(const kz::TDraft& Draft);
    // "Ok": stores the article Read gives (in the settled code page) in place
    // of the one edited, or appends it; durable in the journal on return.
    // What Read raises leaves everything as it was.
    TStoreOutcome Store(const std::function<kz::TArticle(const TCodePage&)>& Read);
    // Saves the collection at closing, asking Ask (with the message to show)
    // after each failed attempt whether to try again. Typed gives the open
    // article's unstored changes, kept in the journal as a draft after the
    // save; Tell shows a message about the backup the save made.
    TCloseOutcome SaveAtClose(const std::function<std::optional<kz::TDraft>()>& Typed,
                              const std::function<TAfterFailedSave(const QString&)>& Ask,
                              const std::function<void(const QString&)>& Tell);

  private:
    // Adds Line to Out and tells OnLog: the one way every file of the session
    // says a line (here, so that none of them calls another for it).
    void Say(TOutcome& Out, const QString& Line) {
        Out.Log.append(Line);
        if (OnLog) OnLog(Line);
    }
    // The collection, to be changed: a code page's scan under way, which
    // reads it, ends first (its answer is taken). Every change of the
    // collection after the load goes through here; the load fills it before
    // any scan starts.
    kz::TCollection& Changing(TOutcome& Out);
    // Says Line, and prints it on standard error: the window is about to go.
    void SayOnClose(TOutcome& Out, const QString& Line);
    // Keeps Unstored, if any, as the changes BringBack takes up; Command names
    // what left them in the log.
    void SetAside(TOutcome& Out, std::optional<kz::TDraft> Unstored, const QString& Command);
    // "the changes to "<title>"", for the log.
    QString ChangesTo(const kz::TDraft& Draft) const;
    void TellCount(std::size_t Count);
    void DecideCodePage(TOutcome& Out);
    void TakeCodePage(const TCodePages& Pages, TOutcome& Out);
    // The log line of the code pages taken: "Code page - NAME (...)", or
    // empty for a UTF-8 collection of UTF-8 fields alone.
    QString CodePageLine() const;
    // Takes Page, which reads every stored byte as the page in use does
    // and holds what Read needs, when Read cannot store in the one in use;
    // the article Read gives, or nullopt when no such page helps.
    std::optional<kz::TArticle> ReadInAlikePage(
        const std::function<kz::TArticle(const TCodePage&)>& Read, TOutcome& Out);
    void LogBackupNotice(TOutcome& Out, const QString& Reason, bool ReadWhole = false);
    // Merges the conflict copies of the folder (kz::MergeConflictCopies) and
    // logs a line for each; whether it added articles.
    bool MergeConflictCopies(TOutcome& Out);
    void LogRemovedScratch(TOutcome& Out);
    // The message about Backup when the log did not promise it.
    QString UnannouncedBackupText(const std::filesystem::path& Backup) const;
    // After a save that merged the file on disk into the collection: the log
    // lines, the list shown anew, and the article open for editing found
    // again (Edited is its stored version before the merge).
    void TakeMerged(TOutcome& Out, const kz::TMergeReport& Report,
                    const std::optional<kz::TArticle>& Edited);
    // The text of a title as the file holds it, in the collection's code page.
    std::string TitleText(std::string_view Title) const;

    kz::TArticleStore Store_;
    kz::TCollection Articles_;
    // The copy of the article Open or TakeDraft gave.
    kz::TArticle Opened_;
    bool IsEdit_ = false;
    std::int32_t EditIndex_ = 0;
    // The changes that "New" or "Refresh" left last, until brought back.
    std::optional<kz::TDraft> SetAside_;
    TListNotices* Notices_ = nullptr;
    // The load, started before the window is built so that reading the file
    // overlaps that; FinishLoad takes its result. It fills Articles_.
    std::future<kz::TLoadResult> Loading_;
    std::atomic<bool> LoadStopped_{false};  // StopLoad was called
    static constexpr std::size_t NoCount = SIZE_MAX;
    std::promise<std::size_t> CountPromise_;
    std::future<std::size_t> CountRead_;
    std::atomic_flag CountTold_;
    // The code page of the collection's bytes, decided once after the load,
    // and what the decision found (the pages alike, the choices).
    TCodePage CodePage_;
    TCodePages Pages_;
    // The scan of a large collection that decides it, waiting for the list to
    // be shown (pending) or running; it reads Articles_.
    bool ScanPending_ = false;
    std::future<std::optional<TCodePages>> CodePageScan_;
    // Set to make a running scan give up (it then has no answer).
    std::atomic<bool> StopScan_{false};
    // The backup the log said the next save makes, when it said so.
    std::optional<std::filesystem::path> AnnouncedBackup_;
    std::unique_ptr<TSessionJournal> Journal_;  // after the store it reads
};
