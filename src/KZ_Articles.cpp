// The program: one window over the articles in the working directory.

#include "unApplication.h"

int main(int argc, char* argv[]) {
    return RunProgram(argc, argv);
}
