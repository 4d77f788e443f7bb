// The thread pools of a load follow the processors the affinity mask allows,
// not the machine's: each case runs in a child held to that many processors.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <vector>

#include "unBuilders.h"
#include "unProcessors.h"

using namespace kz;

namespace {

struct TMaskCase {
    const char* Name;
    int Processors;     // held to this many of those the test may use
    bool Parallel;      // a large file's passes on threads of their own
};

void PrintTo(const TMaskCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

struct TSeen {
    unsigned Processors = 0;
    bool Parallel = false;
};

// What the sizing functions answer in a child held to the first Count
// processors of this process's mask.
TSeen SeenHeldTo(int Count) {
    cpu_set_t Mine, Held;
    CPU_ZERO(&Mine);
    CPU_ZERO(&Held);
    EXPECT_EQ(sched_getaffinity(0, sizeof Mine, &Mine), 0);
    for (int Cpu = 0, Taken = 0; Cpu < CPU_SETSIZE && Taken < Count; ++Cpu)
        if (CPU_ISSET(Cpu, &Mine)) CPU_SET(Cpu, &Held), ++Taken;
    int Pipe[2];
    EXPECT_EQ(pipe(Pipe), 0);
    const pid_t Child = fork();
    if (Child == 0) {
        TSeen Seen;
        if (sched_setaffinity(0, sizeof Held, &Held) == 0) {
            Seen.Processors = UsableProcessors();
            Seen.Parallel = LoadInParallel(TStoreTuning{}, std::uint64_t{1} << 30);
        }
        _exit(write(Pipe[1], &Seen, sizeof Seen) == sizeof Seen ? 0 : 1);
    }
    close(Pipe[1]);
    TSeen Seen;
    EXPECT_EQ(read(Pipe[0], &Seen, sizeof Seen), static_cast<ssize_t>(sizeof Seen));
    close(Pipe[0]);
    int Status = 0;
    EXPECT_EQ(waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    return Seen;
}

class HeldProcessors : public testing::TestWithParam<TMaskCase> {};

TEST_P(HeldProcessors, SizeTheLoadsThreads) {
    const TMaskCase& Case = GetParam();
    cpu_set_t Mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof Mine, &Mine), 0);
    if (CPU_COUNT(&Mine) < Case.Processors)
        GTEST_SKIP() << "this test may use only " << CPU_COUNT(&Mine) << " processors";
    const TSeen Seen = SeenHeldTo(Case.Processors);
    EXPECT_EQ(Seen.Processors, static_cast<unsigned>(Case.Processors));
    EXPECT_EQ(Seen.Parallel, Case.Parallel);
}

INSTANTIATE_TEST_SUITE_P(Masks, HeldProcessors,
                         testing::Values(TMaskCase{"One", 1, false}, TMaskCase{"Two", 2, true},
                                         TMaskCase{"Four", 4, true}, TMaskCase{"Eight", 8, true}),
                         [](const testing::TestParamInfo<TMaskCase>& Info) {
                             return Info.param.Name;
                         });

}  // namespace
