// The real program closed by SIGTERM after it recovered an article from the
// journal of a crashed run: it saves, removes the journal and ends with status
// 0 without freeing its collection piece by piece; the file it leaves must be
// whole, with the recovered article.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "Processes.h"
#include "TestFiles.h"
#include "unJournal.h"
#include "unStore.h"

using namespace kz;

namespace {

namespace fs = std::filesystem;

// When the journal at Path was last replaced or written, as stat sees it.
std::string JournalStamp(const fs::path& Path) {
    struct stat Info {};
    if (stat(Path.c_str(), &Info) != 0) return "gone";
    return std::to_string(Info.st_ino) + ":" + std::to_string(Info.st_mtim.tv_sec) + "." +
           std::to_string(Info.st_mtim.tv_nsec) + ":" + std::to_string(Info.st_size);
}

TEST(ProgramExit, SavesWholeAndRemovesTheJournalBeforeItEnds) {
    TTempFolder Folder("kz-program-exit");
    // Large enough that freeing it would be seen, small enough for a test.
    TArticles Articles;
    for (int Index = 0; Index < 100000; ++Index)
        Articles.push_back({"Title " + std::to_string(Index), "Ref " + std::to_string(Index),
                            {"a line of text", "another line of the article"}});
    TArticleStore(Folder.Path()).SaveArticles(Articles);
    const TArticle Recovered{"Recovered title", "Recovered ref", {"typed before the crash"}};
    {
        TJournal Journal(Folder.Path());
        TArticleStore Store(Folder.Path());
        TCollection Loaded;
        Store.LoadArticles(Loaded);
        Journal.Start(Loaded, Store.KnownContent());
        Journal.Store({false, 0, Recovered});
    }  // left behind, as by a crash
    Articles.push_back(Recovered);
    const fs::path JournalPath = Folder / JournalFileName;
    const std::string Written = JournalStamp(JournalPath);

    TDriverProcess Program({"/bin/sh", "-c",
                            "cd '" + Folder.Path().string() +
                                "' && QT_QPA_PLATFORM=offscreen exec '" KZ_PROGRAM "'"});
    // The recovery writes the journal anew once the collection is loaded.
    const auto Give = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (JournalStamp(JournalPath) == Written && std::chrono::steady_clock::now() < Give)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(JournalStamp(JournalPath), Written) << "the program never recovered the journal";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its event loop runs
    Program.Signal(SIGTERM);
    const int Status = Program.Wait();

    ASSERT_TRUE(WIFEXITED(Status)) << "wait status " << Status;
    EXPECT_EQ(WEXITSTATUS(Status), 0);
    EXPECT_FALSE(fs::exists(JournalPath)) << "the journal was left after the save";
    TCollection Saved;
    TArticleStore(Folder.Path()).LoadArticles(Saved);
    EXPECT_EQ(Saved.size(), Articles.size());
    EXPECT_TRUE(Saved == Articles) << "the saved collection differs from the one recovered";
}

}  // namespace
