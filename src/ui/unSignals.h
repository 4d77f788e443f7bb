// Ending the program from outside (SIGTERM, SIGINT, SIGHUP, as sent when a
// desktop session ends or a terminal closes) closes the window the ordinary
// way, so the articles are saved.
#pragma once

class QWidget;

// From now on each of those signals asks Window to close, from the event loop.
void CloseOnTerminationSignals(QWidget& Window);
