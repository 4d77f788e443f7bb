// A small window of the program's own that tells how far the load or the save
// of the collection has got while the main window is not up (before the
// articles are read, and while they are saved at closing), and the long jobs
// that show it: the event loop goes on meanwhile, so the desktop's repaints and
// requests are answered.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>

#include "unProgress.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// What the window says: Text, and Done of Whole bytes (a whole of 0: an
// amount without a known end).
struct TProgressView {
    QString Text;
    std::uint64_t Done = 0, Whole = 0;
};

class TProgressWindow : public QWidget {
    Q_OBJECT

  public:
    // Stoppable: a Stop button is offered, and Escape or the window's close
    // button stop too (a load); otherwise they do nothing (a save, which
    // always goes on to its end).
    TProgressWindow(const QString& Caption, bool Stoppable);
    // Shows View: the text in a label and as the bar's accessible name, the
    // share done as the bar's value (in percent), which assistive technology
    // reads as the bar's value.
    void ShowView(const TProgressView& View);

  signals:
    void StopRequested();

  protected:
    void closeEvent(QCloseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

  private:
    QLabel* Text_;
    QProgressBar* Bar_;
    QPushButton* Stop_ = nullptr;
    bool Stoppable_;
};

// What the progress is of: a load, which may be stopped, and whose window
// does not come when the load is about to end at the rate it has gone (less
// than AboutToEnd left); or a save, which goes on to its end.
enum class TProgressOf { Load, Save };

// Shows View in a window of its own, titled Caption at At, once Delay has
// passed, and anew four times a second, until it goes (or Finish).
class TProgressShown : public QObject {
    Q_OBJECT

  public:
    TProgressShown(QString Caption, QPoint At, std::function<TProgressView()> View,
                   std::chrono::milliseconds Delay, TProgressOf Of, QObject* Parent = nullptr);
    ~TProgressShown() override;
    // The window, once shown; null before.
    TProgressWindow* Window() const { return Window_; }
    // Hides the window and stops updating it.
    void Finish();

  signals:
    void StopRequested();

  private:
    void Tick();

    QString Caption_;
    QPoint At_;
    std::function<TProgressView()> View_;
    TProgressOf Of_;
    static constexpr double AboutToEnd = 0.5;  // seconds
    QTimer* Timer_;
    TProgressWindow* Window_ = nullptr;
    std::chrono::steady_clock::time_point Started_, ShowAt_;
};

// How often the window is updated.
inline constexpr std::chrono::milliseconds ProgressPeriod{250};

// Runs Job to its end on a thread of its own while the event loop goes on,
// showing View (at At) once it has taken Delay; raises what Job raised. Running is
// the job while it runs (for a wait outside the event loop).
void RunShowingProgress(const std::function<void()>& Job, const QString& Caption, QPoint At,
                        std::function<TProgressView()> View, std::chrono::milliseconds Delay,
                        std::shared_future<void>& Running);

// "1.2 GB of 9.4 GB", "3.4 MB": bytes as the progress window words them.
QString ProgressAmount(std::uint64_t Done, std::uint64_t Whole);

// What the window says while File is loaded, and while it is saved.
TProgressView LoadingView(const kz::TProgress& Progress, const std::filesystem::path& File);
TProgressView SavingView(const kz::TProgress& Progress, const std::filesystem::path& File);
