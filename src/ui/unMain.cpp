#include "unMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMessageBox>
#include <QShortcut>
#include <QTextDocument>
#include <algorithm>
#include <limits>

#include "common.h"
#include "unErrorReport.h"
#include "unSessionJournal.h"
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
    setupUi(this);
    move(210, 106);  // the designed place; a window's place is not kept by the .ui
    FitCaptions(this);
    Titles_ = new TTitleModel(Articles, this);
    FrameList->ListBox1->setModel(Titles_);
    ApplyFrameOverrides();
    ConnectHandlers();
    ConnectJournal();
    LinkTabOrder();
    try {
        FormCreate();
    } catch (...) {
        ReportCurrentException();
    }
}

TFormMain::~TFormMain() = default;

void TFormMain::ApplyFrameOverrides() {
    // The frame's own docking already gives its panels and text box the
    // window's sizes for it; these are the settings it changes besides.
    QPlainTextEdit* Memo = FrameArticle->MemoText;
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);  // one line of the box is one article line
    FrameArticle->ButtonOk->move(56, FrameArticle->ButtonOk->y());
}

void TFormMain::ConnectHandlers() {
    connect(ButtonRefresh, &QPushButton::clicked, this, Guarded([this] { ButtonRefreshClick(); }));
    connect(ButtonNew, &QPushButton::clicked, this, Guarded([this] { ButtonNewClick(); }));
    connect(FrameArticle->ButtonOk, &QPushButton::clicked, this,
            Guarded([this] { FrameArticleButtonOkClick(); }));
    // The window handles the frame's resize in place of the frame's own handler.
    disconnect(FrameArticle, &TFrameArticle::Resized, FrameArticle, &TFrameArticle::FrameResize);
    connect(FrameArticle, &TFrameArticle::Resized, this, Guarded([this] { FrameArticleResize(); }));
    connect(FrameList->ListBox1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            Guarded([this] { FrameListListBox1Click(); }));
    // Escape is the second key for "Refresh", beside the button's own F5.
    auto* Escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(Escape, &QShortcut::activated, ButtonRefresh, &QPushButton::animateClick);
}

void TFormMain::LinkTabOrder() {
    QWidget* const Chain[] = {ButtonKBLoad,
                              ButtonKBSave,
                              ButtonRefresh,
                              ButtonSaveHtmlAll,
                              ButtonNew,
                              ButtonEdit,
                              ButtonDelete,
                              MemoLog,
                              FrameArticle->EditTitle,
                              FrameArticle->EditRef,
                              FrameArticle->MemoText,
                              FrameArticle->ButtonOk,
                              FrameList->ListBox1};
    for (std::size_t I = 0; I + 1 < std::size(Chain); ++I) setTabOrder(Chain[I], Chain[I + 1]);
}

void TFormMain::FormCreate() {
    TLoadResult Result;
    try {
        Result = Store_.LoadArticles(Articles);
    } catch (...) {
        LogBackupNotice(CurrentExceptionMessage());
        // What was read stays, and what the journal holds goes on top of it.
        RecoverJournal();
        throw;
    }
    if (Result.Opened) {
        const auto Count =
            std::min<std::size_t>(Articles.size(), std::numeric_limits<std::uint32_t>::max());
        AddLog(QString::fromStdString("Load - Ok Count = " +
                                      SafeCountToStr(static_cast<std::uint32_t>(Count))));
        FrameAlign_ = TAlign::Client;
        AlignToClient();
        ShowList();
    }
    if (!Result.Notice.empty()) AddLog(QString::fromStdString("Load - " + Result.Notice));
    if (Store_.NeedsBackup())
        LogBackupNotice(QString::fromStdString(Result.Problem), Result.Complete);
    RecoverJournal();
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
    std::error_code Error;
    const std::filesystem::file_status Status =
        std::filesystem::status(Store_.ArticlesPath(), Error);
    if (std::filesystem::exists(Status) && !std::filesystem::is_regular_file(Status)) {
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
            if (const auto Backup = Store_.SaveArticles(Articles)) {
                const QString Line = QStringLiteral("Save - the previous file was kept as \"%1\"")
                                         .arg(PathText(*Backup));
                AddLog(Line);
                qInfo().noquote() << Line;  // the window is about to go
                if (AnnouncedBackup_ != *Backup) TellUnannouncedBackup(*Backup);
            }
            if (const QString Line = Journal_->Saved(Articles.size(), Store_.KnownContent());
                !Line.isEmpty())
                qInfo().noquote() << Line;
            return true;
        } catch (const EInOutError& Error) {
            QString Reason = QString::fromUtf8(Error.what());
            if (!Error.Path().empty() && Error.Path() != Store_.ArticlesPath())
                Reason += QStringLiteral(" (\"%1\")").arg(PathText(Error.Path()));
            Choice = AskAfterFailedSave(Reason);
        } catch (...) {
            Choice = AskAfterFailedSave(CurrentExceptionMessage());
        }
        if (Choice == QMessageBox::Discard)
            Journal_->Saved(Articles.size(), std::nullopt);  // the user's choice
        if (Choice != QMessageBox::Retry) return Choice == QMessageBox::Discard;
    }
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
    MemoLog->appendPlainText(Line);
}

