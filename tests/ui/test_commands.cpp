// "New", a selection in the list and "Ok": moving articles between the
// collection and the article view, by mouse and by keyboard.
#include <QTest>
#include <QTextCursor>

#include "TestSupport.h"

using namespace kz;

class Commands : public TWindowTest {
  protected:
    void OpenThree() {
        WriteBytes(File(), ThreeArticlesFile());
        Open();
    }
    TFrameArticle& Article() { return *Form->FrameArticle; }
};

TEST_F(Commands, NewThenOkWithEmptyFieldsAppendsAnEmptyRow) {
    OpenThree();
    Click(Form->ButtonNew);
    EXPECT_TRUE(Article().isVisible());
    EXPECT_FALSE(Form->FrameList->isVisible());
    EXPECT_FALSE(Form->IsEdit);
    Click(Article().ButtonOk);
    ASSERT_EQ(Form->Articles.size(), 4u);
    EXPECT_EQ(Form->Articles[3], TArticle{});
    EXPECT_EQ(ListRows(), QStringList({"First", "Second", "Third", ""}));
    EXPECT_EQ(LogLines().last(), "NewArticle - Ok");
    EXPECT_TRUE(Form->FrameList->isVisible());
    EXPECT_FALSE(Article().isVisible());
}

TEST_F(Commands, ASelectionOpensThatArticle) {
    OpenThree();
    ClickRow(0);
    EXPECT_TRUE(Form->IsEdit);
    EXPECT_EQ(Form->EditIndex, 0);
    EXPECT_TRUE(Article().isVisible());
    EXPECT_FALSE(Form->FrameList->isVisible());
    EXPECT_EQ(Article().GetTitle(), "First");
    EXPECT_EQ(Article().GetRef(), "Ref 1");
    EXPECT_EQ(Article().MemoText->toPlainText(), "a\nb\nc\n");
    EXPECT_EQ(Article().GetTextCount(), 3);
}

TEST_F(Commands, OkReplacesTheOpenArticleInPlace) {
    OpenThree();
    ClickRow(1);
    Article().EditTitle->selectAll();
    QTest::keyClicks(Article().EditTitle, "Changed");
    Click(Article().ButtonOk);
    EXPECT_EQ(ListRows(), QStringList({"First", "Changed", "Third"}));
    TArticles Expected = ThreeArticles;
    Expected[1].Title = "Changed";
    EXPECT_EQ(Form->Articles, Expected);
    EXPECT_EQ(LogLines().last(), "NewArticle - Ok");
    EXPECT_EQ(SelectedRow(), -1) << "the rebuilt list has no selection";
}

TEST_F(Commands, ALongTitleIsListedByItsStartAndOpensWhole) {
    // 3000 characters outside the 16-bit range: the list's cut falls inside a
    // surrogate pair, which it leaves out rather than halve.
    std::string Title = "a";
    for (int I = 0; I < 3000; ++I) Title += "\xF0\x9F\x98\x80";
    WriteBytes(File(), CrLfLines({";Count", "1", ";Article 0", Title, "Ref", "0"}));
    Open();
    const QString Whole = QString::fromStdString(Title);
    EXPECT_EQ(ListRows(), QStringList({Whole.left(999)}));
    ClickRow(0);
    EXPECT_EQ(Article().GetTitle(), Whole);
    Click(Article().ButtonOk);
    EXPECT_EQ(Form->Articles, TArticles({{Title, "Ref", {}}}));
}

