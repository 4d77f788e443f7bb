// The main window: its designed state, the start-up load, the list view,
// "Refresh", the buttons without an action, docking on resize, the keyboard.
#include <QAbstractButton>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "WindowTest.h"
#include "unTitleModel.h"
#include "unVersion.h"

using namespace kz;

namespace {

const QString InitialLog =
    QStringLiteral("Nolv.KQ.Quillmark 0.0.0.2 - 18.07.2005\nУправление научными статьями");

}  // namespace

class Window : public TWindowTest {};

TEST_F(Window, OpensInItsDesignedStateWithoutAFile) {
    Open();
    EXPECT_EQ(Form->windowTitle(), "Nolv.KZ.Module.Articles");
    EXPECT_EQ(Form->size(), QSize(447, 376));
    EXPECT_EQ(Log()->toPlainText(), InitialLog);
    EXPECT_EQ(Find("Panel1")->geometry(), QRect(0, 0, 65, 316));
    EXPECT_EQ(Log()->geometry(), QRect(0, 316, 447, 60));
    EXPECT_EQ(Find<QLabel>("Panel1/Label1")->pos(), QPoint(8, 136));
    EXPECT_EQ(Find<QLabel>("Panel1/Label1")->text(), "Label1");
    // Both frames visible at their designed places, the list above the article.
    EXPECT_EQ(Article().geometry(), QRect(72, 8, 217, 225));
    EXPECT_EQ(List().geometry(), QRect(192, 8, 129, 105));
    EXPECT_TRUE(Article().isVisible());
    EXPECT_TRUE(List().isVisible());
    EXPECT_TRUE(List().isAncestorOf(Form->childAt(250, 50)));
    // The window's own settings of its article frame.
    QPlainTextEdit* Memo = TextBox();
    EXPECT_EQ(Memo->geometry(), QRect(0, 49, 217, 159));
    EXPECT_EQ(Memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(Memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Find("FrameArticle/Panel2")->geometry(), QRect(0, 208, 217, 17));
    // Its resize handler has run at a width of 217.
    EXPECT_EQ(TitleEdit()->width(), 164);
    EXPECT_EQ(RefEdit()->width(), 164);
    EXPECT_EQ(OkButton()->x(), 76);
    EXPECT_EQ(ListBox()->geometry(), QRect(0, 0, 129, 105));
    EXPECT_FALSE(Form->GetIsEdit());
    EXPECT_EQ(Form->GetEditIndex(), 0);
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
        {Button("ButtonKBLoad"), "KB.Load", 0, false},
        {Button("ButtonKBSave"), "KB.Save", 16, false},
        {Button("ButtonRefresh"), "Refresh", 40, true},
        {Button("ButtonSaveHtmlAll"), "SaveHtmlAll", 56, true},
        {Button("ButtonNew"), "New", 80, true},
        {Button("ButtonEdit"), "Edit", 96, true},
        {Button("ButtonDelete"), "Delete", 112, true},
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
    EXPECT_EQ(Form->GetArticles(), ThreeArticles);
    EXPECT_EQ(LogLines(), (InitialLog + "\nLoad - Ok Count = 3").split(u'\n'));
    EXPECT_EQ(ListRows(), QStringList({"First", "Second", "Third"}));
    EXPECT_EQ(SelectedRow(), -1);
    // The list fills the area beside the buttons and above the log; the article view is hidden.
    EXPECT_TRUE(List().isVisible());
    EXPECT_FALSE(Article().isVisible());
    EXPECT_EQ(List().geometry(), QRect(65, 0, 382, 316));
    EXPECT_EQ(Article().geometry(), QRect(65, 0, 382, 316));
    EXPECT_TRUE(std::filesystem::exists(Folder / "Artices_tmp.txt"));
}

TEST_F(Window, DocksTheButtonsAndTheLogWhenResized) {
    Open();
    Form->resize(600, 500);
    EXPECT_EQ(Find("Panel1")->geometry(), QRect(0, 0, 65, 440));
    EXPECT_EQ(Log()->geometry(), QRect(0, 440, 600, 60));
    // Before a load got through, the frames keep their designed places.
    EXPECT_EQ(List().geometry(), QRect(192, 8, 129, 105));
}

TEST_F(Window, TheShownFrameFillsTheRestAfterALoad) {
    WriteBytes(File(), ThreeArticlesFile());
    Open();
    Form->resize(600, 500);
    EXPECT_EQ(List().geometry(), QRect(65, 0, 535, 440));
    Click(Button("ButtonNew"));
    QCoreApplication::processEvents();
    EXPECT_EQ(Article().geometry(), QRect(65, 0, 535, 440));
    EXPECT_EQ(TitleEdit()->width(), 535 - 48 - 5);
    EXPECT_EQ(OkButton()->x(), (535 - 65) / 2);
}

TEST_F(Window, RefreshReturnsToTheListAndStoresNothing) {
    WriteBytes(File(), ThreeArticlesFile());
    Open();
    ClickRow(1);
    ASSERT_TRUE(Article().isVisible());
    TitleEdit()->setText("Typed");
    const QStringList LogBefore = LogLines();
    Click(Button("ButtonRefresh"));
    EXPECT_TRUE(List().isVisible());
    EXPECT_FALSE(Article().isVisible());
    EXPECT_EQ(Form->GetArticles(), ThreeArticles);
    EXPECT_EQ(LogLines(), LogBefore);
    EXPECT_EQ(ListRows(), QStringList({"First", "Second", "Third"}));
    // What was typed stays in the hidden article view.
    EXPECT_EQ(Article().GetTitle(), "Typed");
    EXPECT_TRUE(Form->GetIsEdit());
    EXPECT_EQ(Form->GetEditIndex(), 1);
}

TEST_F(Window, ButtonsWithoutAnActionChangeNothing) {
    WriteBytes(File(), ThreeArticlesFile());
    Open();
    const QStringList LogBefore = LogLines();
    for (QPushButton* Button :
         {Button("ButtonSaveHtmlAll"), Button("ButtonEdit"), Button("ButtonDelete"),
          Button("ButtonKBLoad"), Button("ButtonKBSave")})
        Click(Button);
    EXPECT_EQ(Form->GetArticles(), ThreeArticles);
    EXPECT_EQ(LogLines(), LogBefore);
    EXPECT_TRUE(List().isVisible());
    EXPECT_FALSE(Article().isVisible());
}

// The log shows its newest line after each one added, however many it holds
// (a file to be backed up adds two long lines at the start).
TEST_F(Window, TheLogShowsItsNewestLine) {
    std::string Lf = ThreeArticlesFile();
    Lf.erase(std::remove(Lf.begin(), Lf.end(), '\r'), Lf.end());
    WriteBytes(File(), Lf);
    Open();
    const QScrollBar* Bar = Log()->verticalScrollBar();
    ASSERT_GT(Bar->maximum(), 0) << "the log holds no more than it shows";
    EXPECT_EQ(Bar->value(), Bar->maximum()) << "after the start";
    for (const char* Title : {"Alpha", "Beta", "Gamma"}) {
        StoreNewArticle(Title);
        QCoreApplication::processEvents();
        EXPECT_EQ(Bar->value(), Bar->maximum()) << "after storing " << Title;
        EXPECT_EQ(LogLines().back(), "NewArticle - Ok");
    }
    // Wider, its lines take fewer rows; it still shows its end.
    Form->resize(Form->width() + 200, Form->height());
    QCoreApplication::processEvents();
    EXPECT_EQ(Bar->value(), Bar->maximum()) << "after a resize";
    // Scrolled back by the user, it stays there until the next line.
    Log()->verticalScrollBar()->setValue(0);
    Form->resize(Form->width() - 200, Form->height());
    QCoreApplication::processEvents();
    EXPECT_EQ(Bar->value(), 0) << "a resize took the user's place";
    StoreNewArticle("Delta");
    EXPECT_EQ(Bar->value(), Bar->maximum()) << "after storing Delta";
}

TEST_F(Window, ShortcutsAreShownInTheTooltips) {
    Open();
    EXPECT_TRUE(Button("ButtonNew")->toolTip().contains("Ctrl+N"));
    EXPECT_TRUE(OkButton()->toolTip().contains("Ctrl+Return"));
    EXPECT_TRUE(Button("ButtonRefresh")->toolTip().contains("F5"));
    EXPECT_FALSE(Button("ButtonRefresh")->toolTip().contains("Esc"));
}

// At its smallest the window still shows every button whole, in both views.
TEST_F(Window, EveryButtonCanBeReachedAtTheSmallestSize) {
    WriteBytes(File(), ThreeArticlesFile());
    Open();
    Form->resize(1, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->size(), Form->minimumSize());
    EXPECT_GT(Form->minimumWidth(), 65) << "room beside the buttons";
    auto ExpectWhole = [this](QWidget* Control) {
        const QRect Place(Control->mapTo(Form.get(), QPoint(0, 0)), Control->size());
        EXPECT_TRUE(Form->rect().contains(Place)) << Control->objectName().toStdString();
    };
    for (QPushButton* Each : Find("Panel1")->findChildren<QPushButton*>()) ExpectWhole(Each);
    ExpectWhole(ListBox());
    Click(Button("ButtonNew"));
    QCoreApplication::processEvents();
    for (QWidget* Control :
         std::initializer_list<QWidget*>{TitleEdit(), RefEdit(), TextBox(), OkButton()})
        ExpectWhole(Control);
    EXPECT_GT(TextBox()->height(), 30) << "a few lines of text show";
}

TEST(Version, TheProgramCarriesItsVersionRecord) {
    EXPECT_STREQ(Version::ApplicationName, "KZ_Articles");
    EXPECT_STREQ(Version::FileVersion, "0.0.0.4");
    EXPECT_STREQ(Version::ProductVersion, "0.1.0.20");
    EXPECT_STREQ(Version::FileDescription, "Управление научными статьями");
    EXPECT_STREQ(Version::ProductName, "Doduzur orarida KZ");
}

// The list is given its rows before the articles are read, so that it lays
// them out meanwhile: they show nothing of the collection until the load
// ends, and then their titles, without being laid out again.
TEST(TitleModel, RowsGivenBeforeTheLoadShowTheTitlesOnlyOnceItEnds) {
    const TCollection Articles = {Art("A", "RA"), Art("B", "RB")};
    const TCodePage Utf8;
    TTitleModel Model(Articles, Utf8);
    QSignalSpy Resets(&Model, &QAbstractItemModel::modelReset);
    Model.Expect(2);
    ASSERT_EQ(Model.rowCount(), 2);
    EXPECT_FALSE(Model.data(Model.index(0)).isValid());
    Resets.clear();
    Model.Loaded(true);
    EXPECT_EQ(Model.data(Model.index(1)).toString(), "B");
    EXPECT_EQ(Resets.count(), 0) << "the rows laid out are laid out again";
}

// A load that ends with another count than it gave, or stops, leaves the list
// as a list given its rows only afterwards would be.
TEST(TitleModel, RowsGivenBeforeALoadThatDidNotGetThroughAreSetRight) {
    const TCollection Articles = {Art("A", "RA"), Art("B", "RB")};
    const TCodePage Utf8;
    const struct {
        const char* Name;
        std::size_t Expected;
        bool Read;
        int Rows;
    } Cases[] = {{"read, more expected", 5, true, 2}, {"stopped", 2, false, 0}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TTitleModel Model(Articles, Utf8);
        Model.Expect(Case.Expected);
        Model.Loaded(Case.Read);
        EXPECT_EQ(Model.rowCount(), Case.Rows);
    }
}

// A load that gave no count first (no thread to read on) lists its articles
// when it ends, unless it stopped.
TEST(TitleModel, ALoadThatGaveNoCountListsWhatItReadOnceItEnds) {
    const TCollection Articles = {Art("A", "RA"), Art("B", "RB")};
    const TCodePage Utf8;
    const struct {
        const char* Name;
        bool Read;
        int Rows;
    } Cases[] = {{"read", true, 2}, {"stopped", false, 0}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TTitleModel Model(Articles, Utf8);
        Model.Loaded(Case.Read);
        EXPECT_EQ(Model.rowCount(), Case.Rows);
    }
}

TEST_F(Window, ALoadThatStoppedListsNoRowsOfIt) {
    WriteBytes(File(), "3\r\nA\r\nRA\r\n1\r\nx\r\nB\r\nRB\r\n-1\r\nC\r\n");
    Open();
    ASSERT_EQ(Form->GetArticles().size(), 3u);
    EXPECT_EQ(ListRows(), QStringList());
    // "Refresh" shows the list of the whole collection, what was read of it.
    Click(Button("ButtonRefresh"));
    EXPECT_EQ(ListRows().size(), 3);
}
