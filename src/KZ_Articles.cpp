// The program: one window over the articles in the working directory.

#include <QIcon>

#include "unErrorReport.h"
#include "unGraphicalSession.h"
#include "unMain.h"
#include "unMemory.h"
#include "unVersion.h"

namespace {

void SetIdentity() {
    QCoreApplication::setApplicationName(QString::fromUtf8(Version::ApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(Version::FileVersion));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(Version::DesktopId));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QString::fromUtf8(Version::DesktopId)));
}

}  // namespace

int main(int argc, char* argv[]) {
    kz::SetAllocatorForLoads();
    // Qt is given the program's name only: the program reads no command line.
    static char DefaultName[] = "KZ_Articles";
    int QtArgc = 1;
    char* QtArgv[] = {argc > 0 && argv[0] ? argv[0] : DefaultName, nullptr};
    RequireGraphicalSession();
    TApplication Application(QtArgc, QtArgv);
    EndGraphicalSessionCheck();
    try {
        SetIdentity();
        TFormMain FormMain;
        CloseOnShutdownRequests(FormMain);
        FormMain.show();
        return Application.exec();
    } catch (...) {
        ReportCurrentException();
        return 1;
    }
}
