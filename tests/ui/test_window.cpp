// The main window: its designed state, the start-up load, the list view,
// "Refresh", the buttons without an action, docking on resize, the keyboard.
#include <QAbstractButton>
#include <QTest>

#include "TestSupport.h"
#include "unVersion.h"

namespace {

const QString InitialLog =
    QStringLiteral("Nolv.KQ.Quillmark 0.0.0.2 - 18.07.2005\nУправление научными статьями");

}  // namespace

class Window : public TWindowTest {};

TEST_F(Window, OpensInItsDesignedStateWithoutAFile) {
    Open();
    EXPECT_EQ(Form->windowTitle(), "Nolv.KZ.Module.Articles");
    EXPECT_EQ(Form->size(), QSize(447, 376));
    EXPECT_EQ(Form->MemoLog->toPlainText(), InitialLog);
    EXPECT_EQ(Form->Panel1->geometry(), QRect(0, 0, 65, 316));
    EXPECT_EQ(Form->MemoLog->geometry(), QRect(0, 316, 447, 60));
    EXPECT_EQ(Form->Label1->pos(), QPoint(8, 136));
    EXPECT_EQ(Form->Label1->text(), "Label1");
    // Both frames visible at their designed places, the list above the article.
    EXPECT_EQ(Form->FrameArticle->geometry(), QRect(72, 8, 217, 225));
    EXPECT_EQ(Form->FrameList->geometry(), QRect(192, 8, 129, 105));
    EXPECT_TRUE(Form->FrameArticle->isVisible());
    EXPECT_TRUE(Form->FrameList->isVisible());
    EXPECT_TRUE(Form->FrameList->isAncestorOf(Form->childAt(250, 50)));
    // The window's own settings of its article frame.
    QPlainTextEdit* Memo = Form->FrameArticle->MemoText;
    EXPECT_EQ(Memo->geometry(), QRect(0, 49, 217, 159));
    EXPECT_EQ(Memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(Memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Form->FrameArticle->Panel2->geometry(), QRect(0, 208, 217, 17));
    // Its resize handler has run at a width of 217.
    EXPECT_EQ(Form->FrameArticle->EditTitle->width(), 164);
    EXPECT_EQ(Form->FrameArticle->EditRef->width(), 164);
    EXPECT_EQ(Form->FrameArticle->ButtonOk->x(), 76);
    EXPECT_EQ(Form->FrameList->ListBox1->geometry(), QRect(0, 0, 129, 105));
    EXPECT_FALSE(Form->IsEdit);
    EXPECT_EQ(Form->EditIndex, 0);
    EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(Window, ButtonsHaveTheirDesignedCaptionsPlacesAndStates) {
    Open();
    struct TCase {
        QPushButton* Button;
        const char* Caption;
        int Top;
        bool Enabled;
    };
    const TCase Cases[] = {
        {Form->ButtonKBLoad, "KB.Load", 0, false},
        {Form->ButtonKBSave, "KB.Save", 16, false},
        {Form->ButtonRefresh, "Refresh", 40, true},
        {Form->ButtonSaveHtmlAll, "SaveHtmlAll", 56, true},
        {Form->ButtonNew, "New", 80, true},
        {Form->ButtonEdit, "Edit", 96, true},
        {Form->ButtonDelete, "Delete", 112, true},
    };
    for (const TCase& Case : Cases) {
        EXPECT_EQ(Case.Button->text(), Case.Caption);
        EXPECT_EQ(Case.Button->geometry(), QRect(0, Case.Top, 65, 17)) << Case.Caption;
        EXPECT_EQ(Case.Button->isEnabled(), Case.Enabled) << Case.Caption;
        // The caption fits inside the button's frame in the button's own font.
        EXPECT_LE(Case.Button->fontMetrics().horizontalAdvance(Case.Button->text()), 63)
            << Case.Caption;
    }
}

TEST_F(Window, LoadsAFileOfThreeArticlesAndListsThem) {
    WriteBytes(File(), ThreeArticlesFile());
    Open();
    EXPECT_EQ(Form->Articles, ThreeArticles);
    EXPECT_EQ(LogLines(), (InitialLog + "\nLoad - Ok Count = 3").split(u'\n'));
    EXPECT_EQ(ListRows(), QStringList({"First", "Second", "Third"}));
    EXPECT_EQ(SelectedRow(), -1);
    // The list fills the area beside the buttons and above the log; the article view is hidden.
    EXPECT_TRUE(Form->FrameList->isVisible());
    EXPECT_FALSE(Form->FrameArticle->isVisible());
    EXPECT_EQ(Form->FrameList->geometry(), QRect(65, 0, 382, 316));
    EXPECT_EQ(Form->FrameArticle->geometry(), QRect(65, 0, 382, 316));
    EXPECT_TRUE(std::filesystem::exists(Folder / "Artices_tmp.txt"));
}

TEST_F(Window, DocksTheButtonsAndTheLogWhenResized) {
    Open();
    Form->resize(600, 500);
    EXPECT_EQ(Form->Panel1->geometry(), QRect(0, 0, 65, 440));
    EXPECT_EQ(Form->MemoLog->geometry(), QRect(0, 440, 600, 60));
    // Before a load got through, the frames keep their designed places.
    EXPECT_EQ(Form->FrameList->geometry(), QRect(192, 8, 129, 105));
}

TEST_F(Window, TheShownFrameFillsTheRestAfterALoad) {
    WriteBytes(File(), ThreeArticlesFile());
    Open();
    Form->resize(600, 500);
    EXPECT_EQ(Form->FrameList->geometry(), QRect(65, 0, 535, 440));
    Click(Form->ButtonNew);
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->FrameArticle->geometry(), QRect(65, 0, 535, 440));
    EXPECT_EQ(Form->FrameArticle->EditTitle->width(), 535 - 48 - 5);
    EXPECT_EQ(Form->FrameArticle->ButtonOk->x(), (535 - 65) / 2);
}

TEST_F(Window, RefreshReturnsToTheListAndStoresNothing) {
    WriteBytes(File(), ThreeArticlesFile());
    Open();
    ClickRow(1);
    ASSERT_TRUE(Form->FrameArticle->isVisible());
    Form->FrameArticle->EditTitle->setText("Typed");
    const QStringList LogBefore = LogLines();
    Click(Form->ButtonRefresh);
    EXPECT_TRUE(Form->FrameList->isVisible());
    EXPECT_FALSE(Form->FrameArticle->isVisible());
    EXPECT_EQ(Form->Articles, ThreeArticles);
    EXPECT_EQ(LogLines(), LogBefore);
    EXPECT_EQ(ListRows(), QStringList({"First", "Second", "Third"}));
    // What was typed stays in the hidden article view.
    EXPECT_EQ(Form->FrameArticle->GetTitle(), "Typed");
    EXPECT_TRUE(Form->IsEdit);
    EXPECT_EQ(Form->EditIndex, 1);
}

TEST_F(Window, ButtonsWithoutAnActionChangeNothing) {
    WriteBytes(File(), ThreeArticlesFile());
    Open();
    const QStringList LogBefore = LogLines();
    for (QPushButton* Button : {Form->ButtonSaveHtmlAll, Form->ButtonEdit, Form->ButtonDelete,
                                Form->ButtonKBLoad, Form->ButtonKBSave})
        Click(Button);
    EXPECT_EQ(Form->Articles, ThreeArticles);
    EXPECT_EQ(LogLines(), LogBefore);
    EXPECT_TRUE(Form->FrameList->isVisible());
    EXPECT_FALSE(Form->FrameArticle->isVisible());
}

TEST_F(Window, TabVisitsTheControlsInTheDesignedOrder) {
    Open();
    Form->ButtonRefresh->setFocus();
    QStringList Visited;
    for (int Step = 0; Step < 11; ++Step) {
        Visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(Visited, QStringList({"ButtonRefresh", "ButtonSaveHtmlAll", "ButtonNew", "ButtonEdit",
                                    "ButtonDelete", "MemoLog", "EditTitle", "EditRef", "MemoText",
                                    "ButtonOk", "ListBox1"}));
    EXPECT_EQ(QApplication::focusWidget(), Form->ButtonRefresh) << "the order wraps around";
}

TEST_F(Window, EveryControlHasAnAccessibleName) {
    Open();
    TFrameArticle* Article = Form->FrameArticle;
    QWidget* const Controls[] = {
        Form->Panel1,
        Form->ButtonKBLoad,
        Form->ButtonKBSave,
        Form->ButtonRefresh,
        Form->ButtonSaveHtmlAll,
        Form->ButtonNew,
        Form->ButtonEdit,
        Form->ButtonDelete,
        Form->MemoLog,
        Article,
        Article->Panel1,
        Article->EditTitle,
        Article->EditRef,
        Article->MemoText,
        Article->Panel2,
        Article->ButtonOk,
        Form->FrameList,
        Form->FrameList->ListBox1,
    };
    for (QWidget* Control : Controls)
        EXPECT_FALSE(Control->accessibleName().isEmpty()) << Control->objectName().toStdString();
    EXPECT_EQ(Form->FrameList->ListBox1->accessibleName(), "Articles");
    EXPECT_EQ(Article->MemoText->accessibleName(), "Text");
    EXPECT_EQ(Form->MemoLog->accessibleName(), "Log");
    EXPECT_EQ(Article->Label1->buddy(), Article->EditTitle);
}

TEST_F(Window, ShortcutsAreShownInTheTooltips) {
    Open();
    EXPECT_TRUE(Form->ButtonNew->toolTip().contains("Ctrl+N"));
    EXPECT_TRUE(Form->FrameArticle->ButtonOk->toolTip().contains("Ctrl+Return"));
    EXPECT_TRUE(Form->ButtonRefresh->toolTip().contains("F5"));
    EXPECT_TRUE(Form->ButtonRefresh->toolTip().contains("Esc"));
}

TEST(Version, TheProgramCarriesItsVersionRecord) {
    EXPECT_STREQ(Version::ApplicationName, "KZ_Articles");
    EXPECT_STREQ(Version::FileVersion, "0.0.0.4");
    EXPECT_STREQ(Version::ProductVersion, "0.1.0.20");
    EXPECT_STREQ(Version::FileDescription, "Управление научными статьями");
    EXPECT_STREQ(Version::ProductName, "Doduzur orarida KZ");
}
