// The top-level error report: its title and text, the box it shows, and that
// every way an error can leave a handler reaches it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "WindowTest.h"
#include "unErrorReport.h"

using namespace kz;

TEST(ErrorReport, TitleComesFromTheExecutableName) {
    const std::pair<QString, QString> Cases[] = {
        {"KZ_Articles", "Kz_articles"},
        {"KZ_Articles.exe", "Kz_articles"},
        {"a.b.c", "a"},
        {"ALLCAPS", "Allcaps"},
        {"", ""},
    };
    for (const auto& [Name, Title] : Cases)
        EXPECT_EQ(ErrorReportTitle(Name), Title) << Name.toStdString();
}

TEST(ErrorReport, FullStopIsAddedAfterCharactersThatSortAfterIt) {
    const std::pair<QString, QString> Cases[] = {
        {"File not found", "File not found."},
        {"I/O error 5", "I/O error 5."},
        {"Ends with a slash/", "Ends with a slash/."},
        {"Ошибка", "Ошибка."},
        {"Already ended.", "Already ended."},
        {"Stop!", "Stop!"},
        {"Dash-", "Dash-"},
        {"", ""},
    };
    for (const auto& [Message, Text] : Cases)
        EXPECT_EQ(ErrorReportText(Message), Text) << Message.toStdString();
}

class ErrorReportWindow : public TWindowTest {};

TEST_F(ErrorReportWindow, AnErrorAtStartUpIsReportedAndTheProgramGoesOn) {
    WriteBytes(File(), CrLfLines({";Count", "-1"}));
    Open();
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    const TShownBox& Box = Boxes.Shown[0];
    EXPECT_EQ(Box.Icon, QMessageBox::Critical);
    EXPECT_EQ(Box.Buttons, QMessageBox::Ok);
    EXPECT_EQ(Box.Title,
              ErrorReportTitle(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
    EXPECT_EQ(Box.Text, "Range check error.");
    // The start-up ended at the error: no count logged, the frames as designed.
    EXPECT_FALSE(LogLines().join('\n').contains("Load - Ok"));
    EXPECT_EQ(List().geometry(), QRect(192, 8, 129, 105));
    EXPECT_TRUE(Form->isVisible());
}

TEST_F(ErrorReportWindow, AnErrorInAHandlerEndsOnlyThatHandler) {
    Open();
    // A handler wrapped as the window wraps its own, failing halfway.
    QPushButton Failing;
    bool Finished = false;
    QObject::connect(&Failing, &QPushButton::clicked, Guarded([&Finished] {
        throw EInOutError(101, "Articles.txt");
        Finished = true;
    }));
    Failing.click();
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Boxes.Shown[0].Text, "Disk full.");
    EXPECT_FALSE(Finished);
    // The window goes on working.
    Click(Button("ButtonNew"));
    Click(OkButton());
    EXPECT_EQ(Form->GetArticles().size(), 1u);
}

namespace {

// An object whose every event handler fails.
class TFailingObject : public QObject {
  public:
    bool event(QEvent*) override { throw std::runtime_error("Handler failed"); }
};

}  // namespace

TEST(ErrorReport, AnErrorReachingTheEventLoopIsReported) {
    TBoxAnswers Boxes;
    TFailingObject Object;
    QCoreApplication::postEvent(&Object, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&Object);
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text, "Handler failed.");
}

TEST(ErrorReport, TheBoxIsModalAndOkClosesIt) {
    TModalBoxes Modal;  // answers the real box while it runs, and never waits for ever
    Modal.Then(QMessageBox::Ok);
    try {
        throw std::bad_alloc();
    } catch (...) {
        ReportCurrentException();
    }
    ASSERT_EQ(Modal.Shown.size(), 1u);
    EXPECT_EQ(Modal.Shown[0].Text, "Out of memory.");
    EXPECT_EQ(Modal.Shown[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Modal.Shown[0].Buttons, QMessageBox::Ok);
    EXPECT_EQ(Modal.TimedOut, 0);
}
