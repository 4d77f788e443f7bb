#include "unMain.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMessageBox>
#include <QSessionManager>
#include <QTextDocument>
#include <QWindow>
#include <algorithm>
#include <limits>
#include <system_error>

#include "common.h"
#include "unAccessible.h"
#include "unCodePage.h"
#include "unErrorReport.h"
#include "unSessionJournal.h"
#include "unSignals.h"
#include "unTitleModel.h"

using namespace kz;

namespace {

QString PathText(const std::filesystem::path& Path) {
    return QFile::decodeName(Path.c_str());
}

}  // namespace

TFormMain::TFormMain(std::filesystem::path Folder, TFileOps& Ops, QWidget* Parent)
    : QWidget(Parent),
      Store_(Folder, Ops),
      Journal_(std::make_unique<TSessionJournal>(Folder, Ops)) {
    StartLoad();
    InstallAccessibleRoles();
    Ui_.setupUi(this);
    move(210, 106);  // the designed place; a window's place is not kept by the .ui
    FitCaptions(this);
    Titles_ = new TTitleModel(Articles, CodePage_, this);
    Ui_.FrameList->ListBox1->setModel(Titles_);
    ApplyFrameOverrides();
    ConnectHandlers();
    ConnectJournal();
    LinkTabOrder();
    PrepareList();
    try {
        FormCreate();
    } catch (...) {
        ReportCurrentException();
    }
}

TFormMain::~TFormMain() {
    if (CodePageScan_.valid()) CodePageScan_.wait();  // it reads the articles
}

void TFormMain::ApplyFrameOverrides() {
    // The frame's own docking already gives its panels and text box the
    // window's sizes for it; these are the settings it changes besides.
    QPlainTextEdit* Memo = Ui_.FrameArticle->MemoText;
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);  // one line of the box is one article line
    Ui_.FrameArticle->ButtonOk->move(56, Ui_.FrameArticle->ButtonOk->y());
}

void TFormMain::ConnectHandlers() {
    connect(Ui_.ButtonRefresh, &QPushButton::clicked, this,
            Guarded([this] { ButtonRefreshClick(); }));
    connect(Ui_.ButtonNew, &QPushButton::clicked, this, Guarded([this] { ButtonNewClick(); }));
    connect(Ui_.FrameArticle->ButtonOk, &QPushButton::clicked, this,
            Guarded([this] { FrameArticleButtonOkClick(); }));
    // The window handles the frame's resize in place of the frame's own handler.
    disconnect(Ui_.FrameArticle, &TFrameArticle::Resized, Ui_.FrameArticle,
               &TFrameArticle::FrameResize);
    connect(Ui_.FrameArticle, &TFrameArticle::Resized, this,
            Guarded([this] { FrameArticleResize(); }));
    connect(Ui_.FrameList->ListBox1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            Guarded([this] { FrameListListBox1Click(); }));
}

void TFormMain::LinkTabOrder() {
    QWidget* const Chain[] = {Ui_.ButtonKBLoad,
                              Ui_.ButtonKBSave,
                              Ui_.ButtonRefresh,
                              Ui_.ButtonSaveHtmlAll,
                              Ui_.ButtonNew,
                              Ui_.ButtonEdit,
                              Ui_.ButtonDelete,
                              Ui_.MemoLog,
                              Ui_.FrameArticle->EditTitle,
                              Ui_.FrameArticle->EditRef,
                              Ui_.FrameArticle->MemoText,
                              Ui_.FrameArticle->ButtonOk,
                              Ui_.FrameList->ListBox1};
    for (std::size_t I = 0; I + 1 < std::size(Chain); ++I) setTabOrder(Chain[I], Chain[I + 1]);
}

void TFormMain::StartLoad() {
    // Nothing else touches the store or the articles until FormCreate: the
    // title model shows nothing of them until it is told the load ended.
    CountRead_ = CountPromise_.get_future();
    try {
        Loading_ = std::async(std::launch::async, [this] {
            try {
                TLoadResult Result =
                    Store_.LoadArticles(Articles, [this](std::size_t Count) { TellCount(Count); });
                TellCount(NoCount);
                return Result;
            } catch (...) {
                TellCount(NoCount);
                throw;
            }
        });
    } catch (const std::system_error&) {  // no thread to be had: FormCreate loads
    }
}

