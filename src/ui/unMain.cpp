#include "unMain.h"

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <QtDebug>
#include <algorithm>
#include <cstdio>
#include <limits>

#include "FList.h"
#include "ui_unMain.h"
#include "unAccessible.h"
#include "unArticle.h"
#include "unClosingBoxes.h"
#include "unCodePageChoice.h"
#include "unErrorReport.h"
#include "unFocusStyle.h"
#include "unLog.h"
#include "unPlacement.h"
#include "unProgressWindow.h"
#include "unSessionJournal.h"
#include "unShortcuts.h"
#include "unTitleModel.h"

using namespace kz;

TFormMain::TFormMain(std::filesystem::path Folder, TFileOps& Ops, QWidget* Parent, TStartUp Start)
    : QWidget(Parent), Session_(Folder, Ops), Ui_(std::make_unique<Ui::TFormMain>()) {
    Loading_ = Start == TStartUp::Shown;
    if (Loading_)
        Session_.OnLoadDone = [this] {
            QMetaObject::invokeMethod(
                this, [this] { LoadDone(); }, Qt::QueuedConnection);
        };
    Session_.WhileSaving = [this](const std::function<void()>& Save) { RunSave(Save); };
    Session_.StartLoad();
    InstallAccessibleRoles(staticMetaObject);
    InstallFocusStyle();
    Ui_->setupUi(this);
    FollowNewestLine(Ui_->MemoLog);
    // The designed place (a window's place is not kept by the .ui), where it fits.
    PlaceWindow(*this, {210, 106}, Folder, Ops);
    FitCaptions(this);
    Titles_ = new TTitleModel(Session_.Articles(), Session_.CodePage(), this);
    Ui_->FrameList->SetModel(Titles_);
    CodePageChoice_ = new TCodePageChoice(Session_, Ui_->FrameList->RowArea(), this);
    Binding_.emplace(*Ui_->FrameArticle);
    Session_.OnLog = [this](const QString& Line) { AddLog(Line); };
    Session_.SetListNotices(Titles_);
    CommandKeys_ = new TCommandKeys(this);
    Ui_->FrameArticle->ApplyWindowSettings(*CommandKeys_);
    ConnectHandlers();
    ConnectJournal();
    LinkTabOrder();
    StartUp();
}

void TFormMain::ConnectHandlers() {
    connect(Ui_->ButtonRefresh, &QPushButton::clicked, this,
            Guarded([this] { ButtonRefreshClick(); }));
    connect(Ui_->ButtonNew, &QPushButton::clicked, this, Guarded([this] { ButtonNewClick(); }));
    connect(Ui_->FrameArticle, &TFrameArticle::OkClicked, this,
            Guarded([this] { FrameArticleButtonOkClick(); }));
    CommandKeys_->AddButton(Ui_->ButtonRefresh);
    CommandKeys_->AddButton(Ui_->ButtonNew);  // and the frame's Ok, in its ApplyWindowSettings
    // The window handles the frame's resize in place of the frame's own handler.
    disconnect(Ui_->FrameArticle, &TFrameArticle::Resized, Ui_->FrameArticle,
               &TFrameArticle::FrameResize);
    connect(Ui_->FrameArticle, &TFrameArticle::Resized, this,
            Guarded([this] { FrameArticleResize(); }));
    connect(Ui_->FrameList, &TFrameList::SelectionChanged, this,
            Guarded([this] { FrameListListBox1Click(); }));
    connect(Ui_->FrameList, &TFrameList::ContextMenuRequested, CodePageChoice_,
            [this](const QPoint& Global) { CodePageChoice_->ShowMenu(Global); });
    CommandKeys_->Add(QKeySequence(QString::fromLatin1(TSession::BringBackKey)),
                      Guarded([this] { BringBack(); }));
}

void TFormMain::LinkTabOrder() {
    QList<QWidget*> Chain = {Ui_->ButtonKBLoad,      Ui_->ButtonKBSave, Ui_->ButtonRefresh,
                             Ui_->ButtonSaveHtmlAll, Ui_->ButtonNew,    Ui_->ButtonEdit,
                             Ui_->ButtonDelete,      Ui_->MemoLog};
    Chain << Ui_->FrameArticle->TabChain() << Ui_->FrameList->TabChain();
    for (qsizetype I = 0; I + 1 < Chain.size(); ++I) setTabOrder(Chain[I], Chain[I + 1]);
}

