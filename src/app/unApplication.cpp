#include "unApplication.h"

#include <unistd.h>

#include <QIcon>
#include <QSessionManager>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "unErrorReport.h"
#include "unGraphicalSession.h"
#include "unLocale.h"
#include "unMain.h"
#include "unMemory.h"
#include "unSignals.h"
#include "unVersion.h"

namespace {

void SetIdentity() {
    QCoreApplication::setApplicationName(QString::fromUtf8(Version::ApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(Version::FileVersion));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(Version::DesktopId));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QString::fromUtf8(Version::DesktopId)));
}

// Whether LeakSanitizer checks this build at exit: it needs the ordinary end.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool LeaksChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool LeaksChecked = true;
#else
constexpr bool LeaksChecked = false;
#endif
#else
constexpr bool LeaksChecked = false;
#endif

// Ends the process with Status once everything is written: what is buffered
// for the terminal is flushed, and nothing is freed piece by piece (a large
// collection takes a good part of a second to free, and the kernel takes the
// memory back at once).
[[noreturn]] void EndNow(int Status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(Status);
}

}  // namespace

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        ReportCurrentException();
        return false;
    }
}

namespace {

// The window that saves at exit when the process ends without its close.
TFormMain* SavedAtExit = nullptr;

void SaveAtExit() {
    if (TFormMain* Form = std::exchange(SavedAtExit, nullptr)) Form->SaveBeforeExit();
}

}  // namespace

void CloseOnShutdownRequests(TFormMain& Form) {
    OnTerminationSignals(Form, [&Form] { Form.RequestClose(false); });
    // The window system gone (the X server ended, the compositor died) ends
    // the process from inside Qt with exit(): the articles are saved on the way out.
    static const bool Registered = std::atexit(SaveAtExit) == 0;
    if (Registered) {
        SavedAtExit = &Form;
        QObject::connect(&Form, &QObject::destroyed, [] { SavedAtExit = nullptr; });
    }
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &Form,
                     [&Form](QSessionManager& Manager) {
                         if (!Form.isVisible() && !Form.Loading()) return;
                         const bool MayAsk = Manager.allowsInteraction();
                         const bool Closed = Form.RequestClose(MayAsk);
                         if (MayAsk) Manager.release();
                         // A close under way that may ask nothing ends by itself.
                         if (!Closed && MayAsk) Manager.cancel();
                     });
#endif
}

int RunProgram(int argc, char* argv[], kz::TFileOps& Ops) {
    kz::SetAllocatorForLoads();
    // Qt is given the program's name only: the program reads no command line.
    static char DefaultName[] = "KZ_Articles";
    int QtArgc = 1;
    char* QtArgv[] = {argc > 0 && argv[0] ? argv[0] : DefaultName, nullptr};
    RequireGraphicalSession();
    UseUtf8Locale();
    TApplication Application(QtArgc, QtArgv);
    EndGraphicalSessionCheck();
    try {
        SetIdentity();
        // The window shows itself once the articles are read, and the
        // load's progress meanwhile.
        TFormMain FormMain(std::filesystem::current_path(), Ops, nullptr, TStartUp::Shown);
        CloseOnShutdownRequests(FormMain);
        const int Status = Application.exec();
        // A window closed has saved the collection and settled the journal
        // (FormDestroy): nothing is left to write.
        if (!LeaksChecked && !FormMain.isVisible()) EndNow(Status);
        return Status;
    } catch (...) {
        ReportCurrentException();
        return 1;
    }
}
