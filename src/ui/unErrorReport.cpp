#include "unErrorReport.h"

#include <QFileInfo>
#include <QMessageBox>
#include <exception>
#include <new>
#include <utility>

namespace {

TMessageBoxRunner& Runner() {
    static TMessageBoxRunner Instance;
    return Instance;
}

}  // namespace

QString ErrorReportTitle(const QString& ExecutableName) {
    const QString Name = ExecutableName.section(u'.', 0, 0);
    return Name.left(1) + Name.mid(1).toLower();
}

QString ErrorReportTitle() {
    return ErrorReportTitle(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

QString ErrorReportText(const QString& Message) {
    if (!Message.isEmpty() && Message.back() > u'.') return Message + u'.';
    return Message;
}

void ReportCurrentException() noexcept {
    try {
        QMessageBox Box(QMessageBox::Critical, ErrorReportTitle(),
                        ErrorReportText(CurrentExceptionMessage()), QMessageBox::Ok,
                        QApplication::activeWindow());
        RunMessageBox(Box);
    } catch (...) {
        // Nothing is left to report with; the program goes on.
    }
}

int RunMessageBox(QMessageBox& Box) {
    if (Runner()) return Runner()(Box);
    return Box.exec();
}

TMessageBoxRunner SetMessageBoxRunner(TMessageBoxRunner NewRunner) {
    return std::exchange(Runner(), std::move(NewRunner));
}
