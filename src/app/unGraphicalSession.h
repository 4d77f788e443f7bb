// The program's start without a window system: one line on stderr and exit
// status 1, where Qt would print a hint to reinstall and abort.
#pragma once

// Prints that the program needs a graphical session and ends the process with
// exit status 1 when the environment names no window system: QT_QPA_PLATFORM
// is unset or empty and none of DISPLAY, WAYLAND_DISPLAY and WAYLAND_SOCKET is
// set. From then until EndGraphicalSessionCheck, a fatal message from Qt (the
// only one the application object's constructor sends is that no platform
// could be opened, as for a named display that cannot be reached) ends the
// process the same way; other messages go to Qt's handler as before.
void RequireGraphicalSession();

// Ends the check begun by RequireGraphicalSession; call once the application
// object exists.
void EndGraphicalSessionCheck();
