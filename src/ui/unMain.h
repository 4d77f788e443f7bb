// The main window: the command buttons, the log, the two article views, and
// the collection with the store it is loaded from and saved to.
#pragma once

#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>

#include "FList.h"
#include "ui_unMain.h"
#include "unArticle.h"
#include "unLayout.h"
#include "unStore.h"
#include "unText.h"

class TTitleModel;

class TFormMain : public QWidget, public Ui::TFormMain {
    Q_OBJECT

  public:
    // The window for the articles kept in Folder; loads them (FormCreate)
    // before it returns. Errors of the load are reported, not raised.
    explicit TFormMain(std::filesystem::path Folder = std::filesystem::current_path(),
                       kz::TFileOps& Ops = kz::TFileOps::System(), QWidget* Parent = nullptr);
    ~TFormMain() override;

    // The article view holds the existing article at EditIndex (true) or a new one.
    bool IsEdit = false;
    std::int32_t EditIndex = 0;
    kz::TArticles Articles;

    // Start-up: loads the collection, logs it and shows the list.
    void FormCreate();
    // Shut-down: saves the collection. Returns whether the window may close;
    // after a failed save the user chooses to retry, stay or quit unsaved.
    bool FormDestroy();

    void AddLog(const QString& Line);
    // Shows the list view, rebuilt from the collection.
    void ShowList();

    void ButtonRefreshClick();
    void FrameArticleResize();
    void ButtonNewClick();
    void FrameListListBox1Click();
    void FrameArticleButtonOkClick();

  protected:
    void resizeEvent(QResizeEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    // Starts the scan of the code page once the list has been painted.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    void ApplyFrameOverrides();
    void ConnectHandlers();
    void LinkTabOrder();
    void AlignToClient();
    // Shows one view instead of the other; focus in the hidden one moves along.
    void SwitchView(QWidget* Shown, QWidget* Hidden, QWidget* Focus);
    // Decides the collection's code page after the load from its first
    // articles; when the rest may tell otherwise, scans them on other threads
    // once the list is shown. The code page is logged, once, when it is not
    // UTF-8.
    void DecideCodePage();
    void StartCodePageScan();
    // Takes the answer of that scan, waiting for it; run before the code page
    // is used for an article or the collection changes.
    void SettleCodePage();
    void TakeCodePage(std::string Name);
    void ForgetOriginals();
    void FillTextLines(const std::vector<std::string>& Lines);
    // The article in the article view, in the collection's code page; throws
    // before anything is stored when a field holds a character it cannot hold.
    kz::TArticle ReadArticleView() const;
    void LogBackupNotice(const QString& Reason, bool ReadWhole = false);
    // Asks what to do after a save failed: QMessageBox::Retry, Cancel or Discard.
    int AskAfterFailedSave(const QString& Reason);
    void TellUnannouncedBackup(const std::filesystem::path& Backup);

    kz::TArticleStore Store_;
    TTitleModel* Titles_;
    // The frames keep their designed places until a load gets through.
    TAlign FrameAlign_ = TAlign::None;
    // The code page of the collection's bytes, decided once after the load.
    TCodePage CodePage_;
    // The scan of a large collection that decides it, waiting for the list to
    // be shown (pending) or running; it reads Articles.
    bool ScanPending_ = false;
    std::future<std::string> CodePageScan_;
    // The open article's fields as shown, and the keys of its title and
    // reference (its lines carry theirs in the text box).
    TShownFields Shown_;
    int TitleKey_ = TShownFields::NoKey;
    int RefKey_ = TShownFields::NoKey;
    // The row the list's keyboard cursor returns to: the article last opened
    // or stored, so the arrow keys go on from there; -1 for none.
    int CursorRow_ = -1;
    bool Closing_ = false;
    // The backup the log said the next save makes, when it said so.
    std::optional<std::filesystem::path> AnnouncedBackup_;
};