void TFormMain::TellCount(std::size_t Count) {
    if (!CountTold_.test_and_set()) CountPromise_.set_value(Count);
}

void TFormMain::PrepareList() {
    // The count stands first in the file, and a row's size does not depend
    // on its title: the list lays out its rows (tens of milliseconds for a
    // million) while the articles are still being read.
    if (!Loading_.valid()) return;
    const std::size_t Count = CountRead_.get();
    if (Count == NoCount || Count == 0) return;
    Titles_->Expect(Count);
    Ui_.FrameList->ListBox1->doItemsLayout();
}

void TFormMain::FormCreate() {
    TLoadResult Result;
    try {
        Result = Loading_.valid() ? Loading_.get() : Store_.LoadArticles(Articles);
    } catch (...) {
        Titles_->Loaded(false);
        const QString Reason = CurrentExceptionMessage();
        DecideCodePage();  // for the articles read before the error
        LogBackupNotice(Reason);
        // What was read stays, and what the journal holds goes on top of it.
        RecoverJournal();
        throw;
    }
    Titles_->Loaded(true);
    if (Result.Opened) {
        const auto Count =
            std::min<std::size_t>(Articles.size(), std::numeric_limits<std::uint32_t>::max());
        AddLog(QString::fromStdString("Load - Ok Count = " +
                                      SafeCountToStr(static_cast<std::uint32_t>(Count))));
        DecideCodePage();
        FrameAlign_ = TAlign::Client;
        AlignToClient();
        ShowList();
    }
    if (!Result.Notice.empty()) AddLog(QString::fromStdString("Load - " + Result.Notice));
    if (Store_.NeedsBackup())
        LogBackupNotice(QString::fromStdString(Result.Problem), Result.Complete);
    RecoverJournal();
}

namespace {

// So many articles are looked at before the list is shown: a few megabytes,
// a few milliseconds.
constexpr std::size_t FirstLookArticles = 1000;

}  // namespace

void TFormMain::DecideCodePage() {
    const TFirstLook First = FirstLook(Articles, FirstLookArticles);
    if (First.Final) return TakeCodePage(First.CodePages);
    // The list can show the first guess; the rest is scanned once it is
    // shown, and an article is opened only with the collection's answer.
    CodePage_ = TCodePage(First.CodePages);
    ScanPending_ = true;
    Ui_.FrameList->ListBox1->viewport()->installEventFilter(this);
}

void TFormMain::StartCodePageScan() {
    if (!ScanPending_) return;
    ScanPending_ = false;
    try {
        CodePageScan_ = std::async(std::launch::async, [this] {
            // The scan gives way to the window; the threads it starts inherit
            // the lower priority.
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
            TCodePages Pages = DecideCodePages(Articles);
            QMetaObject::invokeMethod(this, Guarded([this] { SettleCodePage(); }),
                                      Qt::QueuedConnection);
            return Pages;
        });
    } catch (const std::system_error&) {  // no thread to be had: scan now
        TakeCodePage(DecideCodePages(Articles));
    }
}

void TFormMain::SettleCodePage() {
    if (ScanPending_) {  // the list was never shown: scan now
        ScanPending_ = false;
        TakeCodePage(DecideCodePages(Articles));
    } else if (CodePageScan_.valid()) {
        TakeCodePage(CodePageScan_.get());
    }
}

void TFormMain::TakeCodePage(const TCodePages& Pages) {
    TCodePage Taken(Pages);
    if (Taken.Name() != CodePage_.Name() || Taken.EightBit() != CodePage_.EightBit()) {
        CodePage_ = std::move(Taken);
        Titles_->Redecode();
    }
    if (Pages.OtherFields > 0) {
        // Such fields keep their bytes until edited, then are written in the
        // collection's code page.
        const QString Other =
            CodePage_.IsUtf8() ? TCodePage(Pages.EightBit).Name() : QStringLiteral("UTF-8");
        AddLog(QStringLiteral("Code page - %1 (%2 %3 in %4)")
                   .arg(CodePage_.Name())
                   .arg(Pages.OtherFields)
                   .arg(Pages.OtherFields == 1 ? QStringLiteral("field") : QStringLiteral("fields"))
                   .arg(Other));
    } else if (!CodePage_.IsUtf8()) {
        AddLog(QStringLiteral("Code page - %1").arg(CodePage_.Name()));
    }
}