bool TFormMain::FormDestroy() {
    // Closed without a question (a signal, a session end): what was typed and
    // not stored stays in the journal, as after a crash.
    // A draft is read in the collection's code page: only then does the close
    // wait for its answer.
    const auto Typed = [this]() -> std::optional<kz::TDraft> {
        if (!HasUnstoredChanges()) return std::nullopt;
        Session_.SettleCodePage();
        return CurrentDraft();
    };
    // A close that may ask nothing shows nothing either, also when that
    // becomes so while a box is up: what a box would tell goes to the log
    // and standard error.
    const auto Ask = [this](const QString& Message) {
        if (Unattended_) return TAfterFailedSave::End;
        const TAfterFailedSave Choice = AskAfterFailedSave(this, Message);
        return Unattended_ ? TAfterFailedSave::End : Choice;
    };
    const auto Tell = [this](const QString& Message) {
        if (!Unattended_) TellBackup(this, Message);
        if (Unattended_) {  // from the start, or since the box went up
            AddLog(Message);
            qInfo().noquote() << Message;
        }
    };
    SavedAtClose_ = Session_.SaveAtClose(Typed, Ask, Tell).MayClose;
    return SavedAtClose_;
}

void TFormMain::SaveBeforeExit() {
    if (SavedAtClose_) return;
    // The save under way ends; a load under way stops, and nothing is saved.
    if (SaveJob_.valid()) return SaveJob_.wait();
    if (Loading_) {
        Loading_ = false;
        Session_.StopLoad(std::chrono::seconds(1));
        // Nothing to save; the process ends here, as Qt's exit asked (with
        // its status for a display gone), before the rest of the exit tears
        // down what a load that has not stopped yet may still use.
        std::fflush(nullptr);
        _exit(1);
    }
    Session_.WhileSaving = nullptr;  // no event loop runs any more: saved here
    Unattended_ = true;
    qInfo().noquote() << QStringLiteral(
        "Close - the program is ending without its window (the display went away); the "
        "articles are saved as at a signal");
    try {
        FormDestroy();
    } catch (...) {
        qInfo().noquote()
            << QStringLiteral("Close - the save failed: %1").arg(CurrentExceptionMessage());
    }
}

void TFormMain::DismissBoxes() {
    for (QWidget* Top : QApplication::topLevelWidgets())
        if (auto* Box = qobject_cast<QDialog*>(Top); Box && Box->isVisible()) Box->reject();
}

void TFormMain::AddLog(const QString& Line) {
    AddLogLine(Ui_->MemoLog, Line);
}

void TFormMain::ShowList() {
    // The list shown has no selection; only its keyboard cursor is placed,
    // once the list is shown and, when it takes the focus, has it: a screen
    // reader is told of that row after the list.
    SwitchView(Ui_->FrameList, Ui_->FrameArticle, Ui_->FrameList->FocusControl());
    Ui_->FrameList->ResetCursor(CursorRow_);
}

void TFormMain::ButtonRefreshClick() {
    Session_.Refresh(Unstored());
    ShowList();
}

std::optional<kz::TDraft> TFormMain::Unstored() const {
    return HasUnstoredChanges() ? CurrentDraft() : std::nullopt;
}

void TFormMain::BringBack() {
    const TBringBackOutcome Brought = Session_.BringBack(Unstored());
    if (Brought.Draft) ShowDraft(*Brought.Draft);
}

void TFormMain::FrameArticleResize() {
    Ui_->FrameArticle->FrameResize();
}

void TFormMain::ButtonNewClick() {
    Session_.New(Unstored());
    // Emptied before the focus comes: a screen reader is told of the empty
    // title, also when the title had the focus already.
    QWidget* Title = Ui_->FrameArticle->FocusControl();
    const bool TitleFocused = Title->hasFocus();
    Binding_->Clear();
    ShowArticle();
    if (TitleFocused) AnnounceFocusAgain(Title);
    CursorRow_ = -1;
}

void TFormMain::FrameListListBox1Click() {
    const int Index = Ui_->FrameList->SelectedRow();
    const TArticle* Article = Session_.Open(Index);
    if (!Article) return;
    // The title takes the focus before it is filled, quietly: a screen reader
    // reads the title's text as it takes the focus, once (told of its text
    // first, it speaks part of it, or nothing).
    ShowArticle();
    Binding_->Show(Session_.CodePage(), *Article);
    CursorRow_ = Index;
}

