// The program: one window over the articles in the working directory.

#include <QIcon>
#include <QSessionManager>

#include "unErrorReport.h"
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

// When the desktop session ends, the window is closed (and so saved) first;
// a window that stays open (the user kept it after a failed save) stops the logout.
void CloseOnSessionEnd(TFormMain& FormMain) {
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &FormMain,
                     [&FormMain](QSessionManager& Manager) {
                         if (FormMain.isVisible() && !FormMain.close()) Manager.cancel();
                     });
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
    kz::SetAllocatorForLoads();
    // Qt is given the program's name only: the program reads no command line.
    static char DefaultName[] = "KZ_Articles";
    int QtArgc = 1;
    char* QtArgv[] = {argc > 0 && argv[0] ? argv[0] : DefaultName, nullptr};
    TApplication Application(QtArgc, QtArgv);
    try {
        SetIdentity();
        TFormMain FormMain;
        CloseOnTerminationSignals(FormMain);
        CloseOnSessionEnd(FormMain);
        FormMain.show();
        return Application.exec();
    } catch (...) {
        ReportCurrentException();
        return 1;
    }
}
