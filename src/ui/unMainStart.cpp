// The window's start: the load taken up at once, or watched with its
// progress shown until it ends; and the save's writing beside the event loop.
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <utility>

#include "FList.h"
#include "ui_unMain.h"
#include "unCodePageChoice.h"
#include "unErrorReport.h"
#include "unMain.h"
#include "unProgressWindow.h"

using namespace kz;

void TFormMain::StartUp() {
    if (Loading_) {
        const std::filesystem::path File = Session_.ArticlesPath();
        LoadShown_ = new TProgressShown(
            windowTitle(), pos(), [this, File] { return LoadingView(Session_.Progress(), File); },
            LoadProgressDelay, TProgressOf::Load, this);
        connect(LoadShown_, &TProgressShown::StopRequested, this, [this] { StopLoading(); });
        return;
    }
    PrepareList();
    try {
        FormCreate();
    } catch (...) {
        ReportCurrentException();
    }
}

TFormMain::~TFormMain() {
    if (Loading_) Session_.StopLoad(std::chrono::seconds(1));
}

QWidget* TFormMain::ProgressWindow() const {
    return LoadShown_ ? LoadShown_->Window() : nullptr;
}

void TFormMain::LoadDone() {
    if (!Loading_) return;  // stopped meanwhile
    if (Session_.LoadStopped()) return StopLoading();
    Loading_ = false;
    PrepareList();
    try {
        FormCreate();
    } catch (...) {
        ReportCurrentException();
    }
    show();
    // The progress goes once the window stands in its place.
    delete std::exchange(LoadShown_, nullptr);
}

void TFormMain::StopLoading() {
    if (!Loading_) return;
    Loading_ = false;
    delete std::exchange(LoadShown_, nullptr);
    Session_.StopLoad(std::chrono::seconds(1));
    QCoreApplication::exit(0);
}

void TFormMain::RunSave(const std::function<void()>& Save) {
    const std::filesystem::path File = Session_.ArticlesPath();
    RunShowingProgress(
        Save, windowTitle(), pos(), [this, File] { return SavingView(Session_.Progress(), File); },
        SaveProgressDelay_, SaveJob_);
}

void TFormMain::PrepareList() {
    if (Session_.ExpectRows() > 0) Ui_->FrameList->LayOutRows();
}

void TFormMain::FormCreate() {
    const TLoadOutcome Load = Session_.FinishLoad();
    if (Load.Stopped) return;
    if (Load.Opened) {
        FrameAlign_ = TAlign::Client;
        AlignToClient();
        ShowList();
    }
    if (!Load.Warning.isEmpty()) {
        // Told once the window is up: the window is never kept from showing.
        QTimer::singleShot(0, this, Guarded([this, Text = Load.Warning] {
                               QMessageBox Box(QMessageBox::Warning, ErrorReportTitle(),
                                               ErrorReportText(Text), QMessageBox::Ok, this);
                               RunMessageBox(Box);
                           }));
    }
    CodePageChoice_->WatchList();
    RecoverJournal();
    if (Load.Failure) std::rethrow_exception(Load.Failure);
}
