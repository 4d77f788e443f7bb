// Placing controls the way the designed windows expect: docking to the sides
// of a parent, and widening captions that the desktop's font makes too wide.
#pragma once

#include <QRect>
#include <initializer_list>

class QWidget;

// Where a control is docked inside its parent's free area.
enum class TAlign { None, Top, Bottom, Left, Right, Client };

struct TAlignedControl {
    QWidget* Control;
    TAlign Align;
};

// Docks the controls inside Area: first every top control, then bottom, left,
// right and last the client controls, each taking its strip from what the
// earlier ones left, so a bottom control spans the full width and a left one
// only the height above it. Controls aligned None keep their place.
void AlignControls(QRect Area, std::initializer_list<TAlignedControl> Controls);

// Makes every label and push button under Root show its whole caption in the
// widget's own font: a label grows to its caption (its place stays), a button
// keeps its designed size and gets a narrower font when the caption is wider.
void FitCaptions(QWidget* Root);