TEST_F(Commands, DeletingOneOfThreeLinesLeavesTwo) {
    OpenThree();
    ClickRow(0);
    QPlainTextEdit* Memo = Article().MemoText;
    Memo->setFocus();
    QTest::keyClick(Memo, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(Memo, Qt::Key_Down);                     // to line "b"
    QTest::keyClick(Memo, Qt::Key_Down, Qt::ShiftModifier);  // select it with its break
    QTest::keyClick(Memo, Qt::Key_Delete);
    Click(Article().ButtonOk);
    EXPECT_EQ(Form->Articles[0].Text, (std::vector<std::string>{"a", "c"}));
}

TEST_F(Commands, AClickThatSelectsNothingChangesNothing) {
    struct TCase {
        const char* Name;
        bool WithArticles;
    };
    for (const TCase& Case : {TCase{"empty list", false}, TCase{"below the rows", true}}) {
        WriteBytes(File(), Case.WithArticles ? ThreeArticlesFile() : CrLfLines({";Count", "0"}));
        Open();
        const QStringList LogBefore = LogLines();
        QListView* List = Form->FrameList->ListBox1;
        QTest::mouseClick(List->viewport(), Qt::LeftButton, {},
                          QPoint(10, List->viewport()->height() - 3));
        EXPECT_EQ(SelectedRow(), -1) << Case.Name;
        EXPECT_FALSE(Form->IsEdit) << Case.Name;
        EXPECT_TRUE(Form->FrameList->isVisible()) << Case.Name;
        EXPECT_FALSE(Article().isVisible()) << Case.Name;
        EXPECT_EQ(LogLines(), LogBefore) << Case.Name;
    }
}

TEST_F(Commands, NewWhileAnArticleIsOpenTurnsOkIntoAnAppend) {
    OpenThree();
    ClickRow(1);
    Article().EditTitle->setText("Not stored");
    Click(Form->ButtonNew);
    EXPECT_EQ(Article().GetTitle(), "");
    EXPECT_EQ(Article().GetRef(), "");
    EXPECT_EQ(Article().GetTextCount(), 0);
    EXPECT_FALSE(Form->IsEdit);
    QTest::keyClicks(Article().EditTitle, "Fourth");
    Click(Article().ButtonOk);
    TArticles Expected = ThreeArticles;
    Expected.push_back({"Fourth", "", {}});
    EXPECT_EQ(Form->Articles, Expected);
}

TEST_F(Commands, NewAndOkWorkAfterALoadThatDidNotGetThrough) {
    WriteBytes(File(), CrLfLines({";Count", "-1"}));
    Open();
    ASSERT_EQ(Boxes.Shown.size(), 1u);  // the load's error
    Click(Form->ButtonNew);
    QTest::keyClicks(Article().EditTitle, "Rescued");
    Click(Article().ButtonOk);
    EXPECT_EQ(Form->Articles, TArticles({{"Rescued", "", {}}}));
    EXPECT_EQ(ListRows(), QStringList({"Rescued"}));
    EXPECT_TRUE(Form->FrameList->isVisible());
    EXPECT_EQ(Form->FrameList->geometry(), QRect(192, 8, 129, 105));
}

TEST_F(Commands, TheKeyboardAloneCreatesOpensAndStoresArticles) {
    OpenThree();
    QListView* List = Form->FrameList->ListBox1;
    List->setFocus();
    // Ctrl+N opens a new article; typing goes into its title.
    QTest::keyClick(List, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Article().isVisible(); }));
    EXPECT_EQ(QApplication::focusWidget(), Article().EditTitle);
    QTest::keyClicks(Article().EditTitle, "Typed");
    QTest::keyClick(Article().EditTitle, Qt::Key_Tab);
    QTest::keyClick(Article().EditRef, Qt::Key_Tab);
    QTest::keyClicks(Article().MemoText, "line");
    // Ctrl+Return stores it, even from the text box.
    QTest::keyClick(Article().MemoText, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form->Articles.size() == 4; }));
    EXPECT_EQ(Form->Articles[3], (TArticle{"Typed", "", {"line"}}));
    EXPECT_EQ(Article().GetTextCount(), 1) << "Ctrl+Return added no line";
    EXPECT_EQ(QApplication::focusWidget(), List);

    // In the list, a key that moves the selection opens that article; the
    // keys move on from the article last stored or opened.
    const struct {
        Qt::Key Key;
        int Opens;
    } Moves[] = {{Qt::Key_Up, 2}, {Qt::Key_Down, 3}, {Qt::Key_Home, 0}, {Qt::Key_Down, 1}};
    bool Escape = true;
    for (const auto& Move : Moves) {
        QTest::keyClick(List, Move.Key);
        ASSERT_TRUE(QTest::qWaitFor([this] { return Article().isVisible(); }));
        EXPECT_EQ(Form->EditIndex, Move.Opens);
        EXPECT_EQ(Article().GetTitle(), ListRows()[Move.Opens]);
        // Back to the list without storing, with either key of "Refresh".
        QTest::keyClick(Article().EditTitle, Escape ? Qt::Key_Escape : Qt::Key_F5);
        Escape = !Escape;
        ASSERT_TRUE(QTest::qWaitFor([this] { return Form->FrameList->isVisible(); }));
    }
    EXPECT_EQ(Form->Articles.size(), 4u) << "Refresh stored nothing";

    // With the list shown, Ctrl+Return does nothing.
    QTest::keyClick(List, Qt::Key_Return, Qt::ControlModifier);
    QTest::qWait(300);
    EXPECT_EQ(Form->Articles.size(), 4u);
    EXPECT_EQ(LogLines().count("NewArticle - Ok"), 1);
}

