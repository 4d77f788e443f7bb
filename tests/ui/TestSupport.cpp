#include "TestSupport.h"

#include <fcntl.h>

#include <QAbstractButton>
#include <QTest>
#include <cerrno>

#include "unErrorReport.h"

using namespace kz;

void TypeText(QWidget* Widget, const QString& Text) {
    for (QChar Char : Text)
        QTest::sendKeyEvent(QTest::Click, Widget, Qt::Key_unknown, QString(Char), {});
}

TBoxAnswers::TBoxAnswers() {
    SetMessageBoxRunner([this](QMessageBox& Box) {
        Shown.push_back({Box.icon(), Box.windowTitle(), Box.text(), Box.standardButtons()});
        if (Answers_.empty()) return int(Box.standardButton(Box.escapeButton()));
        const int Answer = Answers_.front()();
        Answers_.pop_front();
        return Answer;
    });
}

TBoxAnswers::~TBoxAnswers() {
    SetMessageBoxRunner({});
}

void TBoxAnswers::Then(int Button, std::function<void()> Before) {
    Answers_.push_back([Button, Before] {
        if (Before) Before();
        return Button;
    });
}

int TFailingOps::Open(const char* Path, int Flags, mode_t Mode) {
    if (FailErrno == 0 || !(Flags & O_CREAT)) return TFileOps::Open(Path, Flags, Mode);
    errno = FailErrno;
    return -1;
}

int TFailingOps::Rename(const char* From, const char* To) {
    if (FailErrno == 0) return TFileOps::Rename(From, To);
    errno = FailErrno;
    return -1;
}

TWindowTest::TWindowTest() = default;

TWindowTest::~TWindowTest() {
    Form.reset();  // the window saves at close, before its folder goes
}

TFormMain& TWindowTest::Open(TFileOps& Ops) {
    Form = std::make_unique<TFormMain>(Folder, Ops);
    Form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    return *Form;
}

QStringList TWindowTest::LogLines() const {
    return Form->MemoLog->toPlainText().split(u'\n');
}

QStringList TWindowTest::ListRows() const {
    QStringList Rows;
    const QAbstractItemModel* Model = Form->FrameList->ListBox1->model();
    for (int Row = 0; Row < Model->rowCount(); ++Row)
        Rows << Model->data(Model->index(Row, 0)).toString();
    return Rows;
}

int TWindowTest::SelectedRow() const {
    const QModelIndexList Rows = Form->FrameList->ListBox1->selectionModel()->selectedRows();
    return Rows.isEmpty() ? -1 : Rows.first().row();
}

void TWindowTest::Click(QAbstractButton* Button) {
    QTest::mouseClick(Button, Qt::LeftButton);
}

void TWindowTest::ClickRow(int Row) {
    QListView* List = Form->FrameList->ListBox1;
    QCoreApplication::processEvents();  // the list lays out its rows when idle
    const QRect Place = List->visualRect(List->model()->index(Row, 0));
    ASSERT_TRUE(Place.isValid()) << "row " << Row << " is not shown";
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, Place.center());
}

bool TWindowTest::CloseWindow() {
    return Form->close();
}

const TArticles ThreeArticles = {
    {"First", "Ref 1", {"a", "b", "c"}},
    {"Second", "Ref 2", {"only line"}},
    {"Third", "", {}},
};

std::string ThreeArticlesFile() {
    return CrLfLines({";Count", "3", ";Article 0", "First", "Ref 1", "3", "a", "b", "c",
                      ";Article 1", "Second", "Ref 2", "1", "only line", ";Article 2", "Third", "",
                      "0"});
}
