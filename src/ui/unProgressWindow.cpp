#include "unProgressWindow.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "unExceptionText.h"

TProgressWindow::TProgressWindow(const QString& Caption, bool Stoppable)
    : Text_(new QLabel(this)), Bar_(new QProgressBar(this)), Stoppable_(Stoppable) {
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(Caption);
    // Closing it never ends the program behind the window's back: a load's
    // stop is the window's to carry out, a save goes on.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* Layout = new QVBoxLayout(this);
    Text_->setObjectName(QStringLiteral("ProgressText"));
    Text_->setWordWrap(true);
    Text_->setMinimumWidth(360);
    Bar_->setObjectName(QStringLiteral("ProgressBar"));
    Bar_->setRange(0, 100);
    // Reached by Tab, so that a screen reader reads it on request.
    Bar_->setFocusPolicy(Qt::TabFocus);
    Layout->addWidget(Text_);
    Layout->addWidget(Bar_);
    if (Stoppable) {
        Stop_ = new QPushButton(QStringLiteral("Stop"), this);
        Stop_->setObjectName(QStringLiteral("ButtonStop"));
        Stop_->setAccessibleDescription(
            QStringLiteral("Stops reading the articles and ends the program; nothing is saved"));
        connect(Stop_, &QPushButton::clicked, this, &TProgressWindow::StopRequested);
        Layout->addWidget(Stop_, 0, Qt::AlignRight);
        setFocusProxy(Stop_);
    }
}

void TProgressWindow::ShowView(const TProgressView& View) {
    if (Text_->text() != View.Text) {
        Text_->setText(View.Text);
        Bar_->setAccessibleName(View.Text);
    }
    if (View.Whole == 0) {
        Bar_->setRange(0, 0);  // busy, with the amount in the text
        return;
    }
    Bar_->setRange(0, 100);
    const std::uint64_t Done = std::min(View.Done, View.Whole);
    Bar_->setValue(static_cast<int>(Done * 100 / View.Whole));
}

void TProgressWindow::closeEvent(QCloseEvent* Event) {
    Event->ignore();  // the window goes when the work is done
    if (Stoppable_) emit StopRequested();
}

void TProgressWindow::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        if (Stoppable_) emit StopRequested();
        return;
    }
    QWidget::keyPressEvent(Event);
}

TProgressShown::TProgressShown(QString Caption, QPoint At, std::function<TProgressView()> View,
                               std::chrono::milliseconds Delay, TProgressOf Of, QObject* Parent)
    : QObject(Parent),
      Caption_(std::move(Caption)),
      At_(At),
      View_(std::move(View)),
      Of_(Of),
      Timer_(new QTimer(this)),
      Started_(std::chrono::steady_clock::now()),
      ShowAt_(Started_ + Delay) {
    connect(Timer_, &QTimer::timeout, this, &TProgressShown::Tick);
    // The first look comes when the window is due, the next ones each period.
    Timer_->start(std::max(Delay, std::chrono::milliseconds(1)));
}

TProgressShown::~TProgressShown() {
    delete Window_;
}

void TProgressShown::Finish() {
    Timer_->stop();
    if (Window_) Window_->hide();
}

void TProgressShown::Tick() {
    if (!Window_) {
        const auto Now = std::chrono::steady_clock::now();
        if (Now < ShowAt_) return;
        const TProgressView View = View_();
        // Work that is about to end at the rate it goes shows nothing: its
        // window would only flash (a collection of a million articles).
        if (Of_ == TProgressOf::Load && View.Whole > 0 && View.Done > 0) {
            const double Elapsed = std::chrono::duration<double>(Now - Started_).count();
            const double Left = View.Done >= View.Whole
                                    ? 0
                                    : Elapsed * static_cast<double>(View.Whole - View.Done) /
                                          static_cast<double>(View.Done);
            if (Left < AboutToEnd) {
                Timer_->start(ProgressPeriod / 5);
                return;
            }
        }
        Window_ = new TProgressWindow(Caption_, Of_ == TProgressOf::Load);
        connect(Window_, &TProgressWindow::StopRequested, this, &TProgressShown::StopRequested);
        Window_->ShowView(View);
        Window_->move(At_);
        Window_->show();
        Window_->activateWindow();
        Timer_->start(ProgressPeriod);
        return;
    }
    Window_->ShowView(View_());
}

