// The start every program that drives the real window shares (the processes
// the kill, merge and planted-file tests run): its arguments checked, the
// offscreen platform unless one is set, the application, and the window on
// the folder of its first argument, shown and exposed before the drive begins.
#pragma once

#include <functional>

class TApplication;
class TFormMain;

// What a drive is given: the application (whose event loop a signal ends),
// the shown window, and the program's arguments (Argv[1] the folder).
struct TDriven {
    TApplication& Application;
    TFormMain& Form;
    char** Argv;
};

// Runs a driver program: Usage names its arguments, one word each ("FOLDER
// SEED"), the first being the folder; with another number of them it prints
// "usage: <program> <Usage>" and returns 2. BeforeShown, when given, readies
// the window before it is shown; a window the platform never exposes returns
// 4. Otherwise Drive's return is the exit status.
int RunDriver(int Argc, char** Argv, const char* Usage, const std::function<int(TDriven&)>& Drive,
              const std::function<void(TFormMain&)>& BeforeShown = {});
