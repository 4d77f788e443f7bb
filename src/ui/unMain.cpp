#include "unMain.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMessageBox>
#include <QShortcut>
#include <algorithm>
#include <limits>
#include <system_error>

#include "common.h"
#include "unCodePage.h"
#include "unErrorReport.h"
#include "unTitleModel.h"

using namespace kz;

namespace {

QString PathText(const std::filesystem::path& Path) {
    return QFile::decodeName(Path.c_str());
}

}  // namespace

TFormMain::TFormMain(std::filesystem::path Folder, TFileOps& Ops, QWidget* Parent)
    : QWidget(Parent), Store_(std::move(Folder), Ops) {
    setupUi(this);
    move(210, 106);  // the designed place; a window's place is not kept by the .ui
    FitCaptions(this);
    Titles_ = new TTitleModel(Articles, CodePage_, this);
    FrameList->ListBox1->setModel(Titles_);
    ApplyFrameOverrides();
    ConnectHandlers();
    LinkTabOrder();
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
        const QString Reason = CurrentExceptionMessage();
        DecideCodePage();  // for the articles read before the error
        LogBackupNotice(Reason);
        throw;
    }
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
}

namespace {

// So many articles are looked at before the list is shown: a few megabytes,
// a few milliseconds.
constexpr std::size_t FirstLookArticles = 1000;

}  // namespace

void TFormMain::DecideCodePage() {
    const TFirstLook First = FirstLook(Articles, FirstLookArticles);
    if (First.Final) return TakeCodePage(First.CodePage);
    // Fields that are valid UTF-8 show the same in any code page, so the
    // list can show the first guess; the rest is scanned once it is shown.
    CodePage_ = TCodePage(First.CodePage);
    ScanPending_ = true;
    FrameList->ListBox1->viewport()->installEventFilter(this);
}

bool TFormMain::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::Paint && Watched == FrameList->ListBox1->viewport()) {
        Watched->removeEventFilter(this);
        // Queued, so that the scan starts after this paint.
        QMetaObject::invokeMethod(this, Guarded([this] { StartCodePageScan(); }),
                                  Qt::QueuedConnection);
    }
    return QWidget::eventFilter(Watched, Event);
}

void TFormMain::StartCodePageScan() {
    if (!ScanPending_) return;
    ScanPending_ = false;
    try {
        CodePageScan_ = std::async(std::launch::async, [this] {
            // The scan gives way to the window; the threads it starts inherit
            // the lower priority.
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
            std::string Name = DetectCodePage(Articles);
            QMetaObject::invokeMethod(this, Guarded([this] { SettleCodePage(); }),
                                      Qt::QueuedConnection);
            return Name;
        });
    } catch (const std::system_error&) {  // no thread to be had: scan now
        TakeCodePage(DetectCodePage(Articles));
    }
}

void TFormMain::SettleCodePage() {
    if (ScanPending_) {  // the list was never shown: scan now
        ScanPending_ = false;
        TakeCodePage(DetectCodePage(Articles));
    } else if (CodePageScan_.valid()) {
        TakeCodePage(CodePageScan_.get());
    }
}

void TFormMain::TakeCodePage(std::string Name) {
    if (!TCodePage::IsKnown(Name)) Name = FallbackCodePage;
    if (CodePage_.Name() != TCodePage(Name).Name()) {
        CodePage_ = TCodePage(Name);
        Titles_->Redecode();
    }
    if (!CodePage_.IsUtf8()) AddLog(QStringLiteral("Code page - %1").arg(CodePage_.Name()));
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
    ShowList();
}

void TFormMain::FrameArticleResize() {
    FrameArticle->FrameResize();
}

void TFormMain::ButtonNewClick() {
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
    SettleCodePage();
    FrameArticle->ClearFields();
    ForgetOriginals();
    const TArticle& Article = Articles[static_cast<std::size_t>(Index)];
    const TShownFields::TField Title = Shown_.Show(CodePage_, Article.Title);
    const TShownFields::TField Ref = Shown_.Show(CodePage_, Article.Ref);
    FrameArticle->SetTitle(Title.Text);
    FrameArticle->SetRef(Ref.Text);
    TitleKey_ = Title.Key;
    RefKey_ = Ref.Key;
    FillTextLines(Article.Text);
    EditIndex = Index;
    CursorRow_ = Index;
    SwitchView(FrameArticle, FrameList, FrameArticle->EditTitle);
    IsEdit = true;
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
    AddLog(QStringLiteral("NewArticle - Ok"));
    CursorRow_ = static_cast<int>(std::min<std::size_t>(Target, std::numeric_limits<int>::max()));
    ShowList();
}

TArticle TFormMain::ReadArticleView() const {
    TArticle Article;
    int Field = 0;  // the field being read: 0 the title, 1 the reference, then the lines
    try {
        Article.Title = Shown_.Store(CodePage_, FrameArticle->GetTitle(), TitleKey_);
        Field = 1;
        Article.Ref = Shown_.Store(CodePage_, FrameArticle->GetRef(), RefKey_);
        const TMemo* Memo = FrameArticle->MemoText;
        Article.Text.resize(static_cast<std::size_t>(FrameArticle->GetTextCount()));
        for (int Line = 0; Line < static_cast<int>(Article.Text.size()); ++Line) {
            Field = 2 + Line;
            Article.Text[static_cast<std::size_t>(Line)] =
                Shown_.Store(CodePage_, Memo->Line(Line), Memo->LineKey(Line));
        }
    } catch (const EUnencodable& Error) {
        const QString Name = Field == 0   ? QStringLiteral("The title")
                             : Field == 1 ? QStringLiteral("The reference")
                                          : QStringLiteral("Line %1 of the text").arg(Field - 1);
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
    FrameArticle->MemoText->SetLines(Shown, Keys);
}

void TFormMain::ForgetOriginals() {
    Shown_.Clear();
    TitleKey_ = TShownFields::NoKey;
    RefKey_ = TShownFields::NoKey;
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
