// What assistive technology is told about the window's containers. Qt gives a
// plain QFrame the role of a border, which screen readers over AT-SPI take for
// a window frame: a focused control inside it then reads as being in another,
// inactive window, and its focus is not announced. The panels and the two
// article views are panes; the main window is a window. The fields' text is
// read through an interface of the program's own (see unAccessible.cpp).
#pragma once

class QMetaObject;

// Installs the roles and the fields' interface for every widget created from
// now on, Window being the class of the main window; once is enough.
void InstallAccessibleRoles(const QMetaObject& Window);
