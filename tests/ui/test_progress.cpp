// The start that shows a window at once: the load's progress in a window of
// its own while a large file is read (here a slow disk), the main window once
// it is read; a close during the load that stops it and saves nothing; the
// save at closing with its progress while the event loop goes on; and a
// second copy that waits its turn for the lock and says so.
#include <sys/wait.h>

#include <QAccessible>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FaultOps.h"
#include "Processes.h"
#include "WindowTest.h"
#include "reliability_fixture.h"
#include "unFolderLock.h"
#include "unJournal.h"
#include "unMain.h"

using namespace kz;
using namespace std::chrono_literals;

namespace {

using TClock = std::chrono::steady_clock;

// Count articles of about 280 bytes each: 20,000 make six blocks of the load.
TArticles LargeCollection(std::size_t Count) {
    TArticles Articles;
    for (std::size_t Index = 0; Index < Count; ++Index)
        Articles.push_back(Art("Article " + std::to_string(Index), "Ref",
                               {std::string(240, 'x') + std::to_string(Index)}));
    return Articles;
}

bool IsArticlesFile(const std::string& Path) {
    return fs::path(Path).filename() == ArticlesFileName;
}

// What the progress window tells assistive technology: its bar's name and value.
struct TToldProgress {
    QString Name;
    double Value = 0;
};

std::optional<TToldProgress> ToldProgress(QWidget* Window) {
    if (!Window || !Window->isVisible()) return std::nullopt;
    auto* Bar = Window->findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
    QAccessibleInterface* Told = Bar ? QAccessible::queryAccessibleInterface(Bar) : nullptr;
    if (!Told || !Told->valueInterface()) return std::nullopt;
    return TToldProgress{Told->text(QAccessible::Name),
                         Told->valueInterface()->currentValue().toDouble()};
}

// The visible top-level window named ProgressWindow, if any.
QWidget* ShownProgressWindow() {
    for (QWidget* Top : QApplication::topLevelWidgets())
        if (Top->objectName() == QStringLiteral("ProgressWindow") && Top->isVisible()) return Top;
    return nullptr;
}

// The distinct values of Told, in order, failing where one goes back.
std::vector<double> Moves(const std::vector<TToldProgress>& Told) {
    std::vector<double> Values;
    for (const TToldProgress& One : Told) {
        if (!Values.empty()) {
            EXPECT_GE(One.Value, Values.back()) << "the progress went back";
        }
        if (Values.empty() || One.Value != Values.back()) Values.push_back(One.Value);
    }
    return Values;
}

}  // namespace

class StartUp : public TWindowTest {
  protected:
    // Every read of "Articles.txt" takes Delay from now on.
    void SlowReads(std::chrono::milliseconds Delay) {
        Faults.BeforeRead = [Delay](const std::string& Path) {
            if (IsArticlesFile(Path)) std::this_thread::sleep_for(Delay);
        };
    }
    // The window started as the program starts it: shown once loaded.
    void OpenShown() {
        Form = std::make_unique<TFormMain>(Folder, Faults, nullptr, TStartUp::Shown);
    }
    // Runs the event loop until the load has ended, at most Limit; what the
    // progress window told meanwhile.
    std::vector<TToldProgress> WhileLoading(std::chrono::milliseconds Limit = 20s) {
        std::vector<TToldProgress> Told;
        const auto Deadline = TClock::now() + Limit;
        while (Form->Loading() && TClock::now() < Deadline) {
            EXPECT_FALSE(Form->isVisible()) << "the window is shown before its articles";
            if (auto Now = ToldProgress(Form->ProgressWindow())) Told.push_back(*Now);
            QTest::qWait(40);
        }
        EXPECT_FALSE(Form->Loading()) << "the load did not end";
        return Told;
    }
    // Runs the event loop until the progress window is up.
    QWidget* UntilProgressShown() {
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return ToldProgress(Form->ProgressWindow()).has_value(); }, 5000))
            << "no progress window";
        return Form->ProgressWindow();
    }
};

