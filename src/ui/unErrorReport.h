// The program's one report for errors that no handler deals with: a message
// box with the error's message, after which the program goes on.
#pragma once

#include <QApplication>
#include <QString>
#include <functional>

#include "unExceptionText.h"

class QMessageBox;

// The report's title: the executable's file name up to its first '.', with
// every letter after the first in lower case ("KZ_Articles" gives "Kz_articles").
QString ErrorReportTitle(const QString& ExecutableName);
// The title for this program's own executable.
QString ErrorReportTitle();

// The message as shown: a full stop is added when its last character sorts
// after '.', so a sentence is ended once and "…!" or "…." stay as they are.
QString ErrorReportText(const QString& Message);

// Shows the report for the exception being handled; call only inside a catch
// block. Never throws.
void ReportCurrentException() noexcept;

// Runs a message box modally and returns the button chosen. Every box the
// window shows goes through here, so tests can answer boxes without a modal loop.
using TMessageBoxRunner = std::function<int(QMessageBox&)>;
int RunMessageBox(QMessageBox& Box);
// Replaces the runner and returns the one before; an empty one restores QMessageBox::exec.
TMessageBoxRunner SetMessageBoxRunner(TMessageBoxRunner Runner);

// Wraps a handler so that an exception it raises is reported and ends only
// that handler. Used for every signal connection of the window.
template <typename THandler>
auto Guarded(THandler Handler) {
    return [Handler](auto&&...) {
        try {
            Handler();
        } catch (...) {
            ReportCurrentException();
        }
    };
}
