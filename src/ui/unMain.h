// The main window: the command buttons, the log, the two article views, and
// the collection with the store it is loaded from and saved to.
#pragma once

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>

#include "FList.h"
#include "ui_unMain.h"
#include "unArticle.h"
#include "unJournal.h"
#include "unLayout.h"
#include "unStore.h"
#include "unText.h"

class TTitleModel;
class TSessionJournal;

class TFormMain : public QWidget {
    Q_OBJECT

  public:
    // The window for the articles kept in Folder; loads them (FormCreate)
    // before it returns. Errors of the load are reported, not raised.
    explicit TFormMain(std::filesystem::path Folder = std::filesystem::current_path(),
                       kz::TFileOps& Ops = kz::TFileOps::System(), QWidget* Parent = nullptr);
    ~TFormMain() override;

    // The collection, and the article the article view holds: the existing
    // one at GetEditIndex() when GetIsEdit(), else a new one.
    const kz::TArticles& GetArticles() const { return Articles; }
    bool GetIsEdit() const { return IsEdit; }
    std::int32_t GetEditIndex() const { return EditIndex; }

    // Closes the window on a request from outside. Unless MayAsk (a signal,
    // a session end that allows no interaction), changes that "Ok" has not
    // stored are neither asked about nor stored: they stay in the journal as
    // a draft that the next start opens again; a failed save still asks.
    // A request while a close is under way waits for that close and gives
    // false. True when the window closed.
    bool RequestClose(bool MayAsk);

    // How long after the last change the open article is written to the
    // journal as a draft (tests shorten it).
    void SetDraftDelay(int Milliseconds);

  protected:
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    // Start-up: starts loading the collection on a thread of its own.
    void StartLoad();
    // Start-up, on the load's thread: the article count is known (or, with
    // NoCount, never will be); the first call counts.
    void TellCount(std::size_t Count);
    // Start-up: lays out the list's rows while the articles are still read.
    void PrepareList();
    // Start-up: takes the load's result (or loads), logs it and shows the list.
    void FormCreate();
    // Shut-down: saves the collection. Returns whether the window may close;
    // after a failed save the user chooses to retry, stay or quit unsaved.
    bool FormDestroy();

    void AddLog(const QString& Line);
    // Shows the list view with a row for every article of the collection.
    void ShowList();

    void ButtonRefreshClick();
    void FrameArticleResize();
    void ButtonNewClick();
    void FrameListListBox1Click();
    void FrameArticleButtonOkClick();

    void ApplyFrameOverrides();
    void ConnectHandlers();
    void LinkTabOrder();
    void AlignToClient();
    // Shows one view instead of the other; the focus moves to Focus when it
    // was in the hidden one, or always with FocusAlways.
    void SwitchView(QWidget* Shown, QWidget* Hidden, QWidget* Focus, bool FocusAlways = false);
    // Shows the article view with the keyboard in its title.
    void ShowArticle();
    // Decides the collection's code page after the load from its first
    // articles; when the rest may tell otherwise, scans them on other threads
    // once the list is shown. The code page is logged, once, when it is not
    // UTF-8 or some fields are in another one.
    void DecideCodePage();
    void StartCodePageScan();
    // Takes the answer of that scan, waiting for it; run before the code page
    // is used for an article or the collection changes.
    void SettleCodePage();
    void TakeCodePage(const TCodePages& Pages);
    void ForgetOriginals();
    void FillTextLines(const std::vector<std::string>& Lines);
    // The article in the article view, in the collection's code page; throws
    // before anything is stored when a field holds a character it cannot hold,
    // or, for a draft, keeps such a field in UTF-8.
    kz::TArticle ReadArticleView(bool Draft = false) const;
    void LogBackupNotice(const QString& Reason, bool ReadWhole = false);
    // Asks what to do after a save failed: QMessageBox::Retry, Cancel or Discard.
    int AskAfterFailedSave(const QString& Reason);
    void TellUnannouncedBackup(const std::filesystem::path& Backup);
    // Logs that the save just made removed the scratch copy to make room.
    void LogRemovedScratch();
    // The article view is shown and holds changes that "Ok" has not stored.
    bool HasUnstoredChanges() const;
    // Asks whether to store such changes before closing, discard them or go
    // back to them (false).
    bool SettleUnstoredChanges();

    Ui::TFormMain Ui_;
    bool IsEdit = false;
    std::int32_t EditIndex = 0;
    kz::TArticles Articles;

    // ---- The journal (unSessionJournal) ----
    void ConnectJournal();
    // Applies what the journal of a crashed run holds, and logs it.
    void RecoverJournal();
    void ShowDraft(const kz::TDraft& Draft);
    std::optional<kz::TDraft> CurrentDraft() const;

    kz::TArticleStore Store_;
    // The load, started before the window is built so that reading the file
    // overlaps that; FormCreate takes its result. It fills Articles.
    std::future<kz::TLoadResult> Loading_;
    static constexpr std::size_t NoCount = SIZE_MAX;
    std::promise<std::size_t> CountPromise_;
    std::future<std::size_t> CountRead_;
    std::atomic_flag CountTold_;
    TTitleModel* Titles_;
    // The frames keep their designed places until a load gets through.
    TAlign FrameAlign_ = TAlign::None;
    // The code page of the collection's bytes, decided once after the load.
    TCodePage CodePage_;
    // The scan of a large collection that decides it, waiting for the list to
    // be shown (pending) or running; it reads Articles.
    bool ScanPending_ = false;
    std::future<TCodePages> CodePageScan_;
    // The open article's fields as shown, and the keys of its title and
    // reference (its lines carry theirs in the text box).
    TShownFields Shown_;
    int TitleKey_ = TShownFields::NoKey;
    int RefKey_ = TShownFields::NoKey;
    // The row the list's keyboard cursor returns to: the article last opened
    // or stored, so the arrow keys go on from there; -1 for none.
    int CursorRow_ = -1;
    bool Closing_ = false;
    bool Unattended_ = false;  // the close under way may ask nothing
    // The backup the log said the next save makes, when it said so.
    std::optional<std::filesystem::path> AnnouncedBackup_;
    std::unique_ptr<TSessionJournal> Journal_;  // after the frames and the store it reads
};

// From now on SIGTERM, SIGINT and SIGHUP close Form without asking, and the
// end of the desktop session closes it (asking only where the session allows);
// a window that stays open (the user kept it after a failed save) stops the logout.
void CloseOnShutdownRequests(TFormMain& Form);