void TFormMain::LogBackupNotice(const QString& Reason, bool ReadWhole) {
    if (ReadWhole && Reason.isEmpty()) {
        // Read whole, but a save would not write it back as it is.
        AnnouncedBackup_ = Store_.NextBackupPath();
        AddLog(QStringLiteral("Load - the previous file will be kept as \"%1\" when the articles "
                              "are saved")
                   .arg(PathText(*AnnouncedBackup_)));
        return;
    }
    const QString Why =
        Reason.isEmpty() ? QStringLiteral("the stored articles were not all read") : Reason;
    // The save replaces only a regular file; a directory or pipe of that name
    // is neither kept as a backup nor written over, so none is promised.
    if (!Store_.CanKeepBackup()) {
        AddLog(QStringLiteral("Load - incomplete (%1); it is left as it is, and the articles "
                              "cannot be saved to it")
                   .arg(Why));
        return;
    }
    AnnouncedBackup_ = Store_.NextBackupPath();
    AddLog(
        QStringLiteral("Load - incomplete (%1); the previous file will be kept as \"%2\" when the "
                       "articles are saved")
            .arg(Why, PathText(*AnnouncedBackup_)));
}

bool TFormMain::FormDestroy() {
    for (;;) {
        int Choice = QMessageBox::Retry;
        try {
            const auto Backup = Store_.SaveArticles(Articles);
            LogRemovedScratch();
            if (Backup) {
                const QString Line = QStringLiteral("Save - the previous file was kept as \"%1\"")
                                         .arg(PathText(*Backup));
                AddLog(Line);
                qInfo().noquote() << Line;  // the window is about to go
                if (AnnouncedBackup_ != *Backup) TellUnannouncedBackup(*Backup);
            }
            // Closed without a question (a signal, a session end): what was
            // typed and not stored stays in the journal, as after a crash.
            const std::optional<kz::TDraft> Typed =
                HasUnstoredChanges() ? CurrentDraft() : std::nullopt;
            if (const QString Line = Journal_->Saved(Articles.size(), Store_.KnownContent(), Typed);
                !Line.isEmpty())
                qInfo().noquote() << Line;
            return true;
        } catch (const EInOutError& Error) {
            LogRemovedScratch();
            QString Reason = QString::fromUtf8(Error.what());
            if (!Error.Path().empty() && Error.Path() != Store_.ArticlesPath())
                Reason += QStringLiteral(" (\"%1\")").arg(PathText(Error.Path()));
            Choice = AskAfterFailedSave(Reason);
        } catch (...) {
            LogRemovedScratch();
            Choice = AskAfterFailedSave(CurrentExceptionMessage());
        }
        if (Choice == QMessageBox::Discard)
            Journal_->Saved(Articles.size(), std::nullopt);  // the user's choice
        if (Choice != QMessageBox::Retry) return Choice == QMessageBox::Discard;
    }
}

void TFormMain::LogRemovedScratch() {
    if (!Store_.RemovedScratchForRoom()) return;
    const QString Line = QStringLiteral(
                             "Save - \"%1\" was removed to make room for the save (Disk full), "
                             "and the save was tried again")
                             .arg(QString::fromUtf8(ScratchFileName));
    AddLog(Line);
    qInfo().noquote() << Line;  // the window may be about to go
}

