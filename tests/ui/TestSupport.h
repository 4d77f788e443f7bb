// Shared helpers of the widget tests: a window opened on a temporary folder,
// and message boxes answered without a modal loop.
#pragma once

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "unMain.h"

class QAbstractButton;

// Types Text into Widget key by key; unlike QTest::keyClicks, any characters.
void TypeText(QWidget* Widget, const QString& Text);

// What a message box showed.
struct TShownBox {
    QMessageBox::Icon Icon;
    QString Title;
    QString Text;
    QMessageBox::StandardButtons Buttons;
};

// While it lives, message boxes are recorded and answered from a queue of
// answers (each may act before it answers); with the queue empty a box is
// answered with its escape button, so no test ever waits on a box.
class TBoxAnswers {
  public:
    TBoxAnswers();
    ~TBoxAnswers();
    void Then(int Button, std::function<void()> Before = {});

    std::vector<TShownBox> Shown;

  private:
    std::deque<std::function<int()>> Answers_;
};

// While FailErrno is set, no file can be created and none renamed: a save
// fails at its first step, as on a full disk or a read-only folder.
class TFailingOps : public kz::TFileOps {
  public:
    int Open(const char* Path, int Flags, mode_t Mode) override;
    int Rename(const char* From, const char* To) override;
    std::atomic<int> FailErrno = 0;
};

// A temporary folder, a window opened on it, and the boxes it shows.
class TWindowTest : public testing::Test {
  protected:
    TWindowTest();
    ~TWindowTest() override;

    std::filesystem::path File() const { return Folder / "Articles.txt"; }
    // Opens the window on the folder (running its start-up) and shows it.
    TFormMain& Open(kz::TFileOps& Ops = kz::TFileOps::System());

    QStringList LogLines() const;
    // The rows of the list as the user sees them: those it was last rebuilt with.
    QStringList ListRows() const;
    // The selected row of the list, -1 when none.
    int SelectedRow() const;
    void Click(QAbstractButton* Button);
    void ClickRow(int Row);
    // The window's close button: true when the window closed.
    bool CloseWindow();

  private:
    TTempFolder Temp_{"kz_ui"};

  protected:
    const std::filesystem::path Folder = Temp_.Path();
    TBoxAnswers Boxes;
    std::unique_ptr<TFormMain> Form;
};

// Three articles: "First" with lines a, b, c; "Second" with one line;
// "Third" with an empty reference and no text.
extern const kz::TArticles ThreeArticles;
std::string ThreeArticlesFile();