void RunShowingProgress(const std::function<void()>& Job, const QString& Caption, QPoint At,
                        std::function<TProgressView()> View, std::chrono::milliseconds Delay,
                        std::shared_future<void>& Running) {
    QEventLoop Loop;
    std::future<void> Done;
    try {
        Done = std::async(std::launch::async, [&Job, &Loop] {
            struct TQuit {
                QEventLoop& Loop;
                ~TQuit() { QMetaObject::invokeMethod(&Loop, "quit", Qt::QueuedConnection); }
            } Quit{Loop};
            Job();
        });
    } catch (const std::system_error&) {  // no thread to be had: the job runs here
        Job();
        return;
    }
    Running = Done.share();
    {
        TProgressShown Shown(Caption, At, std::move(View), Delay, TProgressOf::Save);
        // Input to the program's other windows waits: only the desktop's
        // requests, repaints and timers are answered meanwhile.
        if (Running.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            Loop.exec(QEventLoop::ExcludeUserInputEvents);
        Shown.Finish();
    }
    std::shared_future<void> Finished = std::exchange(Running, {});
    Finished.get();  // raises what the job raised
}

QString ProgressAmount(std::uint64_t Done, std::uint64_t Whole) {
    // Both in the unit of the larger, with a decimal: "1.2 of 9.4 GB".
    const std::uint64_t Larger = std::max(Done, Whole);
    int Power = 0;
    while (Power < 4 && Larger >= (std::uint64_t{1} << (10 * (Power + 1)))) ++Power;
    static const char* const Units[] = {"bytes", "KB", "MB", "GB", "TB"};
    const QLocale Locale;
    const auto Number = [&](std::uint64_t Bytes) {
        return Power == 0
                   ? Locale.toString(static_cast<qulonglong>(Bytes))
                   : Locale.toString(static_cast<double>(Bytes) /
                                         static_cast<double>(std::uint64_t{1} << (10 * Power)),
                                     'f', 1);
    };
    const QString Unit = QString::fromLatin1(Units[Power]);
    if (Whole == 0) return QStringLiteral("%1 %2").arg(Number(Done), Unit);
    return QStringLiteral("%1 of %2 %3").arg(Number(std::min(Done, Whole)), Number(Whole), Unit);
}

namespace {

// The lock of File is held by another process; Then says what follows.
TProgressView Waiting(const std::filesystem::path& File, const QString& Then) {
    return {QStringLiteral("Waiting for another copy of the program, which is reading or saving "
                           "%1; the articles are %2 after it")
                .arg(QuotedPath(File), Then)};
}

}  // namespace

TProgressView LoadingView(const kz::TProgress& Progress, const std::filesystem::path& File) {
    if (Progress.Waiting) return Waiting(File, QStringLiteral("read"));
    const std::uint64_t Done = Progress.Done, Whole = Progress.Whole;
    return {QStringLiteral("Reading the articles of %1: %2")
                .arg(QuotedPath(File), ProgressAmount(Done, Whole)),
            Done, Whole};
}

TProgressView SavingView(const kz::TProgress& Progress, const std::filesystem::path& File) {
    if (Progress.Waiting) return Waiting(File, QStringLiteral("saved"));
    const std::uint64_t Done = Progress.Done, Whole = Progress.Whole;
    // The whole is what was read or written last: the share stays short of
    // the end until the file is in place.
    return {QStringLiteral("Saving the articles to %1: %2 written")
                .arg(QuotedPath(File), ProgressAmount(Done, 0)),
            Done, Whole ? std::max(Whole, Done + Done / 100 + 1) : 0};
}
