#include "Processes.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

TChildProcess SpawnWithOutput(std::vector<std::string> Args) {
    int Pipe[2];
    if (pipe(Pipe) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    posix_spawn_file_actions_addclose(&Actions, Pipe[1]);
    std::vector<char*> Argv;
    for (std::string& Arg : Args) Argv.push_back(Arg.data());
    Argv.push_back(nullptr);
    TChildProcess Child;
    const int Error =
        posix_spawn(&Child.Pid, Args.at(0).c_str(), &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    close(Pipe[1]);
    if (Error != 0) {
        close(Pipe[0]);
        throw std::runtime_error("cannot start " + Args.at(0));
    }
    Child.Output = Pipe[0];
    return Child;
}

int EnvInt(const char* Name, int Default) {
    const char* Value = std::getenv(Name);
    return Value && *Value ? std::atoi(Value) : Default;
}