void TFormMain::TellUnannouncedBackup(const std::filesystem::path& Backup) {
    // The file changed on disk while the window was open (another copy of the
    // program, an editor): that version is kept, and the user must learn where,
    // since the log goes with the window.
    // Or the name the log gave was taken meanwhile: the box names the backup made.
    const QString Text =
        AnnouncedBackup_
            ? QStringLiteral(
                  "The previous \"%1\" was kept as \"%2\", not as \"%3\" as the log said")
                  .arg(PathText(Store_.ArticlesPath()), PathText(Backup),
                       PathText(*AnnouncedBackup_))
            : QStringLiteral(
                  "\"%1\" was changed by another program while this one was open; "
                  "that version was kept as \"%2\"")
                  .arg(PathText(Store_.ArticlesPath()), PathText(Backup));
    QMessageBox Box(QMessageBox::Information, ErrorReportTitle(), ErrorReportText(Text),
                    QMessageBox::Ok, this);
    RunMessageBox(Box);
}

int TFormMain::AskAfterFailedSave(const QString& Reason) {
    QMessageBox Box(QMessageBox::Warning, ErrorReportTitle(),
                    ErrorReportText(QStringLiteral("The articles could not be saved to \"%1\": %2")
                                        .arg(PathText(Store_.ArticlesPath()), Reason)),
                    QMessageBox::Retry | QMessageBox::Cancel | QMessageBox::Discard, this);
    Box.setInformativeText(
        QStringLiteral("Retry the save, keep the window open, or quit and lose the changes."));
    Box.button(QMessageBox::Cancel)->setText(QStringLiteral("Keep Window Open"));
    Box.button(QMessageBox::Discard)->setText(QStringLiteral("Quit Without Saving"));
    Box.setDefaultButton(QMessageBox::Retry);
    Box.setEscapeButton(QMessageBox::Cancel);
    return RunMessageBox(Box);
}

void TFormMain::AddLog(const QString& Line) {
    Ui_.MemoLog->appendPlainText(Line);
}

void TFormMain::ShowList() {
    // The list gains rows for articles it does not show yet (after a load that
    // stopped early, or a new article); a changed one was updated by "Ok".
    Titles_->ShowAll();
    TListBox* List = Ui_.FrameList->ListBox1;
    // The list shown has no selection; only its keyboard cursor is placed.
    List->clearSelection();
    List->PlaceCursor(CursorRow_ < Titles_->rowCount() ? CursorRow_ : -1);
    SwitchView(Ui_.FrameList, Ui_.FrameArticle, List);
}

void TFormMain::ButtonRefreshClick() {
    Journal_->Left();
    ShowList();
}

void TFormMain::FrameArticleResize() {
    Ui_.FrameArticle->FrameResize();
}

void TFormMain::ButtonNewClick() {
    SettleCodePage();  // what is typed may be kept as a draft
    Journal_->Left();
    Ui_.FrameArticle->ClearFields();
    ForgetOriginals();
    ShowArticle();
    IsEdit = false;
    CursorRow_ = -1;
}

void TFormMain::FrameListListBox1Click() {
    const QModelIndexList Selected = Ui_.FrameList->ListBox1->selectionModel()->selectedRows();
    const int Index = Selected.isEmpty() ? -1 : Selected.first().row();
    if (Index < 0 || static_cast<std::size_t>(Index) >= Articles.size()) return;
    SettleCodePage();
    Journal_->Left();
    Ui_.FrameArticle->ClearFields();
    ForgetOriginals();
    const TArticle& Article = Articles[static_cast<std::size_t>(Index)];
    const TShownFields::TField Title = Shown_.Show(CodePage_, Article.Title);
    const TShownFields::TField Ref = Shown_.Show(CodePage_, Article.Ref);
    Ui_.FrameArticle->SetTitle(Title.Text);
    Ui_.FrameArticle->SetRef(Ref.Text);
    TitleKey_ = Title.Key;
    RefKey_ = Ref.Key;
    FillTextLines(Article.Text);
    Ui_.FrameArticle->MarkStored();
    EditIndex = Index;
    CursorRow_ = Index;
    ShowArticle();
    IsEdit = true;
}

void TFormMain::ShowArticle() {
    SwitchView(Ui_.FrameArticle, Ui_.FrameList, Ui_.FrameArticle->EditTitle, true);
}

