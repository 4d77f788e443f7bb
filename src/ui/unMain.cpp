#include "unMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMessageBox>
#include <QSessionManager>
#include <QWindow>
#include <algorithm>
#include <limits>

#include "common.h"
#include "unAccessible.h"
#include "unErrorReport.h"
#include "unSignals.h"
#include "unTitleModel.h"

using namespace kz;

namespace {

QString PathText(const std::filesystem::path& Path) {
    return QFile::decodeName(Path.c_str());
}

}  // namespace

TFormMain::TFormMain(std::filesystem::path Folder, TFileOps& Ops, QWidget* Parent)
    : QWidget(Parent), Store_(std::move(Folder), Ops) {
    InstallAccessibleRoles();
    Ui_.setupUi(this);
    move(210, 106);  // the designed place; a window's place is not kept by the .ui
    FitCaptions(this);
    Titles_ = new TTitleModel(Articles, this);
    Ui_.FrameList->ListBox1->setModel(Titles_);
    ApplyFrameOverrides();
    ConnectHandlers();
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

void TFormMain::FormCreate() {
    TLoadResult Result;
    try {
        Result = Store_.LoadArticles(Articles);
    } catch (...) {
        LogBackupNotice(CurrentExceptionMessage());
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
            if (const auto Backup = Store_.SaveArticles(Articles)) {
                const QString Line = QStringLiteral("Save - the previous file was kept as \"%1\"")
                                         .arg(PathText(*Backup));
                AddLog(Line);
                qInfo().noquote() << Line;  // the window is about to go
                if (AnnouncedBackup_ != *Backup) TellUnannouncedBackup(*Backup);
            }
            return true;
        } catch (const EInOutError& Error) {
            QString Reason = QString::fromUtf8(Error.what());
            if (!Error.Path().empty() && Error.Path() != Store_.ArticlesPath())
                Reason += QStringLiteral(" (\"%1\")").arg(PathText(Error.Path()));
            Choice = AskAfterFailedSave(Reason);
        } catch (...) {
            Choice = AskAfterFailedSave(CurrentExceptionMessage());
        }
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
    ShowList();
}

void TFormMain::FrameArticleResize() {
    Ui_.FrameArticle->FrameResize();
}

void TFormMain::ButtonNewClick() {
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
    Ui_.FrameArticle->ClearFields();
    ForgetOriginals();
    const TArticle& Article = Articles[static_cast<std::size_t>(Index)];
    Ui_.FrameArticle->SetTitle(TitleBytes_.Show(Article.Title));
    Ui_.FrameArticle->SetRef(RefBytes_.Show(Article.Ref));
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
    std::size_t Target = 0;
    if (IsEdit) {
        Target = static_cast<std::size_t>(EditIndex);
    } else {
        Target = Articles.size();
        Articles.emplace_back();
    }
    TArticle& Article = Articles.at(Target);
    Article.Title = TitleBytes_.Store(Ui_.FrameArticle->GetTitle());
    Article.Ref = RefBytes_.Store(Ui_.FrameArticle->GetRef());
    const int Count = Ui_.FrameArticle->GetTextCount();
    Article.Text.resize(static_cast<std::size_t>(Count));
    for (int Line = 0; Line < Count; ++Line)
        Article.Text[static_cast<std::size_t>(Line)] =
            TextBytes_.Store(Ui_.FrameArticle->GetTextLine(Line));
    AddLog(QStringLiteral("NewArticle - Ok"));
    CursorRow_ = static_cast<int>(std::min<std::size_t>(Target, std::numeric_limits<int>::max()));
    if (IsEdit) Titles_->RowChanged(CursorRow_);
    ShowList();
}

void TFormMain::FillTextLines(const std::vector<std::string>& Lines) {
    // Every line ends with a break, as when lines are appended one by one, so
    // the text reads back as the same lines, a last empty one included.
    QStringList Shown;
    Shown.reserve(static_cast<qsizetype>(Lines.size()));
    for (const std::string& Line : Lines) Shown.append(TextBytes_.Show(Line));
    Ui_.FrameArticle->MemoText->SetLines(Shown);
}

void TFormMain::ForgetOriginals() {
    TitleBytes_.Clear();
    RefBytes_.Clear();
    TextBytes_.Clear();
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
            FrameArticleButtonOkClick();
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
