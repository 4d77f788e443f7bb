#include "unApplication.h"

#include <QIcon>
#include <QSessionManager>

#include "unErrorReport.h"
#include "unGraphicalSession.h"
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

void CloseOnShutdownRequests(TFormMain& Form) {
    OnTerminationSignals(Form, [&Form] { Form.RequestClose(false); });
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &Form,
                     [&Form](QSessionManager& Manager) {
                         if (!Form.isVisible()) return;
                         const bool MayAsk = Manager.allowsInteraction();
                         const bool Closed = Form.RequestClose(MayAsk);
                         if (MayAsk) Manager.release();
                         if (!Closed) Manager.cancel();
                     });
#endif
}

int RunProgram(int argc, char* argv[]) {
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
