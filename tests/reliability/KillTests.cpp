// A save killed with SIGKILL at random moments: "Articles.txt" must always be
// the old file or the new one, whole. KZ_KILL_ITERATIONS and KZ_KILL_SECONDS
// (default 50 kills, at most 20 s) make the loop longer for a soak run.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "Fixtures.h"
#include "Processes.h"

using namespace kz;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t LargeCollection = 200'000;

// A running save_driver, with the read end of its standard output.
using TDriver = TChildProcess;

TDriver StartDriver(const fs::path& Folder) {
    return SpawnWithOutput({KZ_SAVE_DRIVER, Folder.string()});
}

// Blocks until the driver announces its save; false when it ended before that.
bool SaveBegins(const TDriver& Driver) {
    char Byte = 0;
    return read(Driver.Output, &Byte, 1) == 1 && Byte == 'S';
}

// Waits for the driver to end and gives its wait status.
int Finish(TDriver& Driver) {
    int Status = 0;
    waitpid(Driver.Pid, &Status, 0);
    close(Driver.Output);
    return Status;
}

void RemoveTempFiles(const fs::path& Folder) {
    for (const std::string& Name : TempFiles(Folder)) fs::remove(Folder / Name);
}

TEST(KilledSave, ArticlesFileIsAlwaysOldOrNew) {
    TTempFolder Folder;
    const fs::path Path = Folder / ArticlesFileName;
    TArticles Articles = MakeArticles(LargeCollection);
    const std::string Old = SavedBytes(Articles);
    Articles.push_back({"Appended by save_driver", "Ref", {"one line"}});
    const std::string New = SavedBytes(Articles);

    // One whole run measures how long the save takes.
    WriteBytes(Path, Old);
    TDriver Driver = StartDriver(Folder.Path());
    ASSERT_TRUE(SaveBegins(Driver));
    const auto SaveStart = Clock::now();
    const int Status = Finish(Driver);
    const auto SaveTime = Clock::now() - SaveStart;
    ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    ASSERT_TRUE(SameBytes(ReadBytes(Path), New));

    const int Iterations = EnvInt("KZ_KILL_ITERATIONS", 50);
    const auto Budget = std::chrono::seconds(EnvInt("KZ_KILL_SECONDS", 20));
    const unsigned Seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(Seed));
    std::mt19937 Random(Seed);
    // A little past the measured save, so that some kills come after it ended.
    std::uniform_int_distribution<long long> Delay(
        0, std::chrono::duration_cast<std::chrono::microseconds>(SaveTime).count() * 6 / 5);

    // At least MinimumKills whatever the time: a slow machine (or a sanitizer)
    // stretches the test instead of weakening it.
    constexpr int MinimumKills = 10;
    int Kills = 0, SawOld = 0, SawNew = 0;
    const auto Start = Clock::now();
    while (Kills < Iterations && (Clock::now() - Start < Budget || Kills < MinimumKills)) {
        RemoveTempFiles(Folder.Path());
        WriteBytes(Path, Old);
        Driver = StartDriver(Folder.Path());
        ASSERT_TRUE(SaveBegins(Driver));
        const auto Wait = std::chrono::microseconds(Delay(Random));
        std::this_thread::sleep_for(Wait);
        kill(Driver.Pid, SIGKILL);
        Finish(Driver);
        ++Kills;

        const std::optional<std::string> Now = ReadBytes(Path);
        ASSERT_TRUE(Now == Old || Now == New)
            << "kill " << Kills << " after " << Wait.count() << " us: \"Articles.txt\" is "
            << (Now ? std::to_string(Now->size()) + " bytes" : "missing");
        (Now == Old ? SawOld : SawNew)++;
        EXPECT_EQ(Backups(Folder.Path()), std::vector<std::string>{});
    }
    std::printf("%d kills in %.1f s (save %.0f ms): %d old, %d new\n", Kills,
                std::chrono::duration<double>(Clock::now() - Start).count(),
                std::chrono::duration<double, std::milli>(SaveTime).count(), SawOld, SawNew);
    RecordProperty("kills", Kills);

    // Temporary files that the kills left behind do not disturb the next save.
    WriteBytes(Path, Old);
    const std::size_t Left = TempFiles(Folder.Path()).size();
    Driver = StartDriver(Folder.Path());
    EXPECT_TRUE(SaveBegins(Driver));
    const int LastStatus = Finish(Driver);
    EXPECT_TRUE(WIFEXITED(LastStatus) && WEXITSTATUS(LastStatus) == 0);
    EXPECT_TRUE(SameBytes(ReadBytes(Path), New));
    EXPECT_EQ(TempFiles(Folder.Path()).size(), Left);
}

}  // namespace
