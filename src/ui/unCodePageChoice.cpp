#include "unCodePageChoice.h"

#include <QEvent>
#include <QWidget>

#include "unErrorReport.h"

TCodePageChoice::TCodePageChoice(TSession& Session, QWidget* List, QObject* Parent)
    : QObject(Parent), Session_(Session), List_(List) {
    Session_.OnScanDone = [this] {
        QMetaObject::invokeMethod(this, Guarded([this] { Session_.SettleCodePage(); }),
                                  Qt::QueuedConnection);
    };
}

void TCodePageChoice::WatchList() {
    if (Session_.ScanPending()) List_->installEventFilter(this);
}

bool TCodePageChoice::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::Paint && Watched == List_) {
        Watched->removeEventFilter(this);
        // The scan starts once the list is shown, queued so that it starts
        // after this paint.
        QMetaObject::invokeMethod(this, Guarded([this] { Session_.StartCodePageScan(); }),
                                  Qt::QueuedConnection);
    }
    return QObject::eventFilter(Watched, Event);
}