void TFormMain::FrameArticleButtonOkClick() {
    SettleCodePage();
    TArticle Stored = ReadArticleView();
    std::size_t Target = 0;
    if (IsEdit) {
        Target = static_cast<std::size_t>(EditIndex);
        Articles.at(Target) = std::move(Stored);
    } else {
        Target = Articles.size();
        Articles.push_back(std::move(Stored));
    }
    // Durable in the journal before the list comes back.
    if (const QString Failure = Journal_->Stored({IsEdit, Target, Articles.at(Target)});
        !Failure.isEmpty())
        AddLog(Failure);
    AddLog(QStringLiteral("NewArticle - Ok"));
    CursorRow_ = static_cast<int>(std::min<std::size_t>(Target, std::numeric_limits<int>::max()));
    if (IsEdit) Titles_->RowChanged(CursorRow_);
    ShowList();
}

TArticle TFormMain::ReadArticleView(bool Draft) const {
    TArticle Article;
    int Field = 0;  // the field being read: 0 the title, 1 the reference, then the lines
    // A draft keeps what the code page cannot hold in UTF-8, which shows as
    // typed when the draft comes back; "Ok" then refuses it as it would now.
    const auto Bytes = [this, Draft](const QString& Text, int Key) {
        try {
            return Shown_.Store(CodePage_, Text, Key);
        } catch (const EUnencodable&) {
            if (!Draft) throw;
            return TCodePage().Store(Text);
        }
    };
    try {
        Article.Title = Bytes(Ui_.FrameArticle->GetTitle(), TitleKey_);
        Field = 1;
        Article.Ref = Bytes(Ui_.FrameArticle->GetRef(), RefKey_);
        const TMemo* Memo = Ui_.FrameArticle->MemoText;
        Article.Text.resize(static_cast<std::size_t>(Ui_.FrameArticle->GetTextCount()));
        for (int Line = 0; Line < static_cast<int>(Article.Text.size()); ++Line) {
            Field = 2 + Line;
            Article.Text[static_cast<std::size_t>(Line)] =
                Bytes(Memo->Line(Line), Memo->LineKey(Line));
        }
    } catch (const EUnencodable& Error) {
        const QString Name = Field == 0   ? QStringLiteral("The title")
                             : Field == 1 ? QStringLiteral("The reference")
                                          : QStringLiteral("Line %1 of the text").arg(Field - 1);
        if (Error.Unreadable)
            throw std::runtime_error(
                QStringLiteral("%1 holds %2, which stands for bytes that cannot be shown as "
                               "text in the code page of this collection, %3; storing the edit "
                               "would change them, so the article is not stored")
                    .arg(Name, Error.CharName(), Error.CodePage)
                    .toStdString());
        throw std::runtime_error(
            QStringLiteral("%1 holds %2, which the code page of this collection, %3, cannot "
                           "hold; the article is not stored")
                .arg(Name, Error.CharName(), Error.CodePage)
                .toStdString());
    }
    return Article;
}

void TFormMain::FillTextLines(const std::vector<std::string>& Lines) {
    // Every line ends with a break, as when lines are appended one by one, so
    // the text reads back as the same lines, a last empty one included.
    QStringList Shown;
    std::vector<int> Keys;
    Shown.reserve(static_cast<qsizetype>(Lines.size()));
    Keys.reserve(Lines.size());
    for (const std::string& Line : Lines) {
        TShownFields::TField Field = Shown_.Show(CodePage_, Line);
        Shown.append(std::move(Field.Text));
        Keys.push_back(Field.Key);
    }
    Ui_.FrameArticle->MemoText->SetLines(Shown, Keys);
}

void TFormMain::ForgetOriginals() {
    Shown_.Clear();
    TitleKey_ = TShownFields::NoKey;
    RefKey_ = TShownFields::NoKey;
}

void TFormMain::SwitchView(QWidget* Shown, QWidget* Hidden, QWidget* Focus, bool FocusAlways) {
    const QWidget* Focused = QApplication::focusWidget();
    const bool FocusWasHidden = Focused && Hidden->isAncestorOf(Focused);
    Shown->show();
    // The focus moves before its view goes, so that it does not pass through
    // another control on the way (a screen reader would announce that one).
    if (FocusAlways || FocusWasHidden) Focus->setFocus(Qt::OtherFocusReason);
    Hidden->hide();
}

