// Drives the real main window on the offscreen platform along every path whose
// cost grows with the collection or with one article, and prints each figure
// beside the floor it is measured against in the same run.
// Usage: window_bench [--dir FOLDER] [--shape long|short] [--start-up-only] [ARTICLES...]
// (default 100000 and 1000000 articles of both shapes, in a temporary folder
// under FOLDER). The start-up is the real program's, from exec until its list
// is painted, seen through mapped_probe preloaded into it.
#include <stdlib.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <cstdio>
#include <iostream>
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

// ---- Child modes: one start-up or one load in a fresh process ----

// Prints the seconds Work took, the peak memory and the article count, then
// leaves without freeing anything (freeing is not part of a start-up).
[[noreturn]] void Report(double Time, std::size_t Count) {
    std::cout << Time << ' ' << PeakResidentBytes() << ' ' << Count << '\n';
    std::cout.flush();
    std::_Exit(0);
}

[[noreturn]] void LoadOnly(const fs::path& Folder) {
    TArticles Articles;
    const double Time = Seconds([&] { TArticleStore(Folder).LoadArticles(Articles); });
    Report(Time, Articles.size());
}

struct TChild {
    double Seconds = 1e30;
    std::size_t PeakBytes = 0;
    // Keeps the best time and the highest peak of the runs so far.
    void Take(const TChild& Run) {
        Seconds = std::min(Seconds, Run.Seconds);
        PeakBytes = std::max(PeakBytes, Run.PeakBytes);
    }
};

// Before each timed run: no scratch copy left by an earlier one to free,
// nothing left to write back, memory at hand, and the article file in the
// page cache (these machines drop it now and then).
void Prepare(const fs::path& Folder) {
    fs::remove(Folder / ScratchFileName);
    Settle();
    WarmMemory(Folder / ArticlesFileName);
    Shell("cat " + Quote(Folder / ArticlesFileName) + " > /dev/null");
}

// One fresh run of the store's load alone, in a child process.
TChild RunLoad(const fs::path& Folder) {
    const std::string Command =
        Quote(fs::read_symlink("/proc/self/exe")) + " --load-only " + Quote(Folder);
    Prepare(Folder);
    FILE* Child = popen(Command.c_str(), "r");
    if (!Child) throw std::runtime_error("cannot start " + Command);
    double Time = 0;
    unsigned long long Peak = 0, Loaded = 0;
    const int Got = std::fscanf(Child, "%lf %llu %llu", &Time, &Peak, &Loaded);
    if (pclose(Child) != 0 || Got != 3) throw std::runtime_error("failed: " + Command);
    return {Time, Peak};
}

