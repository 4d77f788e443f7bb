// Collections in an 8-bit code page at the window: readable, edited fields
// written back in their code page, every other byte kept, and lines that show
// alike never trading bytes.
#include <QTest>
#include <QTextBlock>

#include "Languages.h"
#include "WindowTest.h"
#include "unJournal.h"

using namespace kz;

namespace {

QStringList Titles(const TArticles& Articles) {
    QStringList Result;
    for (const TArticle& Article : Articles) Result << QString::fromStdString(Article.Title);
    return Result;
}

QStringList Lines(const std::vector<std::string>& Lines) {
    QStringList Result;
    for (const std::string& Line : Lines) Result << QString::fromStdString(Line);
    return Result;
}

}  // namespace

class CodePages : public TWindowTest {
  public:  // the cases below reach the fields
    TFrameArticle& Article() const { return TWindowTest::Article(); }
    TMemo& Memo() const { return *Article().MemoText; }

  protected:
    // Opens the window on Articles as the program writes them, as a first
    // start: no journal of an earlier case in the folder.
    void OpenOn(const TArticles& Articles) {
        std::filesystem::remove(Folder / kz::JournalFileName);
        WriteBytes(File(), ArticlesFile(Articles));
        Open();
    }
    // Selects text line Line with its line break, as Shift+Down does.
    void SelectLine(int Line) {
        Memo().setFocus();
        QTest::keyClick(&Memo(), Qt::Key_Home, Qt::ControlModifier);
        for (int I = 0; I < Line; ++I) QTest::keyClick(&Memo(), Qt::Key_Down);
        QTest::keyClick(&Memo(), Qt::Key_Down, Qt::ShiftModifier);
    }
    void TypeAtEndOfLine(int Line, const QString& Text) {
        Memo().setFocus();
        QTest::keyClick(&Memo(), Qt::Key_Home, Qt::ControlModifier);
        for (int I = 0; I < Line; ++I) QTest::keyClick(&Memo(), Qt::Key_Down);
        QTest::keyClick(&Memo(), Qt::Key_End);
        TypeText(&Memo(), Text);
    }
};

TEST_F(CodePages, ACollectionInAnEightBitCodePageIsShownDecoded) {
    struct TCase {
        TLanguage Language;
        const char* Iconv;
        const char* Logged;
    };
    const TCase Cases[] = {
        {TLanguage::Russian, "WINDOWS-1251", "windows-1251"},
        {TLanguage::Russian, "KOI8-R", "KOI8-R"},
        {TLanguage::Russian, "CP866", "IBM866"},
        {TLanguage::German, "WINDOWS-1252", "windows-1252"},
        {TLanguage::French, "WINDOWS-1252", "windows-1252"},
    };
    for (const TCase& Case : Cases) {
        const TArticles& Text = SampleArticles(Case.Language);
        const TArticles Stored = Encoded(Text, Case.Iconv);
        OpenOn(Stored);
        EXPECT_EQ(ListRows(), Titles(Text)) << Case.Iconv;
        const QStringList Log = LogLines();
        const qsizetype Load = Log.indexOf(QStringLiteral("Load - Ok Count = 6"));
        ASSERT_GE(Load, 0) << Case.Iconv;
        EXPECT_EQ(Log.value(Load + 1), QStringLiteral("Code page - %1").arg(Case.Logged));
        ClickRow(2);
        EXPECT_EQ(Article().GetTitle(), QString::fromStdString(Text[2].Title)) << Case.Iconv;
        EXPECT_EQ(Article().GetRef(), QString::fromStdString(Text[2].Ref)) << Case.Iconv;
        QStringList Shown;
        for (int Line = 0; Line < Article().GetTextCount(); ++Line)
            Shown << Article().GetTextLine(Line);
        EXPECT_EQ(Shown, Lines(Text[2].Text)) << Case.Iconv;
        Click(Article().ButtonOk);
        EXPECT_EQ(Form->GetArticles(), Stored) << Case.Iconv << ": a plain Ok changes no byte";
        Form.reset();
    }
}

