// When the collection's code page, chosen first from its first articles, is
// completed by the scan of them all: once the list is shown, so that the list
// comes first, and the answer taken on the window's thread when the scan has it.
#pragma once

#include <QObject>

#include "unSession.h"

class TCodePageChoice : public QObject {
  public:
    // Watches List (the list's viewport) for Session's pending scan; lives
    // as long as Session does.
    TCodePageChoice(TSession& Session, QWidget* List, QObject* Parent);

    // Starts watching, when the session's scan is pending.
    void WatchList();

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    TSession& Session_;
    QWidget* List_;
};