void TFormMain::ShowList() {
    SwitchView(FrameList, FrameArticle, FrameList->ListBox1);
    Titles_->Reset();
    // The rebuilt list has no selection; only its keyboard cursor is placed.
    if (CursorRow_ >= 0 && CursorRow_ < Titles_->rowCount()) {
        const QModelIndex Row = Titles_->index(CursorRow_);
        FrameList->ListBox1->selectionModel()->setCurrentIndex(Row, QItemSelectionModel::NoUpdate);
        FrameList->ListBox1->scrollTo(Row);
    }
}

void TFormMain::ButtonRefreshClick() {
    Journal_->Left();
    ShowList();
}

void TFormMain::FrameArticleResize() {
    FrameArticle->FrameResize();
}

void TFormMain::ButtonNewClick() {
    Journal_->Left();
    SwitchView(FrameArticle, FrameList, FrameArticle->EditTitle);
    FrameArticle->ClearFields();
    ForgetOriginals();
    IsEdit = false;
    CursorRow_ = -1;
}

void TFormMain::FrameListListBox1Click() {
    const QModelIndexList Selected = FrameList->ListBox1->selectionModel()->selectedRows();
    const int Index = Selected.isEmpty() ? -1 : Selected.first().row();
    if (Index < 0 || static_cast<std::size_t>(Index) >= Articles.size()) return;
    Journal_->Left();
    FrameArticle->ClearFields();
    ForgetOriginals();
    const TArticle& Article = Articles[static_cast<std::size_t>(Index)];
    FrameArticle->SetTitle(TitleBytes_.Show(Article.Title));
    FrameArticle->SetRef(RefBytes_.Show(Article.Ref));
    FillTextLines(Article.Text);
    EditIndex = Index;
    CursorRow_ = Index;
    SwitchView(FrameArticle, FrameList, FrameArticle->EditTitle);
    IsEdit = true;
}

void TFormMain::FrameArticleButtonOkClick() {
    std::size_t Target = 0;
    if (IsEdit) {
        Target = static_cast<std::size_t>(EditIndex);
    } else {
        Target = Articles.size();
        Articles.emplace_back();
    }
    TArticle& Article = Articles.at(Target);
    Article = ReadArticle(TitleBytes_, RefBytes_, TextBytes_);
    // Durable in the journal before the list comes back.
    if (const QString Failure = Journal_->Stored({IsEdit, Target, Article}); !Failure.isEmpty())
        AddLog(Failure);
    AddLog(QStringLiteral("NewArticle - Ok"));
    CursorRow_ = static_cast<int>(std::min<std::size_t>(Target, std::numeric_limits<int>::max()));
    ShowList();
}

