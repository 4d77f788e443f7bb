// Ending the program from outside (SIGTERM, SIGINT, SIGHUP, as sent when a
// desktop session ends or a terminal closes) is handled in the event loop, so
// that the window can close the ordinary way and save the articles.
#pragma once

#include <functional>

class QObject;

// From now on each of those signals runs Handler from the event loop, for as
// long as Receiver lives.
void OnTerminationSignals(QObject& Receiver, std::function<void()> Handler);