void TFormMain::AlignToClient() {
    AlignControls(rect(), {{Ui_.MemoLog, TAlign::Bottom},
                           {Ui_.Panel1, TAlign::Left},
                           {Ui_.FrameArticle, FrameAlign_},
                           {Ui_.FrameList, FrameAlign_}});
}

void TFormMain::resizeEvent(QResizeEvent* Event) {
    AlignToClient();
    QWidget::resizeEvent(Event);
}

void TFormMain::closeEvent(QCloseEvent* Event) {
    if (Closing_) {  // a second request while the first one asks the user
        Event->ignore();
        return;
    }
    Closing_ = true;
    bool MayClose = true;
    try {
        MayClose = (Unattended_ || SettleUnstoredChanges()) && FormDestroy();
    } catch (...) {
        ReportCurrentException();
    }
    Closing_ = false;
    Event->setAccepted(MayClose);
}

bool TFormMain::RequestClose(bool MayAsk) {
    // A close under way is waiting for the user's answer; it decides.
    if (Closing_) return false;
    Unattended_ = !MayAsk;
    const bool Closed = close();
    Unattended_ = false;
    return Closed;
}

void TFormMain::showEvent(QShowEvent* Event) {
    if (QWindow* Window = windowHandle()) Window->installEventFilter(this);
    QWidget::showEvent(Event);
}

bool TFormMain::eventFilter(QObject* Watched, QEvent* Event) {
    // Qt takes a close request that arrives while the window's close is under
    // way (the title-bar button pressed again while a box asks) as granted and
    // hides the window, which ends the program unsaved; it is refused instead.
    if (Closing_ && Event->type() == QEvent::Close && Watched == windowHandle()) {
        Event->ignore();
        return true;
    }
    if (Event->type() == QEvent::Paint && Watched == Ui_.FrameList->ListBox1->viewport()) {
        Watched->removeEventFilter(this);
        // The code page's scan starts once the list is shown, queued so that
        // it starts after this paint.
        QMetaObject::invokeMethod(this, Guarded([this] { StartCodePageScan(); }),
                                  Qt::QueuedConnection);
    }
    return QWidget::eventFilter(Watched, Event);
}

bool TFormMain::HasUnstoredChanges() const {
    return !Ui_.FrameArticle->isHidden() && Ui_.FrameArticle->IsModified();
}

bool TFormMain::SettleUnstoredChanges() {
    if (!HasUnstoredChanges()) return true;
    QMessageBox Box(QMessageBox::Question, ErrorReportTitle(),
                    QStringLiteral("The open article has changes that were not stored."),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    Box.setInformativeText(QStringLiteral(
        "Store them in the collection before it is saved, discard them, or go back to them."));
    Box.button(QMessageBox::Save)->setText(QStringLiteral("Store"));
    Box.setDefaultButton(QMessageBox::Save);
    Box.setEscapeButton(QMessageBox::Cancel);
    switch (RunMessageBox(Box)) {
        case QMessageBox::Save:
            try {
                FrameArticleButtonOkClick();
            } catch (...) {
                // Not stored (a character the code page cannot hold): the
                // window stays, with the article open, rather than lose it.
                ReportCurrentException();
                return false;
            }
            return true;
        case QMessageBox::Discard:
            ButtonRefreshClick();
            return true;
        default:
            return false;
    }
}

void CloseOnShutdownRequests(TFormMain& Form) {
    OnTerminationSignals(Form, [&Form] { Form.RequestClose(false); });
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &Form,
                     [&Form](QSessionManager& Manager) {
                         if (!Form.isVisible()) return;
                         const bool MayAsk = Manager.allowsInteraction();
                         const bool Closed = Form.RequestClose(MayAsk);
                         if (MayAsk) Manager.release();
                         if (!Closed) Manager.cancel();
                     });
#endif
}