TArticle TFormMain::ReadArticle(TOriginalBytes& Title, TOriginalBytes& Ref,
                                TOriginalBytes& Text) const {
    TArticle Article;
    Article.Title = Title.Store(FrameArticle->GetTitle());
    Article.Ref = Ref.Store(FrameArticle->GetRef());
    const int Count = FrameArticle->GetTextCount();
    Article.Text.resize(static_cast<std::size_t>(Count));
    for (int Line = 0; Line < Count; ++Line)
        Article.Text[static_cast<std::size_t>(Line)] = Text.Store(FrameArticle->GetTextLine(Line));
    return Article;
}

void TFormMain::FillTextLines(const std::vector<std::string>& Lines) {
    // Every line ends with a break, as when lines are appended one by one, so
    // the text reads back as the same lines, a last empty one included.
    QStringList Shown;
    Shown.reserve(static_cast<qsizetype>(Lines.size()));
    for (const std::string& Line : Lines) Shown.append(TextBytes_.Show(Line));
    FrameArticle->MemoText->SetLines(Shown);
}

void TFormMain::ForgetOriginals() {
    TitleBytes_.Clear();
    RefBytes_.Clear();
    TextBytes_.Clear();
}

void TFormMain::SwitchView(QWidget* Shown, QWidget* Hidden, QWidget* Focus) {
    const QWidget* Focused = QApplication::focusWidget();
    const bool FocusWasHidden = Focused && Hidden->isAncestorOf(Focused);
    Shown->show();
    Hidden->hide();
    if (FocusWasHidden) Focus->setFocus();
}

void TFormMain::AlignToClient() {
    AlignControls(rect(), {{MemoLog, TAlign::Bottom},
                           {Panel1, TAlign::Left},
                           {FrameArticle, FrameAlign_},
                           {FrameList, FrameAlign_}});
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
        MayClose = FormDestroy();
    } catch (...) {
        ReportCurrentException();
    }
    Closing_ = false;
    Event->setAccepted(MayClose);
}

// ---------------------------------------------------------------------------
// The journal: what "Ok" stored and what is typed survive a crash.

void TFormMain::ConnectJournal() {
    Journal_->TakeDraft = [this] { return CurrentDraft(); };
    // Only the user's changes: the edits report those apart, and filling the
    // text box empties its undo history.
    const auto Changed = [this] { Journal_->Changed(); };
    connect(FrameArticle->EditTitle, &QLineEdit::textEdited, Journal_.get(), Changed);
    connect(FrameArticle->EditRef, &QLineEdit::textEdited, Journal_.get(), Changed);
    connect(FrameArticle->MemoText, &QPlainTextEdit::textChanged, Journal_.get(), [this] {
        const QTextDocument* Text = FrameArticle->MemoText->document();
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
    FrameArticle->ClearFields();
    ForgetOriginals();
    if (Draft.Edit) {
        // The stored article's bytes are the originals of what is shown.
        const TArticle& Stored = Articles[Draft.Index];
        TitleBytes_.Show(Stored.Title);
        RefBytes_.Show(Stored.Ref);
        for (const std::string& Line : Stored.Text) TextBytes_.Show(Line);
    }
    FrameArticle->SetTitle(TitleBytes_.Show(Draft.Article.Title));
    FrameArticle->SetRef(RefBytes_.Show(Draft.Article.Ref));
    FillTextLines(Draft.Article.Text);
    IsEdit = Draft.Edit;
    EditIndex = static_cast<std::int32_t>(Draft.Index);
    CursorRow_ = Draft.Edit ? EditIndex : -1;
    SwitchView(FrameArticle, FrameList, FrameArticle->EditTitle);
}

std::optional<kz::TDraft> TFormMain::CurrentDraft() const {
    if (FrameArticle->isHidden()) return std::nullopt;
    // Copies, so that reading the draft hands back no original bytes "Ok" still needs.
    TOriginalBytes Title = TitleBytes_, Ref = RefBytes_, Text = TextBytes_;
    kz::TDraft Draft;
    Draft.Edit = IsEdit;
    Draft.Index = IsEdit ? static_cast<std::uint64_t>(EditIndex) : 0;
    Draft.Article = ReadArticle(Title, Ref, Text);
    return Draft;
}