TEST_F(Commands, BytesThatAreNotTextSurviveOpeningAndStoring) {
    const TArticle Odd{"\xC0\xAF title",
                       "caf\xE9",
                       {"ok", "\xFF\xFE", "\xFF\xFE", "x\xE2\x80\xA8y", std::string("n\0l", 3)}};
    TArticles Stored{Odd};
    WriteBytes(File(), CrLfLines({"1", Odd.Title, Odd.Ref, "5", Odd.Text[0], Odd.Text[1],
                                  Odd.Text[2], Odd.Text[3], Odd.Text[4]}));
    Open();
    ASSERT_EQ(Form->Articles, Stored);
    ClickRow(0);
    EXPECT_EQ(Article().GetTextCount(), 5) << "no line was split";
    Click(Article().ButtonOk);
    EXPECT_EQ(Form->Articles, Stored);

    // A changed field is stored in the collection's code page; the others
    // keep their bytes, also when a line before them is gone.
    EXPECT_TRUE(LogLines().contains("Code page - windows-1252"));
    ClickRow(0);
    Article().EditRef->setText("cafés");
    QTextCursor Cursor(Article().MemoText->document());
    Cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    Cursor.removeSelectedText();  // the line "ok"
    Click(Article().ButtonOk);
    TArticle Expected = Odd;
    Expected.Ref = "caf\xE9s";
    Expected.Text.erase(Expected.Text.begin());
    EXPECT_EQ(Form->Articles, TArticles{Expected});
}

TEST_F(Commands, AWholeSessionWritesTheExpectedFile) {
    WriteBytes(File(),
               ";Count\r\n2\r\n;Article 0\r\nAlpha\r\n;a comment inside\r\nRef A\r\n1\r\n"
               "alpha text\r\n;Article 1\r\nBeta\r\nRef B\r\n0\r\n");
    Open();
    // Open the first article, rename it and add a line.
    ClickRow(0);
    Article().EditTitle->setFocus();
    QTest::keyClick(Article().EditTitle, Qt::Key_End);
    QTest::keyClicks(Article().EditTitle, " (revised)");
    QPlainTextEdit* Memo = Article().MemoText;
    Memo->setFocus();
    QTest::keyClick(Memo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(Memo, "second line");
    Click(Article().ButtonOk);
    // Add a new one with a reference and two lines.
    Click(Form->ButtonNew);
    QTest::keyClicks(Article().EditTitle, "Gamma");
    TypeText(Article().EditRef, QStringLiteral("Ref Γ"));
    QTest::keyClicks(Memo, "one");
    QTest::keyClick(Memo, Qt::Key_Return);
    QTest::keyClicks(Memo, "two");
    Click(Article().ButtonOk);
    EXPECT_EQ(ListRows(), QStringList({"Alpha (revised)", "Beta", "Gamma"}));
    EXPECT_TRUE(CloseWindow());
    EXPECT_EQ(ReadBytes(File()),
              CrLfLines({";Count", "3", ";Article 0", "Alpha (revised)", "Ref A", "2", "alpha text",
                         "second line", ";Article 1", "Beta", "Ref B", "0", ";Article 2", "Gamma",
                         "Ref Γ", "2", "one", "two"}));
}