// ---------------------------------------------------------------------------
// The journal: what "Ok" stored and what is typed survive a crash.

void TFormMain::ConnectJournal() {
    Journal_->TakeDraft = [this] { return CurrentDraft(); };
    // Only the user's changes: the edits report those apart, and filling the
    // text box empties its undo history.
    const auto Changed = [this] { Journal_->Changed(); };
    TFrameArticle* Frame = Ui_.FrameArticle;
    connect(Frame->EditTitle, &QLineEdit::textEdited, Journal_.get(), Changed);
    connect(Frame->EditRef, &QLineEdit::textEdited, Journal_.get(), Changed);
    connect(Frame->MemoText, &QPlainTextEdit::textChanged, Journal_.get(), [this, Frame] {
        const QTextDocument* Text = Frame->MemoText->document();
        if (Text->isUndoAvailable() || Text->isRedoAvailable()) Journal_->Changed();
    });
    connect(Journal_.get(), &TSessionJournal::Failed, this, &TFormMain::AddLog);
}

void TFormMain::SetDraftDelay(int Milliseconds) {
    Journal_->DraftDelay = Milliseconds;
}

void TFormMain::RecoverJournal() {
    kz::TRecovery Recovery;
    try {
        Recovery = Journal_->Start(Articles, Store_.KnownContent());
    } catch (const std::exception& Error) {
        AddLog(QStringLiteral("Recovery - the journal could not be read: %1")
                   .arg(QString::fromUtf8(Error.what())));
        return;
    }
    if (const QString Line = Journal_->RecoveryLine(Recovery); !Line.isEmpty()) AddLog(Line);
    if (Recovery.Articles > 0) Titles_->Reset();
    if (Recovery.Draft) ShowDraft(*Recovery.Draft);
}

void TFormMain::ShowDraft(const kz::TDraft& Draft) {
    SettleCodePage();
    TFrameArticle* Frame = Ui_.FrameArticle;
    Frame->ClearFields();
    ForgetOriginals();
    // Only bytes that the stored article holds are kept by key; the rest of
    // the draft is shown as text and stored in the code page by "Ok".
    const TArticle* Stored =
        Draft.Edit && Draft.Index < Articles.size() ? &Articles[Draft.Index] : nullptr;
    const auto Show = [this](const std::string& Bytes, bool Kept) {
        TShownFields::TField Field = Shown_.Show(CodePage_, Bytes);
        if (!Kept) Field.Key = TShownFields::NoKey;
        return Field;
    };
    const TShownFields::TField Title =
        Show(Draft.Article.Title, Stored && Stored->Title == Draft.Article.Title);
    const TShownFields::TField Ref =
        Show(Draft.Article.Ref, Stored && Stored->Ref == Draft.Article.Ref);
    Frame->SetTitle(Title.Text);
    Frame->SetRef(Ref.Text);
    TitleKey_ = Title.Key;
    RefKey_ = Ref.Key;
    QStringList Lines;
    std::vector<int> Keys;
    for (const std::string& Line : Draft.Article.Text) {
        const bool Kept = Stored && std::find(Stored->Text.begin(), Stored->Text.end(), Line) !=
                                        Stored->Text.end();
        TShownFields::TField Field = Show(Line, Kept);
        Lines.append(std::move(Field.Text));
        Keys.push_back(Field.Key);
    }
    Frame->MemoText->SetLines(Lines, Keys);
    // The draft is not stored yet: closing asks about it as about anything typed.
    Frame->EditTitle->setModified(true);
    IsEdit = Draft.Edit;
    EditIndex = static_cast<std::int32_t>(Draft.Index);
    CursorRow_ = Draft.Edit ? EditIndex : -1;
    ShowArticle();
}

std::optional<kz::TDraft> TFormMain::CurrentDraft() const {
    if (Ui_.FrameArticle->isHidden()) return std::nullopt;
    kz::TDraft Draft;
    Draft.Edit = IsEdit;
    Draft.Index = IsEdit ? static_cast<std::uint64_t>(EditIndex) : 0;
    Draft.Article = ReadArticleView(true);
    return Draft;
}
