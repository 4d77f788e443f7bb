// The program itself over a slow disk: every read of "Articles.txt" waits
// the milliseconds of its second argument first and prints "R" on standard
// output, which standard error joins. The process the tests close during its
// load. Arguments: the folder, the milliseconds.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "FaultOps.h"
#include "unApplication.h"

int main(int Argc, char* Argv[]) {
    if (Argc < 3 || chdir(Argv[1]) != 0) return 2;
    dup2(STDOUT_FILENO, STDERR_FILENO);
    const std::chrono::milliseconds Delay(std::atoi(Argv[2]));
    static TFaultOps Ops;
    Ops.BeforeRead = [Delay](const std::string& Path) {
        if (std::filesystem::path(Path).filename() != "Articles.txt") return;
        std::printf("R\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(Delay);
    };
    return RunProgram(1, Argv, Ops);
}
