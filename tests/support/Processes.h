// Child processes of the kill loops: a driver started with its standard output
// on a pipe, and the loops' settings from the environment.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// A running child and the read end of its standard output.
struct TChildProcess {
    pid_t Pid = -1;
    int Output = -1;
};

// Starts Args[0] with Args, its standard output on a pipe; throws
// std::runtime_error when it cannot be started.
TChildProcess SpawnWithOutput(std::vector<std::string> Args);

// The integer in the environment variable Name, or Default when it is unset or empty.
int EnvInt(const char* Name, int Default);

// A driver process whose output is read line by line as it comes; killed
// (SIGKILL) and waited for when it goes, unless it ended before.
class TDriverProcess {
  public:
    using TClock = std::chrono::steady_clock;
    explicit TDriverProcess(std::vector<std::string> Args);
    ~TDriverProcess();
    TDriverProcess(const TDriverProcess&) = delete;
    TDriverProcess& operator=(const TDriverProcess&) = delete;

    // The next whole line, waiting until Deadline (max: for ever); false at
    // the deadline or at the end of the output.
    bool NextLine(std::string& Line, TClock::time_point Deadline = TClock::time_point::max());
    // Sends Signal to the driver.
    void Signal(int Signal);
    // Kills the driver (if it still runs) and waits for it; its wait status.
    int Kill();
    // Waits for the driver to end; its wait status.
    int Wait();

  private:
    pid_t Pid_ = -1;
    int Output_ = -1;
    std::string Buffer_;
};