namespace {

struct TLoadCase {
    const char* Name;
    std::size_t Count;
    std::chrono::milliseconds ReadDelay;
    bool ProgressShown;
};

void PrintTo(const TLoadCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class LoadProgress : public StartUp, public testing::WithParamInterface<TLoadCase> {};

}  // namespace

// A load that takes a while shows a window of its own at once, telling how
// far it is (to a screen reader as the bar's name and value) as it goes, and
// the main window takes its place, as designed, once the articles are read;
// a quick one shows none.
TEST_P(LoadProgress, IsShownWhileALongLoadRunsThenTheList) {
    const TLoadCase& Case = GetParam();
    const TArticles Articles = LargeCollection(Case.Count);
    WriteBytes(File(), SavedBytes(Articles));
    SlowReads(Case.ReadDelay);
    OpenShown();
    const std::vector<TToldProgress> Told = WhileLoading();
    if (Case.ProgressShown) {
        ASSERT_FALSE(Told.empty()) << "no progress was shown while the load ran";
        EXPECT_TRUE(Told.front().Name.startsWith(
            QStringLiteral("Reading the articles of \"%1\": ").arg(Text(File()))))
            << Told.front().Name.toStdString();
        EXPECT_GE(Moves(Told).size(), 3u) << "the progress did not move as the file was read";
        std::set<QString> Names;
        for (const TToldProgress& One : Told) Names.insert(One.Name);
        EXPECT_GE(Names.size(), 3u) << "the amount read was not told anew";
    } else {
        EXPECT_TRUE(Told.empty()) << "a progress window for a quick load";
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    EXPECT_EQ(Form->ProgressWindow(), nullptr) << "the progress stays after the load";
    EXPECT_EQ(ShownProgressWindow(), nullptr);
    EXPECT_EQ(LogLines().mid(2),
              QStringList{QStringLiteral("Load - Ok Count = %1").arg(Case.Count)});
    EXPECT_EQ(ListBox()->model()->rowCount(), static_cast<int>(Case.Count));
    EXPECT_TRUE(List().isVisible());
    EXPECT_EQ(Form->GetArticles(), TCollection(Articles));
}

INSTANTIATE_TEST_SUITE_P(StartUp, LoadProgress,
                         testing::Values(TLoadCase{"Quick", 3, 0ms, false},
                                         TLoadCase{"Slow", 20000, 60ms, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

namespace {

struct TStopCase {
    const char* Name;
    std::function<void(TFormMain&, QWidget& Progress)> Stop;
};

void PrintTo(const TStopCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class StopDuringLoad : public StartUp, public testing::WithParamInterface<TStopCase> {};

}  // namespace

// Each way of closing during the load stops it at once, and nothing is
// written: "Articles.txt" stays byte for byte, no partial scratch copy or
// journal is left, and the log says the load was stopped.
TEST_P(StopDuringLoad, LeavesTheFileAsItWas) {
    const std::string Bytes = SavedBytes(LargeCollection(20000));
    WriteBytes(File(), Bytes);
    SlowReads(60ms);
    OpenShown();
    QWidget* Progress = UntilProgressShown();
    ASSERT_NE(Progress, nullptr);
    ASSERT_TRUE(Form->Loading());
    Faults.Reset();
    const auto Asked = TClock::now();
    GetParam().Stop(*Form, *Progress);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Form->Loading(); }, 3000));
    EXPECT_LT(TClock::now() - Asked, 2s) << "the load took long to stop";
    Form.reset();
    EXPECT_EQ(ShownProgressWindow(), nullptr);
    EXPECT_EQ(ReadBytes(File()), Bytes);
    EXPECT_EQ(Faults.Calls(TOp::Rename), 0) << "something was put in place";
    EXPECT_FALSE(fs::exists(Folder / ScratchFileName)) << "a copy of part of the file is left";
    EXPECT_FALSE(fs::exists(Folder / JournalFileName));
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, StopDuringLoad,
    testing::Values(
        TStopCase{"StopButton",
                  [](TFormMain&, QWidget& Progress) {
                      QTest::mouseClick(
                          Progress.findChild<QPushButton*>(QStringLiteral("ButtonStop")),
                          Qt::LeftButton);
                  }},
        TStopCase{"Escape", [](TFormMain&,
                               QWidget& Progress) { QTest::keyClick(&Progress, Qt::Key_Escape); }},
        TStopCase{"ProgressWindowClosed", [](TFormMain&, QWidget& Progress) { Progress.close(); }},
        TStopCase{"Signal", [](TFormMain& Form, QWidget&) { Form.RequestClose(false); }},
        TStopCase{"SessionEnd", [](TFormMain& Form, QWidget&) { Form.RequestClose(true); }},
        TStopCase{"MainWindowClosed", [](TFormMain& Form, QWidget&) { Form.close(); }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

namespace {

// A signal to the program, or with none the display taken away.
struct TSignalCase {
    const char* Name;
    int Signal;
};

void PrintTo(const TSignalCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class SignalDuringLoad : public StoreFolder, public testing::WithParamInterface<TSignalCase> {};

}  // namespace

// The real program, its load slowed: a signal during the load, or its
// display going away, ends it within two seconds, "Articles.txt" byte for
// byte as it was, and it says so.
TEST_P(SignalDuringLoad, EndsTheProgramUnsaved) {
    const std::string Bytes = SavedBytes(LargeCollection(20000));
    WriteBytes(File(), Bytes);
    const bool DisplayGoes = GetParam().Signal == 0;
    if (DisplayGoes && !TXServer::Installed()) GTEST_SKIP() << "no Xvfb";
    std::optional<TXServer> Server;
    const QByteArray Platform = qgetenv("QT_QPA_PLATFORM"), Display = qgetenv("DISPLAY");
    if (DisplayGoes) {
        Server.emplace();
        ASSERT_FALSE(Server->Display().empty()) << "Xvfb did not start";
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", QByteArray::fromStdString(Server->Display()));
    }
    TDriverProcess Program({KZ_START_DRIVER, Folder.string(), "60"});
    qputenv("QT_QPA_PLATFORM", Platform);
    qputenv("DISPLAY", Display);
    std::string Line, Said;
    const auto Deadline = TClock::now() + 20s;
    // The count and the first blocks read: well into the load.
    for (int Reads = 0; Reads < 3 && Program.NextLine(Line, Deadline);)
        if (Line == "R") ++Reads;
    const auto Sent = TClock::now();
    if (DisplayGoes)
        Server->Stop();
    else
        Program.Signal(GetParam().Signal);
    while (Program.NextLine(Line, Deadline))
        if (Line != "R") Said += Line + "\n";
    const int Status = Program.Wait();
    EXPECT_LT(TClock::now() - Sent, 2s) << "the program took long to end";
    // Qt ends the process with status 1 when its display goes.
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == (DisplayGoes ? 1 : 0)) << Status;
    EXPECT_NE(Said.find("Load - stopped before \"" + File().string() + "\" was read whole"),
              std::string::npos)
        << Said;
    EXPECT_EQ(ReadBytes(File()), Bytes);
    EXPECT_FALSE(fs::exists(Folder / ScratchFileName));
    EXPECT_FALSE(fs::exists(Folder / JournalFileName));
}

INSTANTIATE_TEST_SUITE_P(StartUp, SignalDuringLoad,
                         testing::Values(TSignalCase{"Term", SIGTERM}, TSignalCase{"Int", SIGINT},
                                         TSignalCase{"Hup", SIGHUP}, TSignalCase{"DisplayGone", 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// What the save at closing showed, looked at every 40 ms while it ran.
struct TSaveSeen {
    std::vector<TToldProgress> Told;
    int Ticks = 0;
    TClock::duration LongestGap{};
    bool WindowWentEarly = false;  // the main window went before the save was done
};

class SaveProgress : public StartUp {
  protected:
    // Closes the window, looking at it meanwhile; Each runs at every look.
    TSaveSeen CloseLooking(const std::function<void()>& Each = {}) {
        TSaveSeen Seen;
        QTimer Look;
        auto Last = TClock::now();
        QObject::connect(&Look, &QTimer::timeout, [&] {
            const auto Now = TClock::now();
            Seen.LongestGap = std::max(Seen.LongestGap, Now - Last);
            Last = Now;
            ++Seen.Ticks;
            if (!Form->isVisible()) Seen.WindowWentEarly = true;
            if (auto Told = ToldProgress(ShownProgressWindow())) Seen.Told.push_back(*Told);
            if (Each) Each();
        });
        Look.start(40);
        EXPECT_TRUE(CloseWindow());
        return Seen;
    }
};

// A save that takes more than a moment shows how far it is, the window
// answering the desktop meanwhile (its event loop runs) and staying until
// the file is in place, whole.
TEST_F(SaveProgress, IsShownWhileTheEventLoopGoesOn) {
    TArticles Articles = LargeCollection(20000);
    WriteBytes(File(), SavedBytes(Articles));
    Open(Faults);
    Form->SetSaveProgressDelay(100ms);
    StoreNewArticle(QStringLiteral("Added"));
    Articles.push_back(Art("Added", ""));
    Faults.BeforeWrite = [](const std::string& Path) {
        if (IsTempFileName(fs::path(Path).filename())) std::this_thread::sleep_for(250ms);
    };
    const TSaveSeen Seen = CloseLooking();
    EXPECT_GE(Seen.Ticks, 10) << "the event loop did not run while saving";
    EXPECT_LT(Seen.LongestGap, 500ms) << "the event loop stood still while saving";
    EXPECT_FALSE(Seen.WindowWentEarly) << "the window went before the file was in place";
    ASSERT_FALSE(Seen.Told.empty()) << "no progress was shown";
    EXPECT_TRUE(Seen.Told.front().Name.startsWith(
        QStringLiteral("Saving the articles to \"%1\": ").arg(Text(File()))))
        << Seen.Told.front().Name.toStdString();
    EXPECT_GE(Moves(Seen.Told).size(), 2u) << "the progress did not move as the file was written";
    EXPECT_EQ(ShownProgressWindow(), nullptr) << "the progress stays after the save";
    EXPECT_EQ(ReadBytes(File()), SavedBytes(Articles));
}

// A second copy on the same folder, whose lock another holds, waits its turn
// and says so: the load (until its patience ends, then it reads without the
// lock, as it always did) and the save (until the other lets go).
TEST_F(StartUp, ASecondCopyWaitsForTheLockAndSaysSo) {
    const TArticles Articles = LargeCollection(20);
    WriteBytes(File(), SavedBytes(Articles));
    std::optional<TFolderLock> Other(std::in_place, TFileOps::System(), Folder, File());
    ASSERT_FALSE(Other->Busy());
    OpenShown();
    const std::vector<TToldProgress> Told = WhileLoading();
    ASSERT_FALSE(Told.empty());
    EXPECT_TRUE(Told.front().Name.startsWith(
        QStringLiteral("Waiting for another copy of the program, which is reading or saving \"%1\"")
            .arg(Text(File()))))
        << Told.front().Name.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    EXPECT_TRUE(
        LogLines().join(u'\n').contains(QStringLiteral("was read without waiting for the lock")));
    EXPECT_EQ(Form->GetArticles(), TCollection(Articles));

    Form->SetSaveProgressDelay(0ms);
    bool SawWaiting = false;
    QTimer Look;
    QObject::connect(&Look, &QTimer::timeout, [&] {
        const auto Now = ToldProgress(ShownProgressWindow());
        if (!Now || !Now->Name.startsWith(QStringLiteral("Waiting for another copy"))) return;
        SawWaiting = true;
        Other.reset();  // the other copy is done
    });
    Look.start(20);
    EXPECT_TRUE(CloseWindow());
    EXPECT_TRUE(SawWaiting) << "the save did not say that it waits";
    EXPECT_EQ(ReadBytes(File()), SavedBytes(Articles));
}
