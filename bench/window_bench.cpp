// Drives the real main window on the offscreen platform along every path whose
// cost grows with the collection or with one article, and prints each figure
// beside the floor it is measured against in the same run.
// Usage: window_bench [--dir FOLDER] [--shape long|short] [--start-up-only]
// [--close-only] [--rounds N] [ARTICLES...] (default 100000 and 1000000 articles of both
// shapes, in a temporary folder under FOLDER), or window_bench --over-limit
// [ARTICLES...] (default 10,000,000 short articles). The start-up is the real
// program's, from exec until its list is painted, seen through mapped_probe
// preloaded into it, after the page cache was dropped; run it under taskset to
// hold it to fewer processors.
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "WindowDriver.h"
#include "generate.h"
#include "support.h"
#include "unApplication.h"
#include "unErrorReport.h"
#include "unJournal.h"
#include "unMain.h"
#include "unMemory.h"
#include "unStore.h"

using namespace kz;

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr double Mb = 1024.0 * 1024.0;
constexpr double OneMillisecond = 1e-3;

// "median (fastest-slowest)" of Values scaled by Scale.
std::string Spread(const std::vector<double>& Values, double Scale = 1, int Decimals = 3) {
    const TStats Stats = StatsOf(Values);
    char Text[64];
    std::snprintf(Text, sizeof Text, "%.*f (%.*f-%.*f)", Decimals, Stats.Median / Scale, Decimals,
                  Stats.Min / Scale, Decimals, Stats.Max / Scale);
    return Text;
}

double Median(const std::vector<double>& Values) {
    return StatsOf(Values).Median;
}

void Progress(const std::string& Step) {
    static const auto Start = std::chrono::steady_clock::now();
    std::cerr << "window_bench: "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count()
              << " s: " << Step << '\n';
}

QWidget* ListViewport(TFormMain& Form) {
    return TitleList(Form)->viewport();
}

std::vector<QWidget*> ArticleWidgets(TFormMain& Form) {
    return {TitleEdit(Form), TextEdit(Form)->viewport()};
}

// The user's click on a title: the list's selection becomes that row.
void OpenRow(TFormMain& Form, int Row) {
    QListView* List = TitleList(Form);
    ShownAfter(ArticleWidgets(Form), [&] { SelectRow(*List, Row); });
}

void ClickOk(TFormMain& Form) {
    ShownAfter({ListViewport(Form)}, [&] { OkButton(Form)->click(); });
}

void BackToList(TFormMain& Form) {
    QPushButton* Refresh = WindowButton(Form, "ButtonRefresh");
    // A list already shown is not painted again: "Refresh" changes nothing there.
    if (ListViewport(Form)->isVisible()) return Refresh->click();
    ShownAfter({ListViewport(Form)}, [&] { Refresh->click(); });
}

// The window on Folder, shown with its list painted.
std::unique_ptr<TFormMain> OpenWindow(const fs::path& Folder) {
    auto Form = std::make_unique<TFormMain>(Folder);
    ShowWithList(*Form);
    return Form;
}

// A new collection in Folder; the journal an earlier window left goes with the old one.
void SaveFile(const fs::path& Folder, const TArticles& Articles) {
    fs::remove(Folder / ArticlesFileName);
    fs::remove(Folder / kz::JournalFileName);
    TArticleStore(Folder).SaveArticles(Articles);
}

int ApplicationArgc = 1;
char ApplicationName[] = "window_bench";
char* ApplicationArgv[] = {ApplicationName, nullptr};

// A box would wait for a user who is not there: every one ends the run.
void FailOnMessageBoxes() {
    SetMessageBoxRunner([](QMessageBox& Box) -> int {
        std::cerr << "window_bench: the window reported: " << Box.text().toStdString() << '\n';
        std::_Exit(2);
    });
}

// ---- Fresh processes: one start-up or one load ----

// False once the page cache could not be dropped before a run.
bool CacheDropped = true;

// Before each timed run: no scratch copy left by an earlier one to free,
// nothing left to write back, and the page cache dropped, as at a user's first
// start of the day.
void Prepare(const fs::path& Folder) {
    fs::remove(Folder / ScratchFileName);
    CacheDropped = DropCaches() && CacheDropped;
}

// One fresh run of the store's load alone, in a child process.
TChildRun RunLoad(const fs::path& Folder) {
    Prepare(Folder);
    return LoadInAChild(Folder);
}

