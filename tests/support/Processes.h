// Child processes of the kill loops: a driver started with its standard output
// on a pipe, and the loops' settings from the environment.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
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

// An X server of its own, on a display it picks: a real window system that a
// test can take away.
class TXServer {
  public:
    TXServer() {
        int Pipe[2];
        if (pipe(Pipe) != 0) return;
        const std::string Fd = std::to_string(Pipe[1]);
        Pid_ = fork();
        if (Pid_ == 0) {
            close(Pipe[0]);
            execl(Program, "Xvfb", "-displayfd", Fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                  "800x600x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(Pipe[1]);
        Notice_ = Pipe[0];
        // Xvfb writes the display's number once it takes connections, then a
        // line end in a write of its own. It ends itself when that second
        // write finds the pipe closed, so the number is read up to its line
        // end and the pipe kept open while the server runs.
        std::string Digits;
        char Byte = 0;
        pollfd Wait{Notice_, POLLIN, 0};
        while (Pid_ > 0 && poll(&Wait, 1, 10000) == 1 && read(Notice_, &Byte, 1) == 1 &&
               Byte != '\n')
            Digits += Byte;
        if (Byte == '\n' && !Digits.empty()) Display_ = ":" + Digits;
    }
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;
    ~TXServer() { Stop(); }
    static bool Installed() { return access(Program, X_OK) == 0; }
    // ":N", or empty when the server did not start.
    const std::string& Display() const { return Display_; }
    void Stop() {
        if (Pid_ > 0) {
            kill(Pid_, SIGTERM);
            waitpid(Pid_, nullptr, 0);
            Pid_ = -1;
        }
        if (Notice_ >= 0) close(Notice_);
        Notice_ = -1;
    }

  private:
    static constexpr const char* Program = "/usr/bin/Xvfb";
    pid_t Pid_ = -1;
    int Notice_ = -1;  // the pipe Xvfb told its display on
    std::string Display_;
};