// One run of the real program in Folder, from exec until its list is painted,
// and the peak memory it had by then.
TChild RunProgram(const fs::path& Folder) {
    const std::string Command =
        "cd " + Quote(Folder) +
        " && QT_QPA_PLATFORM=offscreen LD_PRELOAD=" + Quote(KZ_MAPPED_PROBE) + " exec " +
        Quote(KZ_PROGRAM);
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

// Start-ups vary the most from run to run on a shared machine: more rounds.
constexpr int StartUpRounds = 7;

// ---- The collection: start-up, a click on a title, "Ok", closing ----

struct TCollection {
    TShape Shape = TShape::Long;
    bool StartUpOnly = false;
    std::size_t Articles = 0, FileBytes = 0;
    TChild StartUp, Load;
    double Floor = 0;
    double Click = 0, Ok = 0, Close = 0, Save = 0, Copy = 0, CopySync = 0;
    double Journal = 0;  // the journal's append and flush alone, part of "Ok"
};

// The journal's part of "Ok": one stored article appended and flushed, in a
// journal that already holds one (the first append also creates the file).
double MeasureJournal(const fs::path& Folder, const TArticle& Article) {
    const fs::path Own = Folder / "journal-bench";
    fs::create_directory(Own);
    double Time = 0;
    {
        kz::TJournal Journal(Own);
        TArticles None;
        Journal.Start(None);
        Journal.Store({false, 0, Article});
        Time = Best([&] { Journal.Store({true, 0, Article}); }, [] {});
    }
    fs::remove_all(Own);
    return Time;
}

void MeasureCopies(const fs::path& File, TCollection& Figures) {
    const fs::path Copy = File.parent_path() / "copy.txt";
    const auto Clean = [&] { fs::remove(Copy), Settle(); };
    Figures.Copy = Best([&] { Shell("cp " + Quote(File) + " " + Quote(Copy)); }, Clean);
    Figures.CopySync = Best(
        [&] { Shell("cp " + Quote(File) + " " + Quote(Copy) + " && sync " + Quote(Copy)); }, Clean);
    fs::remove(Copy);
}

void MeasureWindow(const fs::path& Folder, TCollection& Figures) {
    std::unique_ptr<TFormMain> Form = OpenWindow(Folder);
    const int Row = static_cast<int>(Figures.Articles / 2);
    Figures.Click = Best([&] { OpenRow(*Form, Row); }, [&] { BackToList(*Form); });
    int Edits = 0;
    Figures.Ok =
        Best([&] { ClickOk(*Form); },
             [&] {
                 BackToList(*Form);
                 OpenRow(*Form, Row);
                 TitleEdit(*Form)->setText(QStringLiteral("Changed title %1").arg(++Edits));
             });
    if (Form->GetArticles().size() != Figures.Articles ||
        Form->GetArticles()[Row].Title != "Changed title " + std::to_string(Edits))
        throw std::runtime_error("\"Ok\" did not store the article in place");
    if (!fs::exists(Folder / kz::JournalFileName))
        throw std::runtime_error("\"Ok\" did not write the journal");
    Figures.Journal = MeasureJournal(Folder, Form->GetArticles()[Row]);
    Figures.Close = Best(
        [&] {
            if (!Form->close()) throw std::runtime_error("the window did not close");
        },
        [&] {
            Form->show();
            QCoreApplication::processEvents();
            Settle();
        });
    // The store's own save of the same collection; its first save keeps a
    // backup, since this store never loaded the file, and is not timed.
    TArticleStore Store(Folder);
    Store.SaveArticles(Form->GetArticles());
    Figures.Save = Best([&] { Store.SaveArticles(Form->GetArticles()); }, Settle);
}

TCollection MeasureCollection(const fs::path& Folder, std::size_t Count, TShape Shape,
                              bool StartUpOnly) {
    Progress("measuring " + std::to_string(Count) + " articles of the " + ShapeName(Shape) +
             " shape");
    TCollection Figures;
    Figures.Shape = Shape;
    Figures.StartUpOnly = StartUpOnly;
    Figures.Articles = Count;
    SaveFile(Folder, Generate(Count, Shape));
    const fs::path File = Folder / ArticlesFileName;
    Figures.FileBytes = fs::file_size(File);
    // Side by side: each round runs the floor, the load and the start-up once.
    Figures.Floor = 1e30;
    for (int Round = 0; Round < StartUpRounds; ++Round) {
        Figures.Floor = std::min(Figures.Floor, RunFloor(Folder));
        Figures.Load.Take(RunLoad(Folder));
        Figures.StartUp.Take(RunProgram(Folder));
    }
    if (!StartUpOnly) {
        MeasureWindow(Folder, Figures);
        MeasureCopies(File, Figures);
    }
    for (const fs::directory_entry& Entry : fs::directory_iterator(Folder))
        fs::remove(Entry.path());
    return Figures;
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

void PrintStartUps(const std::vector<TCollection>& Rows) {
    std::printf(
        "Start-up (best of %d rounds of the three, each in a fresh process after memory was "
        "warmed; floor: cat Articles.txt > scratch; cat scratch > /dev/null)\n",
        StartUpRounds);
    std::printf("%5s %9s %8s | %8s %8s %8s | %8s %8s %8s | %8s %6s\n", "shape", "articles",
                "file MB", "start s", "load s", "floor s", "st/floor", "ld/floor", "st/load",
                "peak MB", "ratio");
    for (const TCollection& Row : Rows)
        std::printf("%5s %9zu %8.1f | %8.3f %8.3f %8.3f | %8.2f %8.2f %8.2f | %8.1f %6.2f\n",
                    ShapeName(Row.Shape), Row.Articles, Row.FileBytes / Mb, Row.StartUp.Seconds,
                    Row.Load.Seconds, Row.Floor, Row.StartUp.Seconds / Row.Floor,
                    Row.Load.Seconds / Row.Floor, Row.StartUp.Seconds / Row.Load.Seconds,
                    Row.StartUp.PeakBytes / Mb,
                    static_cast<double>(Row.StartUp.PeakBytes) / Row.FileBytes);
    for (const TCollection& Row : Rows)
        std::printf("goals at %zu %s: start-up <= 1.5x floor %s; peak <= 1.5x file %s\n",
                    Row.Articles, ShapeName(Row.Shape),
                    Mark(Row.StartUp.Seconds <= 1.5 * Row.Floor),
                    Mark(Row.StartUp.PeakBytes <= 1.5 * Row.FileBytes));
}

void PrintCollections(const std::vector<TCollection>& All) {
    std::vector<TCollection> Rows;
    for (const TCollection& Row : All)
        if (!Row.StartUpOnly) Rows.push_back(Row);
    if (Rows.empty()) return;
    std::printf("\nThe collection (best of %d)\n", Repeats);
    std::printf("%5s %9s %8s | %8s %8s %8s | %8s %8s %8s %6s %9s %6s\n", "shape", "articles",
                "file MB", "click ms", "Ok ms", "journal", "close s", "save s", "cp s", "ratio",
                "cp+sync s", "ratio");
    for (const TCollection& Row : Rows)
        std::printf("%5s %9zu %8.1f | %8.1f %8.1f %8.2f | %8.3f %8.3f %8.3f %6.2f %9.3f %6.2f\n",
                    ShapeName(Row.Shape), Row.Articles, Row.FileBytes / Mb,
                    Row.Click / OneMillisecond, Row.Ok / OneMillisecond,
                    Row.Journal / OneMillisecond, Row.Close, Row.Save, Row.Copy,
                    Row.Close / Row.Copy, Row.CopySync, Row.Close / Row.CopySync);
    for (std::size_t I = 1; I < Rows.size(); ++I) {
        const TCollection &Small = Rows[I - 1], &Large = Rows[I];
        if (Small.Shape != Large.Shape) continue;
        std::printf(
            "growth %zu -> %zu %s articles (x%.1f): start-up %.1f, load %.1f, click %.1f, Ok %.1f, "
            "close %.1f, save %.1f, cp %.1f, peak %.1f\n",
            Small.Articles, Large.Articles, ShapeName(Large.Shape),
            Growth(Small.Articles, Large.Articles),
            Growth(Small.StartUp.Seconds, Large.StartUp.Seconds),
            Growth(Small.Load.Seconds, Large.Load.Seconds), Growth(Small.Click, Large.Click),
            Growth(Small.Ok, Large.Ok), Growth(Small.Close, Large.Close),
            Growth(Small.Save, Large.Save), Growth(Small.Copy, Large.Copy),
            Growth(static_cast<double>(Small.StartUp.PeakBytes), Large.StartUp.PeakBytes));
    }
    for (const TCollection& Row : Rows)
        std::printf(
            "goals at %zu %s: click < 100 ms %s; Ok with its journal flush < 50 ms %s; close <= "
            "1.5x cp %s (cp+sync "
            "%s)\n",
            Row.Articles, ShapeName(Row.Shape), Mark(Row.Click < 0.1), Mark(Row.Ok < 0.05),
            Mark(Row.Close <= 1.5 * Row.Copy), Mark(Row.Close <= 1.5 * Row.CopySync));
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
        std::vector<TCollection> Collections;
        for (TShape Shape : Args.Shapes)
            for (std::size_t Count : Args.Counts)
                Collections.push_back(MeasureCollection(Folder, Count, Shape, Args.StartUpOnly));
        PrintStartUps(Collections);
        if (!Args.StartUpOnly) {
            std::vector<TLongArticle> LongArticles;
            for (std::size_t Lines : {10'000, 100'000})
                LongArticles.push_back(MeasureLongArticle(Folder, Lines));
            const std::vector<THugeSteps> Huge = MeasureHugeFields(Folder);
            PrintCollections(Collections);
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