TEST_F(CodePages, AUtf8CollectionLogsNoCodePage) {
    OpenOn(SampleArticles(TLanguage::Russian));
    EXPECT_EQ(ListRows(), Titles(SampleArticles(TLanguage::Russian)));
    EXPECT_FALSE(LogLines().join('\n').contains("Code page"));
}

TEST_F(CodePages, AnEditedFieldIsWrittenInTheCodePageAndNoOtherByteChanges) {
    // A mixed file: one UTF-8 title among Windows-1251 fields.
    TArticles Stored = Encoded(SampleArticles(TLanguage::Russian), "WINDOWS-1251");
    Stored[0].Title = "Заголовок в UTF-8";
    OpenOn(Stored);
    const std::string Before = *ReadBytes(File());
    EXPECT_EQ(ListRows().first(), "Заголовок в UTF-8");
    ClickRow(1);
    TypeAtEndOfLine(0, QStringLiteral(" Дополнено"));
    Click(Article().ButtonOk);
    for (const int Row : {0, 3}) {  // opened and stored as they were
        ClickRow(Row);
        Click(Article().ButtonOk);
    }
    ASSERT_TRUE(CloseWindow());
    TArticles Expected = Stored;
    Expected[1].Text[0] += Encoded(" Дополнено", "WINDOWS-1251");
    EXPECT_EQ(*ReadBytes(File()), ArticlesFile(Expected));
    EXPECT_NE(ArticlesFile(Expected), Before) << "the edit reached the file";
}

TEST_F(CodePages, ANewArticleIsStoredInTheCodePage) {
    OpenOn(Encoded(SampleArticles(TLanguage::German), "WINDOWS-1252"));
    Click(Button("ButtonNew"));
    TypeText(Article().EditTitle, QStringLiteral("Über Größen"));
    TypeText(&Memo(), QStringLiteral("Zeile – eins"));
    QTest::keyClick(&Memo(), Qt::Key_Return);
    TypeText(&Memo(), QStringLiteral("œuvre"));
    Click(Article().ButtonOk);
    EXPECT_EQ(
        Form->GetArticles().back(),
        (TArticle{Encoded("Über Größen", "WINDOWS-1252"),
                  "",
                  {Encoded("Zeile – eins", "WINDOWS-1252"), Encoded("œuvre", "WINDOWS-1252")}}));
}

