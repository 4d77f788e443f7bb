// The main window: the command buttons, the log, the two article views; it
// shows the run (TSession) and hands it the user's commands.
#pragma once

#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>

#include "unArticleBinding.h"
#include "unLayout.h"
#include "unSession.h"

class TTitleModel;
class TCodePageChoice;
class TCommandKeys;
class TProgressShown;
namespace Ui {
class TFormMain;
}

// How the window's start meets its load: Waited, it is loaded (FormCreate)
// when the constructor returns, and shown by its caller; Shown, the
// constructor returns at once, the load's progress is shown in a window of
// its own when it takes more than a moment, and the window shows itself
// (FormCreate done) once the articles are read.
enum class TStartUp { Waited, Shown };

class TFormMain : public QWidget {
    Q_OBJECT

  public:
    // The window for the articles kept in Folder, its load started. Errors
    // of the load are reported, not raised.
    explicit TFormMain(std::filesystem::path Folder = std::filesystem::current_path(),
                       kz::TFileOps& Ops = kz::TFileOps::System(), QWidget* Parent = nullptr,
                       TStartUp Start = TStartUp::Waited);
    ~TFormMain() override;

    // The load started with TStartUp::Shown is under way: the window is not
    // shown, and offers no command.
    bool Loading() const { return Loading_; }
    // The load's progress window, once shown; null before and after.
    QWidget* ProgressWindow() const;

    // The collection, and the article the article view holds: the existing
    // one at GetEditIndex() when GetIsEdit(), else a new one.
    const kz::TCollection& GetArticles() const { return Articles(); }
    bool GetIsEdit() const { return IsEdit(); }
    std::int32_t GetEditIndex() const { return EditIndex(); }

    // Closes the window on a request from outside; during the load (Loading)
    // the load stops instead and the event loop ends, nothing saved. Unless
    // MayAsk (a signal, a session end that allows no interaction), nothing is asked or shown,
    // whatever box is up (the box goes): changes that "Ok" has not stored
    // stay in the journal as a draft that the next start opens again, and a
    // save that fails leaves the journal to the next start. A request while
    // a close is under way gives false; that close decides, without asking
    // any more when this request may not ask. True when the window closed.
    bool RequestClose(bool MayAsk);
    // The process is ending without the window's close (the display went
    // away): saves as a close that may ask nothing, unless the close saved;
    // during the load, stops it and ends the process at once, unsaved.
    void SaveBeforeExit();

    // How long after the last change the open article is written to the
    // journal as a draft (tests shorten it).
    void SetDraftDelay(int Milliseconds);
    // After how long a save's progress is shown (a second; tests shorten it).
    void SetSaveProgressDelay(std::chrono::milliseconds Delay) { SaveProgressDelay_ = Delay; }
    // After how long the load's progress is shown.
    static constexpr std::chrono::milliseconds LoadProgressDelay{250};

  protected:
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    // The run's state, as the window's handlers know it.
    const kz::TCollection& Articles() const { return Session_.Articles(); }
    bool IsEdit() const { return Session_.IsEdit(); }
    std::int32_t EditIndex() const { return Session_.EditIndex(); }

    // Start-up: FormCreate at once, or once the load has ended (Loading).
    void StartUp();
    // Start-up: lays out the list's rows while the articles are still read.
    void PrepareList();
    // Start-up: takes the load's result (or loads), logs it and shows the list.
    void FormCreate();
    // The load started with TStartUp::Shown has ended: FormCreate, and the
    // window shown in place of the progress.
    void LoadDone();
    // The load under way stops, unsaved, and the event loop ends.
    void StopLoading();
    // The save at closing runs on another thread while the event loop goes
    // on (the window's input held back), its progress shown when it takes
    // more than a second.
    void RunSave(const std::function<void()>& Save);
    // Shut-down: saves the collection. Returns whether the window may close
    // (true once saved, or when the user chose to quit unsaved); after a
    // failed save the user chooses to retry, stay or quit unsaved.
    bool FormDestroy();

    void AddLog(const QString& Line);
    // Shows the list view with a row for every article of the collection.
    void ShowList();

    void ButtonRefreshClick();
    // The open article's changes that "Ok" has not stored, if any.
    std::optional<kz::TDraft> Unstored() const;
    // Opens again the changes that "Refresh" or "New" set aside last.
    void BringBack();
    void FrameArticleResize();
    void ButtonNewClick();
    void FrameListListBox1Click();
    void FrameArticleButtonOkClick();

    void ConnectHandlers();
    void LinkTabOrder();
    void AlignToClient();
    // Shows one view instead of the other; the focus moves to Focus when it
    // was in the hidden one, or always with FocusAlways.
    void SwitchView(QWidget* Shown, QWidget* Hidden, QWidget* Focus, bool FocusAlways = false);
    // Shows the article view with the keyboard in its title.
    void ShowArticle();
    // The article view is shown and holds changes that "Ok" has not stored.
    bool HasUnstoredChanges() const;
    // Asks whether to store such changes before closing, discard them or go
    // back to them (false).
    bool SettleUnstoredChanges();

    // ---- The journal ----
    void ConnectJournal();
    // Applies what the journal of a crashed run holds, and logs it.
    void RecoverJournal();
    void ShowDraft(const kz::TDraft& Draft);
    std::optional<kz::TDraft> CurrentDraft() const;

    // The run: before the frames, so that its load overlaps building them.
    TSession Session_;
    std::unique_ptr<Ui::TFormMain> Ui_;
    TTitleModel* Titles_;
    TCodePageChoice* CodePageChoice_;
    TCommandKeys* CommandKeys_;               // the buttons' keys and Shift+F5
    std::optional<TArticleBinding> Binding_;  // of the article view, once built
    // The frames keep their designed places until a load gets through.
    TAlign FrameAlign_ = TAlign::None;
    // The row the list's keyboard cursor returns to: the article last opened
    // or stored, so the arrow keys go on from there; -1 for none.
    int CursorRow_ = -1;
    bool Closing_ = false;
    // Closing may ask nothing: a request that may not ask came.
    bool Unattended_ = false;
    bool SavedAtClose_ = false;  // the close saved (or the user chose to lose it)
    bool Loading_ = false;       // see Loading()
    TProgressShown* LoadShown_ = nullptr;
    std::shared_future<void> SaveJob_;  // the save's writing, while it runs
    std::chrono::milliseconds SaveProgressDelay_{1000};
    // Closes every box that is up, as if the user had escaped it.
    static void DismissBoxes();
};
