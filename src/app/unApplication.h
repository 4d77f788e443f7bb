// The process: the application object, the program's identity, its
// allocator, and the requests from outside that end it (termination signals,
// the end of the desktop session).
#pragma once

#include <QApplication>

#include "unFileOps.h"

class TFormMain;

// The application object: an exception that reaches the event loop from any
// event handler is reported here instead of ending the program.
class TApplication : public QApplication {
  public:
    TApplication(int& Argc, char** Argv);
    bool notify(QObject* Receiver, QEvent* Event) override;
};

// From now on SIGTERM, SIGINT and SIGHUP close Form without asking, and the
// end of the desktop session closes it (asking only where the session allows);
// a window that stays open (the user kept it after a failed save) stops the
// logout. A process that ends by exit() before the window closed (the display
// went away) saves first, without asking.
void CloseOnShutdownRequests(TFormMain& Form);

// The program: one window over the articles in the working directory, until
// it closes, its system calls made through Ops. Returns the process's exit code.
int RunProgram(int argc, char* argv[], kz::TFileOps& Ops = kz::TFileOps::System());