TEST_F(CodePages, ACharacterTheCodePageCannotHoldKeepsTheArticleOpen) {
    struct TCase {
        const char* Name;
        bool New;  // a new article rather than the first one
        QWidget* (*Field)(CodePages&);
        const char* Said;
    };
    const TCase Cases[] = {
        {"title", false, [](CodePages& Test) -> QWidget* { return Test.Article().EditTitle; },
         "The title holds \"\U0001F600\" (U+1F600)"},
        {"text line", true, [](CodePages& Test) -> QWidget* { return &Test.Memo(); },
         "Line 2 of the text holds \"\U0001F600\" (U+1F600)"},
    };
    for (const TCase& Case : Cases) {
        const TArticles Stored = Encoded(SampleArticles(TLanguage::Russian), "WINDOWS-1251");
        OpenOn(Stored);
        if (Case.New)
            Click(Button("ButtonNew"));
        else
            ClickRow(0);
        QWidget* Field = Case.Field(*this);
        Field->setFocus();
        QTest::keyClick(Field, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(Field, Qt::Key_Return);
        // One key event for both halves of the pair, as an input method sends it.
        QTest::sendKeyEvent(QTest::Click, Field, Qt::Key_unknown, QStringLiteral("и \U0001F600"),
                            {});
        const QString Title = Article().GetTitle();
        const QString Text = Memo().toPlainText();
        const QStringList Log = LogLines();
        Click(Article().ButtonOk);
        ASSERT_EQ(Boxes.Shown.size(), 1u) << Case.Name;
        EXPECT_EQ(Boxes.Shown[0].Text,
                  QStringLiteral("%1, which the code page of this collection, windows-1251, "
                                 "cannot hold; the article is not stored.")
                      .arg(QString::fromUtf8(Case.Said)));
        EXPECT_TRUE(Article().isVisible()) << Case.Name;
        EXPECT_EQ(Article().GetTitle(), Title) << Case.Name;
        EXPECT_EQ(Memo().toPlainText(), Text) << Case.Name;
        EXPECT_EQ(LogLines(), Log) << Case.Name;
        EXPECT_EQ(Form->GetArticles(), Stored) << Case.Name;
        EXPECT_EQ(Form->GetIsEdit(), !Case.New) << Case.Name;
        // With the character taken out again, the article is stored.
        QTest::keyClick(Field, Qt::Key_Backspace);
        QTest::keyClick(Field, Qt::Key_Backspace);
        Click(Article().ButtonOk);
        EXPECT_FALSE(Article().isVisible()) << Case.Name;
        EXPECT_EQ(Boxes.Shown.size(), 1u) << Case.Name;
        Boxes.Shown.clear();
        Form.reset();
    }
}

TEST_F(CodePages, AnArticleThatCannotBeStoredKeepsTheWindowOpenAtClosing) {
    const TArticles Stored = Encoded(SampleArticles(TLanguage::Russian), "WINDOWS-1251");
    OpenOn(Stored);
    ClickRow(0);
    QTest::sendKeyEvent(QTest::Click, Article().EditTitle, Qt::Key_unknown,
                        QStringLiteral("\U0001F600"), {});
    const QString Title = Article().GetTitle();
    Boxes.Then(QMessageBox::Save);  // "Store" the unstored changes
    EXPECT_FALSE(CloseWindow());
    ASSERT_EQ(Boxes.Shown.size(), 2u);
    EXPECT_TRUE(Boxes.Shown[1].Text.contains("U+1F600")) << Boxes.Shown[1].Text.toStdString();
    EXPECT_TRUE(Article().isVisible());
    EXPECT_EQ(Article().GetTitle(), Title);
    EXPECT_EQ(ReadBytes(File()), ArticlesFile(Stored)) << "nothing was saved";
}

// Lines that show alike: two line separators (each shown as U+FFFD) next to
// a real U+FFFD in a UTF-8 collection, and the same word in UTF-8 and in
// Windows-1251 in a mixed one.
struct TLookAlike {
    const char* Name;
    std::vector<std::string> Lines;
    TArticles Others;  // the rest of the collection, which decides its code page
};

std::vector<TLookAlike> LookAlikes() {
    const std::string Word = "Статья";
    return {
        {"UTF-8", {"a\xE2\x80\xA8z", "a\xE2\x80\xA9z", "a\xEF\xBF\xBDz", "a\xE2\x80\xA8z"}, {}},
        {"mixed",
         {Word, Encoded(Word, "WINDOWS-1251"), Word, Encoded(Word, "WINDOWS-1251")},
         Encoded(SampleArticles(TLanguage::Russian), "WINDOWS-1251")},
    };
}

class LookAlikeLines : public CodePages {
  protected:
    // Opens article 0 with the lines; the others follow it.
    void OpenWith(const TLookAlike& Case) {
        TArticles Articles = {{"Title", "Ref", Case.Lines}};
        Articles.insert(Articles.end(), Case.Others.begin(), Case.Others.end());
        OpenOn(Articles);
        ClickRow(0);
        ASSERT_EQ(Article().GetTextLine(0), Article().GetTextLine(1)) << Case.Name;
    }
    std::vector<std::string> StoredLines() {
        Click(Article().ButtonOk);
        return Form->GetArticles()[0].Text;
    }
    void Drop(std::vector<std::string>& Lines, std::size_t Line) {
        Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(Line));
    }
};

TEST_F(LookAlikeLines, APlainOkKeepsEveryLinesBytes) {
    for (const TLookAlike& Case : LookAlikes()) {
        OpenWith(Case);
        EXPECT_EQ(StoredLines(), Case.Lines) << Case.Name;
        Form.reset();
    }
}

TEST_F(LookAlikeLines, DeletingALineLeavesTheOthersTheirBytes) {
    for (const TLookAlike& Case : LookAlikes()) {
        for (const int Line : {0, 1}) {
            OpenWith(Case);
            SelectLine(Line);
            QTest::keyClick(&Memo(), Qt::Key_Delete);
            std::vector<std::string> Expected = Case.Lines;
            Drop(Expected, static_cast<std::size_t>(Line));
            EXPECT_EQ(StoredLines(), Expected) << Case.Name << ", line " << Line;
            Form.reset();
        }
    }
}

