// The main window: the command buttons, the log, the two article views, and
// the collection with the store it is loaded from and saved to.
#pragma once

#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "FList.h"
#include "ui_unMain.h"
#include "unArticle.h"
#include "unLayout.h"
#include "unStore.h"
#include "unText.h"

class TTitleModel;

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
    // stored are neither asked about nor stored; a failed save still asks.
    // A request while a close is under way waits for that close and gives
    // false. True when the window closed.
    bool RequestClose(bool MayAsk);

  protected:
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    // Start-up: loads the collection, logs it and shows the list.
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
    void ForgetOriginals();
    void FillTextLines(const std::vector<std::string>& Lines);
    void LogBackupNotice(const QString& Reason, bool ReadWhole = false);
    // Asks what to do after a save failed: QMessageBox::Retry, Cancel or Discard.
    int AskAfterFailedSave(const QString& Reason);
    void TellUnannouncedBackup(const std::filesystem::path& Backup);
    // The article view is shown and holds changes that "Ok" has not stored.
    bool HasUnstoredChanges() const;
    // Asks whether to store such changes before closing, discard them or go
    // back to them (false).
    bool SettleUnstoredChanges();

    Ui::TFormMain Ui_;
    bool IsEdit = false;
    std::int32_t EditIndex = 0;
    kz::TArticles Articles;

    kz::TArticleStore Store_;
    TTitleModel* Titles_;
    // The frames keep their designed places until a load gets through.
    TAlign FrameAlign_ = TAlign::None;
    // The stored bytes of the open article's fields that do not show as text.
    TOriginalBytes TitleBytes_, RefBytes_, TextBytes_;
    // The row the list's keyboard cursor returns to: the article last opened
    // or stored, so the arrow keys go on from there; -1 for none.
    int CursorRow_ = -1;
    bool Closing_ = false;
    bool Unattended_ = false;  // the close under way may ask nothing
    // The backup the log said the next save makes, when it said so.
    std::optional<std::filesystem::path> AnnouncedBackup_;
};

// From now on SIGTERM, SIGINT and SIGHUP close Form without asking, and the
// end of the desktop session closes it (asking only where the session allows);
// a window that stays open (the user kept it after a failed save) stops the logout.
void CloseOnShutdownRequests(TFormMain& Form);
