// Buttons whose shortcut keys act when they are pressed. A push button takes
// its shortcut as a click that it first draws for 100 ms; keys typed in that
// time reach the controls of the state before (letters typed after "New" go
// to the list, a letter typed after "Ok" into the article being stored).
#pragma once

class QAbstractButton;

// Makes Button's shortcut click it at once, with the button's own handlers;
// its caption, key and what assistive technology is told of them stay.
void ClickOnShortcut(QAbstractButton* Button);