void TFormMain::ShowArticle() {
    SwitchView(Ui_->FrameArticle, Ui_->FrameList, Ui_->FrameArticle->FocusControl(), true);
}

void TFormMain::FrameArticleButtonOkClick() {
    const TStoreOutcome Stored =
        Session_.Store([this](const TCodePage& Page) { return Binding_->Read(Page); });
    CursorRow_ =
        static_cast<int>(std::min<std::size_t>(Stored.Row, std::numeric_limits<int>::max()));
    ShowList();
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
    AlignControls(rect(), {{Ui_->MemoLog, TAlign::Bottom},
                           {Ui_->Panel1, TAlign::Left},
                           {Ui_->FrameArticle, FrameAlign_},
                           {Ui_->FrameList, FrameAlign_}});
}

void TFormMain::resizeEvent(QResizeEvent* Event) {
    AlignToClient();
    QWidget::resizeEvent(Event);
}

void TFormMain::closeEvent(QCloseEvent* Event) {
    if (Loading_) {
        StopLoading();
        return;
    }
    if (Closing_) {  // a second request while the first one asks the user
        Event->ignore();
        return;
    }
    Closing_ = true;
    bool MayClose = true;
    try {
        // The question may be cut short by a close that may ask nothing.
        MayClose = (Unattended_ || SettleUnstoredChanges() || Unattended_) && FormDestroy();
    } catch (...) {
        ReportCurrentException();
    }
    Closing_ = false;
    Event->setAccepted(MayClose);
}

bool TFormMain::RequestClose(bool MayAsk) {
    // A request that may ask nothing stands from now on: the box that is up
    // (a question of the close under way, or any other) goes, and nothing
    // more is asked.
    if (Loading_) {
        StopLoading();
        return true;
    }
    if (!MayAsk) {
        Unattended_ = true;
        DismissBoxes();
    }
    // A close under way is waiting for the user's answer, or now for nobody's.
    if (Closing_) return false;
    return close();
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
    return QWidget::eventFilter(Watched, Event);
}

bool TFormMain::HasUnstoredChanges() const {
    return !Ui_->FrameArticle->isHidden() && Ui_->FrameArticle->IsModified();
}

bool TFormMain::SettleUnstoredChanges() {
    if (!HasUnstoredChanges()) return true;
    switch (AskAboutUnstoredChanges(this)) {
        case TUnstoredChanges::Store:
            try {
                FrameArticleButtonOkClick();
            } catch (...) {
                // Not stored (a character the code page cannot hold): the
                // window stays, with the article open, rather than lose it.
                ReportCurrentException();
                return false;
            }
            return true;
        case TUnstoredChanges::Discard:  // chosen, so not set aside
            Session_.Refresh();
            ShowList();
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// The journal: what "Ok" stored and what is typed survive a crash.

void TFormMain::ConnectJournal() {
    TSessionJournal* Journal = &Session_.Journal();
    Journal->TakeDraft = [this] { return CurrentDraft(); };
    connect(Ui_->FrameArticle, &TFrameArticle::Edited, Journal, &TSessionJournal::Changed);
}

void TFormMain::SetDraftDelay(int Milliseconds) {
    Session_.Journal().DraftDelay = Milliseconds;
}

void TFormMain::RecoverJournal() {
    if (const TRecoverOutcome Recovered = Session_.Recover(); Recovered.Draft)
        ShowDraft(*Recovered.Draft);
}

void TFormMain::ShowDraft(const kz::TDraft& Draft) {
    const TArticle* Stored = Session_.TakeDraft(Draft);
    QWidget* Title = Ui_->FrameArticle->FocusControl();
    const bool TitleFocused = Title->hasFocus();
    ShowArticle();  // before it is filled, as when an article is opened
    Binding_->ShowDraft(Session_.CodePage(), Draft, Stored);
    if (TitleFocused) AnnounceFocusAgain(Title);
    CursorRow_ = Draft.Edit ? EditIndex() : -1;
}

std::optional<kz::TDraft> TFormMain::CurrentDraft() const {
    if (Ui_->FrameArticle->isHidden()) return std::nullopt;
    kz::TDraft Draft;
    Draft.Edit = IsEdit();
    Draft.Index = IsEdit() ? static_cast<std::uint64_t>(EditIndex()) : 0;
    Draft.Article = Binding_->Read(Session_.CodePage(), true);
    return Draft;
}
