// The real window on a folder, driven by simulated clicks and keys, for a test
// that kills it at random moments. Usage: journal_driver FOLDER SEED.
// With "wait" for SEED it stores one article, types into the first one without
// storing it, and waits for a signal to close it (as the program does).
// Standard output, one line each, written before the next step (an article
// is its ArticleLine: every field and text line):
//   A <article>         the collection after the start, one line per article
//   R                   the start logged a recovery
//   D <title>           the start reopened a draft with this title
//   L                   the start is over
//   P A <article>       "Ok" is about to append this article
//   P R <n> <article>   "Ok" is about to store this article as article n
//   K                   "Ok" returned
//   T                   a draft was typed and left for the journal to take
//   S                   the window is about to close (and save); "S D" when
//                       the open article holds typing that "Ok" has not stored
//   W <title>           (wait) typed into the first article; waiting for a signal
//   C                   the window closed; the process ends

#include <unistd.h>

#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <random>
#include <string>

#include "DriverMain.h"
#include "FList.h"
#include "TestFiles.h"
#include "WindowDriver.h"
#include "unApplication.h"
#include "unArticle.h"
#include "unErrorReport.h"
#include "unMain.h"

using namespace kz;

namespace {

// A control of the window found by WindowDriver.h; the run ends when it is absent.
template <typename TWidget>
TWidget* Present(TWidget* Found) {
    if (!Found) std::_Exit(7);
    return Found;
}
TFrameArticle* Article(const TFormMain& Form) {
    return Present(ArticleView(Form));
}

void SayCollection(const TFormMain& Form) {
    std::string Lines;
    for (const TArticle& Stored : ArticlesOf(Form.GetArticles()))
        Lines.append("A ").append(ArticleLine(Stored)).append("\n");
    if (!Lines.empty()) {
        Lines.pop_back();
        Say(Lines);
    }
    if (Present(LogView(Form))->toPlainText().contains(QStringLiteral("Recovery - "))) Say("R");
    if (!Article(Form)->isHidden() && !Present(ListView(Form))->isVisible())
        Say("D " + Article(Form)->GetTitle().toStdString());
    Say("L");
}

void Type(QWidget* Widget, const std::string& Text) {
    QTest::keyClick(Widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Widget, QString::fromStdString(Text));
}

// Opens a new article and types its fields; the article "Ok" would store.
TArticle OpenNew(TFormMain& Form, const std::string& Title, const std::string& Ref) {
    ClickButton(Present(WindowButton(Form, "ButtonNew")));
    Type(Present(TitleEdit(Form)), Title);
    Type(Present(RefEdit(Form)), Ref);
    QPlainTextEdit* Text = Present(TextEdit(Form));
    QTest::keyClicks(Text, QStringLiteral("line one"));
    QTest::keyClick(Text, Qt::Key_Return);
    QTest::keyClicks(Text, QStringLiteral("line two"));
    return {Title, Ref, {"line one", "line two"}};
}

bool OpenRow(TFormMain& Form, int Row) {
    QListView* List = Present(TitleList(Form));
    List->scrollTo(List->model()->index(Row, 0));
    if (!ClickListRow(*List, Row)) return false;
    return !Article(Form)->isHidden() && Form.GetEditIndex() == Row;
}

void ClickOk(TFormMain& Form) {
    ClickButton(Present(OkButton(Form)));
    Say("K");
}

bool HoldsTyping(const TFormMain& Form) {
    return !Article(Form)->isHidden() && Article(Form)->IsModified();
}

// Leaves typing unstored in the open article and lets the signals close the window.
int WaitForSignal(TApplication& Application, TFormMain& Form) {
    CloseOnShutdownRequests(Form);
    OpenNew(Form, "Stored before the signal", "Ref");
    ClickOk(Form);
    if (!OpenRow(Form, 0)) return 5;
    QLineEdit* Title = Present(TitleEdit(Form));
    QTest::keyClick(Title, Qt::Key_End);
    QTest::keyClicks(Title, QStringLiteral(" typed"));
    Say("W " + Article(Form)->GetTitle().toStdString());
    Application.exec();
    const bool Closed = !Form.isVisible();
    Say(Closed ? "C" : "N");
    return Closed ? 0 : 6;
}

// Stores, edits and leaves drafts at random, as Seed draws them, then closes
// the window as a signal closes it.
int RandomSteps(TFormMain& Form, const std::string& Seed) {
    std::mt19937 Random(static_cast<unsigned>(std::stoul(Seed)));

    const int Steps = std::uniform_int_distribution<int>(1, 12)(Random);
    for (int Step = 0; Step < Steps; ++Step) {
        const std::string Name = "s" + Seed + "-" + std::to_string(Step);
        const int Kind = std::uniform_int_distribution<int>(0, 9)(Random);
        if (Kind < 6 || Form.GetArticles().empty()) {
            Say("P A " + ArticleLine(OpenNew(Form, "Title " + Name, "Ref " + Name)));
            ClickOk(Form);
        } else if (Kind < 9) {
            const int Row = std::uniform_int_distribution<int>(
                0, static_cast<int>(Form.GetArticles().size()) - 1)(Random);
            if (!OpenRow(Form, Row)) return 5;
            Type(Present(RefEdit(Form)), "Edited " + Name);
            TArticle Edited = Form.GetArticles().Article(Row);
            Edited.Ref = "Edited " + Name;
            Say("P R " + std::to_string(Row) + " " + ArticleLine(Edited));
            ClickOk(Form);
        } else {
            // Typed, not stored: the journal takes it as a draft a moment later.
            OpenNew(Form, "Draft " + Name, "");
            QTest::qWait(30);
            Say("T");
            QTest::qWait(30);
        }
    }
    Say(HoldsTyping(Form) ? "S D" : "S");
    // As a signal closes it: nothing is asked, and a draft is not stored.
    const bool Closed = Form.RequestClose(false);
    Say(Closed ? "C" : "N");
    return Closed ? 0 : 6;
}

}  // namespace

int main(int Argc, char** Argv) {
    return RunDriver(
        Argc, Argv, "FOLDER SEED",
        [](TDriven& Driven) {
            SayCollection(Driven.Form);
            const std::string Seed = Driven.Argv[2];
            return Seed == "wait" ? WaitForSignal(Driven.Application, Driven.Form)
                                  : RandomSteps(Driven.Form, Seed);
        },
        [](TFormMain& Form) { Form.SetDraftDelay(10); });
}
