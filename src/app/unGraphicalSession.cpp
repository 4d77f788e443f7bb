#include "unGraphicalSession.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

#include "unVersion.h"

namespace {

QtMessageHandler QtHandler = nullptr;

[[noreturn]] void ExitWithoutSession(const char* Reason) {
    std::fprintf(stderr, "%s needs a graphical session: %s\n", Version::ApplicationName, Reason);
    std::fflush(stderr);
    // Nothing is loaded yet, and Qt's half-made platform state must not run its destructors.
    std::_Exit(1);
}

bool IsSet(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value && *Value;
}

void HandleMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    if (Type == QtFatalMsg) ExitWithoutSession("no display could be opened.");
    if (QtHandler) QtHandler(Type, Context, Message);
}

}  // namespace

void RequireGraphicalSession() {
    if (!IsSet("QT_QPA_PLATFORM") && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") &&
        !IsSet("WAYLAND_SOCKET"))
        ExitWithoutSession("neither DISPLAY nor WAYLAND_DISPLAY is set.");
    QtHandler = qInstallMessageHandler(HandleMessage);
}

void EndGraphicalSessionCheck() {
    qInstallMessageHandler(QtHandler);
}