// The real program in Folder on the offscreen platform, with mapped_probe
// preloaded; Probe is the probe's mode ("" for the list shown).
std::string ProgramCommand(const fs::path& Folder, const std::string& Probe = "") {
    return "cd " + Quote(Folder) + " && QT_QPA_PLATFORM=offscreen KZ_PROBE=" + Probe +
           " LD_PRELOAD=" + Quote(KZ_MAPPED_PROBE) + " exec " + Quote(KZ_PROGRAM);
}

// One run of the real program in Folder, from exec until its list is painted,
// and the peak memory it had by then.
TChildRun RunProgram(const fs::path& Folder) {
    const std::string Command = ProgramCommand(Folder);
    Prepare(Folder);
    unsigned long long Peak = 0;
    int Got = 0;
    FILE* Child = nullptr;
    const double Time = Seconds([&] {
        Child = popen(Command.c_str(), "r");
        if (Child) Got = std::fscanf(Child, "%llu", &Peak);
    });
    if (!Child) throw std::runtime_error("cannot start " + Command);
    if (pclose(Child) != 0 || Got != 1) throw std::runtime_error("failed: " + Command);
    return {Time, Peak};
}

// What a load cannot go below: the file copied to a new scratch copy, and that
// copy read back.
double RunFloor(const fs::path& Folder) {
    const fs::path File = Folder / ArticlesFileName, Scratch = Folder / ScratchFileName;
    Prepare(Folder);
    const double Time = Seconds([&] {
        Shell("cat " + Quote(File) + " > " + Quote(Scratch) + "; cat " + Quote(Scratch) +
              " > /dev/null");
    });
    fs::remove(Scratch);
    return Time;
}

// ---- The collection: start-up, a click on a title, "Ok", closing ----

// Each figure holds one value a round.
struct TFigures {
    TShape Shape = TShape::Long;
    bool StartUpOnly = false, CloseOnly = false;
    std::size_t Articles = 0, FileBytes = 0;
    std::size_t PeakBytes = 0, LoadPeakBytes = 0;  // the highest of the rounds
    std::vector<double> StartUp, Load, Floor;
    std::vector<double> Click, Ok, NewOk, Save, Copy, CopySync;
    // The real program's close, a fresh process each round: until the file is
    // in place and until the process has ended; the same after another
    // program changed one article on disk (the close merges), and its peak.
    std::vector<double> CloseInPlace, Close, MergeInPlace, MergeEnded;
    std::size_t MergePeakBytes = 0;
    double Journal = 0;  // the journal's append and flush alone, part of "Ok" (best of a few)
};

// The journal's part of "Ok": one stored article appended and flushed, in a
// journal that already holds one (the first append also creates the file).
double MeasureJournal(const fs::path& Folder, const TArticle& Article) {
    const fs::path Own = Folder / "journal-bench";
    fs::create_directory(Own);
    double Time = 0;
    {
        kz::TJournal Journal(Own);
        kz::TCollection None;
        Journal.Start(None);
        Journal.Store({false, 0, Article});
        Time = Best([&] { Journal.Store({true, 0, Article}); }, [] {});
    }
    fs::remove_all(Own);
    return Time;
}

// The user's "New", the title typed (untimed), and "Ok": each step until it is
// shown; "Ok" then lays out every row of the list again.
double NewAndOk(TFormMain& Form, int Edit) {
    BackToList(Form);
    QPushButton* New = WindowButton(Form, "ButtonNew");
    const double Opened = Seconds([&] { ShownAfter(ArticleWidgets(Form), [&] { New->click(); }); });
    TitleEdit(Form)->setText(QStringLiteral("New title %1").arg(Edit));
    return Opened + Seconds([&] { ClickOk(Form); });
}

void MeasureWindow(const fs::path& Folder, int RoundCount, TFigures& Figures) {
    std::unique_ptr<TFormMain> Form = OpenWindow(Folder);
    const int Row = static_cast<int>(Figures.Articles / 2);
    int Edits = 0;
    // An edit of the article at Row, its title typed, waiting for "Ok".
    const auto Edit = [&] {
        BackToList(*Form);
        OpenRow(*Form, Row);
        TitleEdit(*Form)->setText(QStringLiteral("Changed title %1").arg(++Edits));
    };
    for (int Round = 0; Round < RoundCount; ++Round) {
        BackToList(*Form);
        Figures.Click.push_back(Seconds([&] { OpenRow(*Form, Row); }));
        Edit();
        Figures.Ok.push_back(Seconds([&] { ClickOk(*Form); }));
    }
    if (Form->GetArticles().size() != Figures.Articles ||
        Form->GetArticles().Article(Row).Title != "Changed title " + std::to_string(Edits))
        throw std::runtime_error("\"Ok\" did not store the article in place");
    if (!fs::exists(Folder / kz::JournalFileName))
        throw std::runtime_error("\"Ok\" did not write the journal");
    Figures.Journal = MeasureJournal(Folder, Form->GetArticles().Article(Row));
    for (int Round = 0; Round < RoundCount; ++Round)
        Figures.NewOk.push_back(NewAndOk(*Form, Round));
    if (Form->GetArticles().size() != Figures.Articles + RoundCount)
        throw std::runtime_error("\"New\" and \"Ok\" did not add the articles");
    // The store's own save of the same collection; its first save keeps a
    // backup, since this store never loaded the file, and is not timed.
    TArticleStore Store(Folder);
    Store.SaveArticles(Form->GetArticles());
    for (int Round = 0; Round < RoundCount; ++Round) {
        Settle();
        Figures.Save.push_back(Seconds([&] { Store.SaveArticles(Form->GetArticles()); }));
    }
}

