// The questions and notices the window shows while it closes.
#pragma once

#include <QString>

#include "unSession.h"

class QWidget;

// Asks, over Parent, what to do after a save failed (Message says why):
// retry, keep the window open, or quit and lose the changes.
TAfterFailedSave AskAfterFailedSave(QWidget* Parent, const QString& Message);

// Tells, over Parent, where the save kept the previous file (Message).
void TellBackup(QWidget* Parent, const QString& Message);

// The answer to the question about the open article's unstored changes.
enum class TUnstoredChanges { Store, Discard, GoBack };
// Asks, over Parent, whether to store the open article's changes before
// closing, discard them, or go back to them.
TUnstoredChanges AskAboutUnstoredChanges(QWidget* Parent);
