// Child processes of the kill loops: a driver started with its standard output
// on a pipe, and the loops' settings from the environment.
#pragma once

#include <sys/types.h>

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