// ---- Closing, in a fresh process ----

struct TCloseRun {
    double InPlace = 0, Ended = 0;  // from the close until the file is in place, until the end
    std::size_t PeakBytes = 0;      // the process's, over its whole run
};

// Waits until a file named Name is renamed into the folder that Watch watches.
void AwaitMovedIn(int Watch, const std::string& Name) {
    alignas(inotify_event) char Events[64 << 10];
    for (;;) {
        const ssize_t Got = read(Watch, Events, sizeof Events);
        if (Got <= 0) throw std::runtime_error("the folder's watch failed");
        for (ssize_t At = 0; At < Got;) {
            const auto* Event = reinterpret_cast<const inotify_event*>(Events + At);
            if (Event->len && Name == Event->name) return;
            At += static_cast<ssize_t>(sizeof(inotify_event) + Event->len);
        }
    }
}

// The real program started on Folder; once its list is shown, Change (when
// given) changes the file as another program would, and the window is closed
// as by a click on its close button, any box answered at once.
TCloseRun RunClose(const fs::path& Folder, const std::function<void()>& Change) {
    // A file changed within a second before it is read may change again with
    // the same time stamp, and the close would read it whole to tell: a user
    // opens a file written longer ago.
    const auto Written = fs::last_write_time(Folder / ArticlesFileName);
    while (fs::file_time_type::clock::now() - Written < std::chrono::milliseconds(1500))
        usleep(100'000);
    int ToChild[2], FromChild[2];
    if (pipe(ToChild) != 0 || pipe(FromChild) != 0) throw std::runtime_error("no pipe");
    const std::string Command = ProgramCommand(Folder, "close");
    const pid_t Child = fork();
    if (Child == 0) {
        dup2(ToChild[0], STDIN_FILENO);
        dup2(FromChild[1], STDOUT_FILENO);
        for (int Fd : {ToChild[0], ToChild[1], FromChild[0], FromChild[1]}) close(Fd);
        execl("/bin/sh", "sh", "-c", Command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ToChild[0]);
    close(FromChild[1]);
    if (Child < 0) throw std::runtime_error("cannot start " + Command);
    FILE* From = fdopen(FromChild[0], "r");
    char Line[256] = "";
    if (!From || !std::fgets(Line, sizeof Line, From) || std::strcmp(Line, "shown\n") != 0)
        throw std::runtime_error("the program did not show its list: " + std::string(Line));
    if (Change) Change();
    Settle();
    const int Watch = inotify_init1(IN_CLOEXEC);
    if (Watch < 0 || inotify_add_watch(Watch, Folder.c_str(), IN_MOVED_TO) < 0)
        throw std::runtime_error("cannot watch " + Folder.string());
    TCloseRun Run;
    const auto Start = std::chrono::steady_clock::now();
    const auto Since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    };
    if (write(ToChild[1], "c", 1) != 1) throw std::runtime_error("cannot ask for the close");
    AwaitMovedIn(Watch, ArticlesFileName);
    Run.InPlace = Since();
    int Status = 0;
    struct rusage Usage {};
    if (wait4(Child, &Status, 0, &Usage) != Child) throw std::runtime_error("lost the program");
    Run.Ended = Since();
    Run.PeakBytes = static_cast<std::size_t>(Usage.ru_maxrss) * 1024;
    close(Watch);
    close(ToChild[1]);
    std::fclose(From);
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        throw std::runtime_error("the program did not end well after its close");
    return Run;
}

// Another program's save of File with the title of its middle article changed.
void ChangeOneArticle(const fs::path& File, std::size_t Articles, int Round) {
    std::string Bytes;
    {
        std::ifstream In(File, std::ios::binary);
        Bytes.assign(std::istreambuf_iterator<char>(In), {});
    }
    const std::string Mark = "\r\n;Article " + std::to_string(Articles / 2) + "\r\n";
    const std::size_t Title = Bytes.find(Mark);
    if (Title == std::string::npos) throw std::runtime_error("no middle article in the file");
    Bytes.insert(Bytes.find("\r\n", Title + Mark.size()),
                 " (changed there " + std::to_string(Round) + ")");
    const fs::path Temp = File.string() + ".other";
    std::ofstream(Temp, std::ios::binary)
        .write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    fs::rename(Temp, File);
}

// Removes the backups the merging closes kept.
void RemoveBackups(const fs::path& Folder) {
    for (const fs::directory_entry& Entry : fs::directory_iterator(Folder))
        if (Entry.path().filename().string().find(".~") != std::string::npos)
            fs::remove(Entry.path());
}

// Side by side in each round: the file copied, copied and flushed, closed
// by the program as loaded, and closed after another program changed it.
void MeasureClose(const fs::path& Folder, int RoundCount, TFigures& Figures) {
    const fs::path File = Folder / ArticlesFileName, Copy = Folder / "copy.txt";
    for (int Round = 0; Round < RoundCount; ++Round) {
        Progress("closing, round " + std::to_string(Round + 1));
        const TCopyFloors Floors = CopyFloors(File, Copy);
        Figures.Copy.push_back(Floors.Copy);
        Figures.CopySync.push_back(Floors.CopySync);
        const TCloseRun Plain = RunClose(Folder, {});
        Figures.CloseInPlace.push_back(Plain.InPlace);
        Figures.Close.push_back(Plain.Ended);
        Settle();
        const TCloseRun Merging =
            RunClose(Folder, [&] { ChangeOneArticle(File, Figures.Articles, Round); });
        Figures.MergeInPlace.push_back(Merging.InPlace);
        Figures.MergeEnded.push_back(Merging.Ended);
        Figures.MergePeakBytes = std::max(Figures.MergePeakBytes, Merging.PeakBytes);
        RemoveBackups(Folder);
        Settle();
    }
}

TFigures MeasureCollection(const fs::path& Folder, std::size_t Count, TShape Shape,
                           bool StartUpOnly, bool CloseOnly, int RoundCount) {
    Progress("measuring " + std::to_string(Count) + " articles of the " + ShapeName(Shape) +
             " shape");
    TFigures Figures;
    Figures.Shape = Shape;
    Figures.StartUpOnly = StartUpOnly;
    Figures.CloseOnly = CloseOnly;
    Figures.Articles = Count;
    // Short articles are written a piece at a time: 10,000,000 of them as
    // strings would take more memory than the program that loads them.
    if (Shape == TShape::Short)
        WriteShortArticles(Folder / ArticlesFileName, Count);
    else
        SaveFile(Folder, Generate(Count, Shape));
    Figures.FileBytes = fs::file_size(Folder / ArticlesFileName);
    // Side by side: each round runs the floor, the load and the start-up once.
    for (int Round = 0; Round < (CloseOnly ? 0 : RoundCount); ++Round) {
        Figures.Floor.push_back(RunFloor(Folder));
        const TChildRun Load = RunLoad(Folder), StartUp = RunProgram(Folder);
        Figures.Load.push_back(Load.Seconds);
        Figures.StartUp.push_back(StartUp.Seconds);
        Figures.LoadPeakBytes = std::max(Figures.LoadPeakBytes, Load.PeakBytes);
        Figures.PeakBytes = std::max(Figures.PeakBytes, StartUp.PeakBytes);
    }
    if (!StartUpOnly) {
        MeasureClose(Folder, RoundCount, Figures);
        if (!CloseOnly) MeasureWindow(Folder, RoundCount, Figures);
    }
    for (const fs::directory_entry& Entry : fs::directory_iterator(Folder))
        fs::remove(Entry.path());
    return Figures;
}

// ---- A file over the memory limit: the time until the box ----

struct TOverLimit {
    std::size_t Articles = 0, FileBytes = 0;
    std::vector<double> UntilBox;
    std::string Box, After;  // the box's text and the window afterwards, from the last round
};

// The real program on a file of Count short articles, their text lines
// repeated until the file is larger than the load may take in memory (half of
// the machine's): the time from exec until its message box is shown, and the
// window's state once the box is answered.
TOverLimit MeasureOverLimit(const fs::path& Folder, std::size_t Count, int RoundCount) {
    TOverLimit Figures;
    Figures.Articles = Count;
    fs::remove(Folder / kz::JournalFileName);
    constexpr std::size_t Sample = 10'000;
    WriteShortArticles(Folder / ArticlesFileName, Sample);
    const double PerArticle =
        static_cast<double>(fs::file_size(Folder / ArticlesFileName)) / Sample;
    const double Limit = static_cast<double>(sysconf(_SC_PHYS_PAGES)) *
                         static_cast<double>(sysconf(_SC_PAGE_SIZE)) / 2;
    const auto Copies = static_cast<std::size_t>(
        std::ceil(1.3 * Limit / (PerArticle * static_cast<double>(Count))));
    Progress("writing " + std::to_string(Count) + " short articles, their text " +
             std::to_string(Copies) + " times over");
    WriteShortArticles(Folder / ArticlesFileName, Count, std::max<std::size_t>(Copies, 1));
    Figures.FileBytes = fs::file_size(Folder / ArticlesFileName);
    const std::string Command = ProgramCommand(Folder, "box");
    for (int Round = 0; Round < RoundCount; ++Round) {
        Progress("starting the program on it, round " + std::to_string(Round + 1));
        Prepare(Folder);
        char Line[4096] = "";
        FILE* Child = nullptr;
        Figures.UntilBox.push_back(Seconds([&] {
            Child = popen(Command.c_str(), "r");
            if (Child && !std::fgets(Line, sizeof Line, Child)) Line[0] = 0;
        }));
        if (!Child) throw std::runtime_error("cannot start " + Command);
        Figures.Box = Line;
        if (!std::fgets(Line, sizeof Line, Child)) Line[0] = 0;
        Figures.After = Line;
        pclose(Child);
        if (!Figures.Box.starts_with("box "))
            throw std::runtime_error("the program showed no box: " + Figures.Box);
    }
    for (const fs::directory_entry& Entry : fs::directory_iterator(Folder))
        fs::remove(Entry.path());
    return Figures;
}

void PrintOverLimit(const TOverLimit& Row, int RoundCount) {
    std::printf("%s\n", Conditions(CacheDropped).c_str());
    std::printf(
        "Over the memory limit: %zu short articles, %.1f MB; exec until the box is shown s %s "
        "(median, fastest-slowest of %d)\n",
        Row.Articles, Row.FileBytes / Mb, Spread(Row.UntilBox).c_str(), RoundCount);
    std::printf("  the box: %s", Row.Box.c_str());
    std::printf("  the window afterwards: %s", Row.After.c_str());
}

// ---- One long article: 10,000 and 100,000 text lines ----

struct TLongArticle {
    std::size_t Lines = 0, TextBytes = 0;
    double Open = 0, Store = 0, Floor = 0;
};

// Three articles, the middle one of Lines text lines.
TArticles WithLongArticle(std::size_t Lines) {
    TRandom Random;
    TArticles Articles = {Article(Random), Article(Random), Article(Random)};
    Articles[1].Text.resize(Lines);
    for (std::string& Line : Articles[1].Text) Line = Sentence(Random, Random.Between(40, 400));
    return Articles;
}

// The same text put into a plain text box of the same settings and size,
// shown, and read back: what no article view can do without.
double TextBoxFloor(const TFormMain& Form, const std::vector<std::string>& Lines) {
    std::string Bytes;
    for (const std::string& Line : Lines) Bytes += Line + '\n';
    QPlainTextEdit Box;
    Box.setLineWrapMode(QPlainTextEdit::NoWrap);
    Box.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Box.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Box.resize(TextEdit(Form)->size());
    Box.show();
    QCoreApplication::processEvents();
    std::size_t ReadBack = 0;
    const double Time = Best(
        [&] {
            ShownAfter({Box.viewport()},
                       [&] { Box.setPlainText(QString::fromUtf8(Bytes.data(), Bytes.size())); });
            ReadBack = Box.toPlainText().toUtf8().size();
        },
        [&] {
            Box.clear();
            QCoreApplication::processEvents();
        });
    if (ReadBack != Bytes.size()) throw std::runtime_error("the text box changed the text");
    return Time;
}

TLongArticle MeasureLongArticle(const fs::path& Folder, std::size_t Lines) {
    Progress("measuring an article of " + std::to_string(Lines) + " lines");
    const TArticles Articles = WithLongArticle(Lines);
    SaveFile(Folder, Articles);
    std::unique_ptr<TFormMain> Form = OpenWindow(Folder);
    TLongArticle Figures;
    Figures.Lines = Lines;
    for (const std::string& Line : Articles[1].Text) Figures.TextBytes += Line.size() + 1;
    Figures.Open = Best([&] { OpenRow(*Form, 1); }, [&] { BackToList(*Form); });
    Figures.Store = Best([&] { ClickOk(*Form); },
                         [&] {
                             BackToList(*Form);
                             OpenRow(*Form, 1);
                         });
    if (Form->GetArticles() != Articles)
        throw std::runtime_error("\"Ok\" changed the long article");
    Figures.Floor = TextBoxFloor(*Form, Articles[1].Text);
    return Figures;
}

// ---- A title and a text line of 10 MB ----

struct THugeSteps {
    std::string What;
    double Open = 0, Scroll = 0, Store = 0;
};

// Opens the article at Row, scrolls its long field from where it opens to the
// other end and back (each step shown), and stores it.
THugeSteps TimeHugeField(TFormMain& Form, int Row, const std::string& What, QWidget* Scrolled,
                         const std::function<void()>& Away, const std::function<void()>& Back) {
    THugeSteps Steps{What};
    BackToList(Form);
    Steps.Open = Seconds([&] { OpenRow(Form, Row); });
    Steps.Scroll = Seconds([&] {
        ShownAfter({Scrolled}, Away);
        ShownAfter({Scrolled}, Back);
    });
    Steps.Store = Seconds([&] { ClickOk(Form); });
    return Steps;
}

std::vector<THugeSteps> MeasureHugeFields(const fs::path& Folder) {
    Progress("measuring fields of 10 MB");
    constexpr std::size_t Huge = 10 * 1024 * 1024;
    TRandom Random;
    TArticles Articles = {Article(Random), Article(Random)};
    Articles[0].Title = Sentence(Random, Huge);
    Articles[1].Text = {"before", Sentence(Random, Huge), "after"};
    SaveFile(Folder, Articles);
    std::unique_ptr<TFormMain> Form = OpenWindow(Folder);
    QLineEdit* Title = TitleEdit(*Form);
    QPlainTextEdit* Text = TextEdit(*Form);
    std::vector<THugeSteps> Steps;
    Steps.push_back(TimeHugeField(
        *Form, 0, "10 MB title", Title, [&] { Title->end(false); }, [&] { Title->home(false); }));
    Steps.push_back(TimeHugeField(
        *Form, 1, "10 MB text line", Text->viewport(),
        [&] {
            // To the end of the long line, just before the line "after".
            Text->moveCursor(QTextCursor::End);
            Text->moveCursor(QTextCursor::PreviousBlock);
            Text->moveCursor(QTextCursor::PreviousCharacter);
            Text->ensureCursorVisible();
            QScrollBar* Bar = Text->horizontalScrollBar();
            Bar->setValue(Bar->maximum());
        },
        [&] {
            Text->moveCursor(QTextCursor::Start);
            Text->ensureCursorVisible();
        }));
    if (Form->GetArticles() != Articles) throw std::runtime_error("\"Ok\" changed a 10 MB field");
    return Steps;
}

// ---- The report ----

double Growth(double Small, double Large) {
    return Small > 0 ? Large / Small : 0;
}

const char* Mark(bool Met) {
    return Met ? "ok" : "MISSED";
}

void PrintStartUps(const std::vector<TFigures>& Rows, int RoundCount) {
    std::printf("%s\n", Conditions(CacheDropped).c_str());
    std::printf(
        "Start-up: median (fastest-slowest) of %d rounds of the three, each a fresh process; "
        "floor: cat Articles.txt > scratch; cat scratch > /dev/null; each ratio is a round's "
        "figure over the floor of the same round\n",
        RoundCount);
    for (const TFigures& Row : Rows) {
        std::printf("%s %zu articles, %.1f MB:\n", ShapeName(Row.Shape), Row.Articles,
                    Row.FileBytes / Mb);
        std::printf("  exec until the list is shown s %s   ratio %s\n", Spread(Row.StartUp).c_str(),
                    Spread(Ratios(Row.StartUp, Row.Floor), 1, 2).c_str());
        std::printf("  the store's load alone s       %s   ratio %s\n", Spread(Row.Load).c_str(),
                    Spread(Ratios(Row.Load, Row.Floor), 1, 2).c_str());
        std::printf("  floor s                        %s\n", Spread(Row.Floor).c_str());
        std::printf("  peak memory: program %.1f MB, %.2fx the file; load alone %.1f MB, %.2fx\n",
                    Row.PeakBytes / Mb, static_cast<double>(Row.PeakBytes) / Row.FileBytes,
                    Row.LoadPeakBytes / Mb, static_cast<double>(Row.LoadPeakBytes) / Row.FileBytes);
    }
    for (const TFigures& Row : Rows)
        std::printf("goals at %zu %s: start-up <= 1.5x floor %s; peak <= 1.15x file %s\n",
                    Row.Articles, ShapeName(Row.Shape),
                    Mark(Median(Ratios(Row.StartUp, Row.Floor)) <= 1.5),
                    Mark(Row.PeakBytes <= 1.15 * Row.FileBytes));
}

void PrintCollections(const std::vector<TFigures>& All, int RoundCount) {
    std::vector<TFigures> Rows;
    for (const TFigures& Row : All)
        if (!Row.StartUpOnly) Rows.push_back(Row);
    if (Rows.empty()) return;
    std::printf(
        "\nThe collection: median (fastest-slowest) of %d rounds; the copies and the closes "
        "side by side in each round, the file in the page cache; each close the real program's, "
        "a fresh process, from the click on its close button\n",
        RoundCount);
    for (const TFigures& Row : Rows) {
        std::printf("%s %zu articles, %.1f MB:\n", ShapeName(Row.Shape), Row.Articles,
                    Row.FileBytes / Mb);
        if (!Row.CloseOnly) {
            std::printf("  click on a title ms      %s\n",
                        Spread(Row.Click, OneMillisecond, 1).c_str());
            std::printf("  \"Ok\" ms                 %s   of which the journal %.2f ms\n",
                        Spread(Row.Ok, OneMillisecond, 1).c_str(), Row.Journal / OneMillisecond);
            std::printf("  \"New\" + \"Ok\" ms         %s\n",
                        Spread(Row.NewOk, OneMillisecond, 1).c_str());
        }
        std::printf(
            "  closing, until the process ended s            %s   / cp %s   / cp then sync %s\n",
            Spread(Row.Close).c_str(), Spread(Ratios(Row.Close, Row.Copy), 1, 2).c_str(),
            Spread(Ratios(Row.Close, Row.CopySync), 1, 2).c_str());
        std::printf("  closing, until the file was in place s        %s   / cp then sync %s\n",
                    Spread(Row.CloseInPlace).c_str(),
                    Spread(Ratios(Row.CloseInPlace, Row.CopySync), 1, 2).c_str());
        std::printf("  merging close, until the file was in place s  %s   / cp then sync %s\n",
                    Spread(Row.MergeInPlace).c_str(),
                    Spread(Ratios(Row.MergeInPlace, Row.CopySync), 1, 2).c_str());
        std::printf("  merging close, until the process ended s      %s   / cp then sync %s\n",
                    Spread(Row.MergeEnded).c_str(),
                    Spread(Ratios(Row.MergeEnded, Row.CopySync), 1, 2).c_str());
        std::printf("  merging close, peak memory of the process %.1f MB, %.2fx the file\n",
                    Row.MergePeakBytes / Mb,
                    static_cast<double>(Row.MergePeakBytes) / Row.FileBytes);
        std::printf("  cp s %s   cp then sync s %s   the store's save alone s %s\n",
                    Spread(Row.Copy).c_str(), Spread(Row.CopySync).c_str(),
                    Spread(Row.Save).c_str());
    }
    for (std::size_t I = 1; I < Rows.size(); ++I) {
        const TFigures &Small = Rows[I - 1], &Large = Rows[I];
        if (Small.Shape != Large.Shape) continue;
        std::printf(
            "growth %zu -> %zu %s articles (x%.1f): start-up %.1f, load %.1f, click %.1f, Ok %.1f, "
            "New+Ok %.1f, close %.1f, merging close in place %.1f, save %.1f, cp %.1f, peak %.1f\n",
            Small.Articles, Large.Articles, ShapeName(Large.Shape),
            Growth(Small.Articles, Large.Articles),
            Growth(Median(Small.StartUp), Median(Large.StartUp)),
            Growth(Median(Small.Load), Median(Large.Load)),
            Growth(Median(Small.Click), Median(Large.Click)),
            Growth(Median(Small.Ok), Median(Large.Ok)),
            Growth(Median(Small.NewOk), Median(Large.NewOk)),
            Growth(Median(Small.Close), Median(Large.Close)),
            Growth(Median(Small.MergeInPlace), Median(Large.MergeInPlace)),
            Growth(Median(Small.Save), Median(Large.Save)),
            Growth(Median(Small.Copy), Median(Large.Copy)),
            Growth(static_cast<double>(Small.PeakBytes), Large.PeakBytes));
    }
    for (const TFigures& Row : Rows)
        std::printf(
            "goals at %zu %s: click < 100 ms %s; Ok < 50 ms %s; New+Ok < 50 ms %s; close <= 1.2x "
            "cp then sync %s; merging close in place <= 1.5x %s, its peak <= 1.25x the file %s\n",
            Row.Articles, ShapeName(Row.Shape), Mark(Median(Row.Click) < 0.1),
            Mark(Median(Row.Ok) < 0.05), Mark(Median(Row.NewOk) < 0.05),
            Mark(Median(Ratios(Row.Close, Row.CopySync)) <= 1.2),
            Mark(Median(Ratios(Row.MergeInPlace, Row.CopySync)) <= 1.5),
            Mark(Row.MergePeakBytes <= 1.25 * Row.FileBytes));
}

void PrintLongArticles(const std::vector<TLongArticle>& Rows) {
    std::printf(
        "\nOne article of many text lines (best of %d; floor: the same text into a shown text "
        "box and back)\n",
        Repeats);
    std::printf("%9s %8s | %8s %8s %9s %9s %6s\n", "lines", "text MB", "open ms", "Ok ms",
                "both ms", "floor ms", "ratio");
    for (const TLongArticle& Row : Rows)
        std::printf("%9zu %8.1f | %8.1f %8.1f %9.1f %9.1f %6.2f\n", Row.Lines, Row.TextBytes / Mb,
                    Row.Open / OneMillisecond, Row.Store / OneMillisecond,
                    (Row.Open + Row.Store) / OneMillisecond, Row.Floor / OneMillisecond,
                    (Row.Open + Row.Store) / Row.Floor);
    for (std::size_t I = 1; I < Rows.size(); ++I) {
        const TLongArticle &Small = Rows[I - 1], &Large = Rows[I];
        std::printf("growth %zu -> %zu lines (x%.1f): open %.1f, Ok %.1f, floor %.1f\n",
                    Small.Lines, Large.Lines, Growth(Small.Lines, Large.Lines),
                    Growth(Small.Open, Large.Open), Growth(Small.Store, Large.Store),
                    Growth(Small.Floor, Large.Floor));
    }
}

void PrintHugeFields(const std::vector<THugeSteps>& Rows) {
    std::printf("\nA field of 10 MB (one run; goal: no step takes a second)\n");
    std::printf("%-16s | %8s %9s %8s |\n", "field", "open ms", "scroll ms", "Ok ms");
    for (const THugeSteps& Row : Rows)
        std::printf("%-16s | %8.1f %9.1f %8.1f | %s\n", Row.What.c_str(), Row.Open / OneMillisecond,
                    Row.Scroll / OneMillisecond, Row.Store / OneMillisecond,
                    Mark(std::max({Row.Open, Row.Scroll, Row.Store}) < 1.0));
}

int RunAll(const TBenchArgs& Args) {
    TApplication Application(ApplicationArgc, ApplicationArgv);
    Application.setQuitOnLastWindowClosed(false);
    FailOnMessageBoxes();
    const fs::path Folder = TemporaryFolder(Args.Parent);
    int Status = 0;
    try {
        if (Args.OverLimit) {
            for (std::size_t Count : Args.Counts)
                PrintOverLimit(MeasureOverLimit(Folder, Count, Args.Rounds), Args.Rounds);
            fs::remove_all(Folder);
            return 0;
        }
        std::vector<TFigures> Collections;
        for (TShape Shape : Args.Shapes)
            for (std::size_t Count : Args.Counts)
                Collections.push_back(MeasureCollection(Folder, Count, Shape, Args.StartUpOnly,
                                                        Args.CloseOnly, Args.Rounds));
        if (Args.CloseOnly) {
            PrintCollections(Collections, Args.Rounds);
            fs::remove_all(Folder);
            return 0;
        }
        PrintStartUps(Collections, Args.Rounds);
        if (!Args.StartUpOnly) {
            std::vector<TLongArticle> LongArticles;
            for (std::size_t Lines : {10'000, 100'000})
                LongArticles.push_back(MeasureLongArticle(Folder, Lines));
            const std::vector<THugeSteps> Huge = MeasureHugeFields(Folder);
            PrintCollections(Collections, Args.Rounds);
            PrintLongArticles(LongArticles);
            PrintHugeFields(Huge);
        }
    } catch (const std::exception& Error) {
        std::cerr << "window_bench: " << Error.what() << '\n';
        Status = 1;
    }
    fs::remove_all(Folder);
    return Status;
}

}  // namespace

int main(int Argc, char** Argv) {
    SetAllocatorForLoads();                     // as the program does
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // a platform given by the caller stays
    std::vector<std::string> Args(Argv + 1, Argv + Argc);
    if (Args.size() == 2 && Args[0] == "--load-only") LoadOnly(Args[1]);

    try {
        return RunAll(ParseBenchArgs(Args));
    } catch (const std::exception& Error) {
        std::cerr << "window_bench: " << Error.what() << '\n';
        return 1;
    }
}
