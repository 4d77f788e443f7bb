#include "Processes.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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

TDriverProcess::TDriverProcess(std::vector<std::string> Args) {
    const TChildProcess Child = SpawnWithOutput(std::move(Args));
    Pid_ = Child.Pid;
    Output_ = Child.Output;
}

TDriverProcess::~TDriverProcess() {
    if (Pid_ > 0) Kill();
    close(Output_);
}

bool TDriverProcess::NextLine(std::string& Line, TClock::time_point Deadline) {
    for (;;) {
        if (const std::size_t End = Buffer_.find('\n'); End != std::string::npos) {
            Line = Buffer_.substr(0, End);
            Buffer_.erase(0, End + 1);
            return true;
        }
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now());
        if (Left.count() < 0 && Deadline != TClock::time_point::max()) return false;
        pollfd Poll{Output_, POLLIN, 0};
        const int Timeout =
            Deadline == TClock::time_point::max() ? -1 : static_cast<int>(Left.count());
        if (poll(&Poll, 1, Timeout) == 0) return false;
        char Block[65536];
        const ssize_t Got = read(Output_, Block, sizeof Block);
        if (Got <= 0) return false;
        Buffer_.append(Block, static_cast<std::size_t>(Got));
    }
}

void TDriverProcess::Signal(int Signal) {
    if (Pid_ > 0) kill(Pid_, Signal);
}

int TDriverProcess::Kill() {
    Signal(SIGKILL);
    return Wait();
}

int TDriverProcess::Wait() {
    int Status = 0;
    if (Pid_ > 0) waitpid(Pid_, &Status, 0);
    Pid_ = -1;
    return Status;
}