TEST_F(LookAlikeLines, AnUndoneDeleteBringsTheBytesBack) {
    for (const TLookAlike& Case : LookAlikes()) {
        OpenWith(Case);
        SelectLine(0);
        QTest::keyClick(&Memo(), Qt::Key_Delete);
        QTest::keyClick(&Memo(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(StoredLines(), Case.Lines) << Case.Name;
        Form.reset();
    }
}

TEST_F(LookAlikeLines, EditingALineStoresItsTextAndLeavesTheOthers) {
    for (const TLookAlike& Case : LookAlikes()) {
        OpenWith(Case);
        const QString Shown = Article().GetTextLine(0);
        TypeAtEndOfLine(0, QStringLiteral("!"));
        if (Case.Others.empty()) {
            // The separator shown as U+FFFD would be stored as U+FFFD: refused.
            Click(Article().ButtonOk);
            ASSERT_EQ(Boxes.Shown.size(), 1u) << Case.Name;
            EXPECT_TRUE(Boxes.Shown[0].Text.startsWith(
                QStringLiteral("Line 1 of the text holds \"\uFFFD\" (U+FFFD) in place of bytes")))
                << Boxes.Shown[0].Text.toStdString();
            EXPECT_EQ(Form->GetArticles()[0].Text, Case.Lines) << Case.Name;
            Boxes.Shown.clear();
        } else {
            std::vector<std::string> Expected = Case.Lines;
            Expected[0] = Encoded((Shown + "!").toStdString(), "WINDOWS-1251");
            EXPECT_EQ(StoredLines(), Expected) << Case.Name;
        }
        Form.reset();
        // An edit taken back by hand leaves the line as it was.
        OpenWith(Case);
        TypeAtEndOfLine(1, QStringLiteral("!"));
        QTest::keyClick(&Memo(), Qt::Key_Backspace);
        EXPECT_EQ(StoredLines(), Case.Lines) << Case.Name;
        Form.reset();
    }
}

TEST_F(LookAlikeLines, ALongLineInRowsKeepsItsBytes) {
    // A UTF-8 line of a Windows-1251 collection, long enough to be shown in
    // rows: its key must cover every row.
    std::string Long;
    while (Long.size() < 3 * TMemo::LongLine) Long += "Статья ";
    TArticles Articles = {{"Title", "Ref", {"before", Long, Encoded("после", "WINDOWS-1251")}}};
    const TArticles Russian = Encoded(SampleArticles(TLanguage::Russian), "WINDOWS-1251");
    Articles.insert(Articles.end(), Russian.begin(), Russian.end());
    OpenOn(Articles);
    ClickRow(0);
    ASSERT_GT(Memo().document()->blockCount(), 5) << "the long line is shown in rows";
    EXPECT_EQ(StoredLines(), Articles[0].Text);
    ClickRow(0);
    SelectLine(0);
    QTest::keyClick(&Memo(), Qt::Key_Delete);
    EXPECT_EQ(StoredLines(), (std::vector<std::string>{Long, Articles[0].Text[2]}));
}

TEST_F(CodePages, ALargeCollectionWhoseEightBitFieldsComeLateIsDecidedBeforeUse) {
    // The list is shown after a look at the first articles; the rest is
    // scanned meanwhile, and opening an article waits for its answer.
    const TArticles Russian = SampleArticles(TLanguage::Russian);
    TArticles Articles(3000, TArticle{"Title", "Ref", {"line"}});
    const TArticles Late = Encoded(Russian, "WINDOWS-1251");
    Articles.insert(Articles.end(), Late.begin(), Late.end());
    OpenOn(Articles);
    ClickRow(0);
    const QStringList Log = LogLines();
    const qsizetype Load = Log.indexOf(QStringLiteral("Load - Ok Count = 3006"));
    ASSERT_GE(Load, 0);
    EXPECT_EQ(Log.value(Load + 1), "Code page - windows-1251");
    EXPECT_EQ(Log.count("Code page - windows-1251"), 1);
    EXPECT_EQ(ListRows().mid(3000), Titles(Russian));
    Click(Article().ButtonOk);
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(Form->GetArticles(), Articles);
}
