// The list of titles. Like a list box, it opens what the keys reach: each
// arrow, Home, End, Page Up and Page Down selects the row it moves to (the
// selection change is what opens an article), also the row the keyboard
// cursor already stands on. Typed letters only move the cursor to a title
// that starts with them, and Return or Space selects it, so that the rest of
// a typed word never reaches the article that opens.
//
// Every row is one line of the list's font high and spans the list, whatever
// its title (the list's own delegate, and uniform item sizes), so a changed
// row is repainted without laying out the others again.
#pragma once

#include <QListView>
#include <optional>

class TListBox : public QListView {
    Q_OBJECT

  public:
    explicit TListBox(QWidget* Parent = nullptr);

    // Puts the keyboard cursor on Row without selecting it, so the keys go on
    // from there; -1 takes it away, and the first Down or Up then reaches the
    // first row.
    void PlaceCursor(int Row);

    void keyboardSearch(const QString& Search) override;

  protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void dataChanged(const QModelIndex& TopLeft, const QModelIndex& BottomRight,
                     const QList<int>& Roles = QList<int>()) override;
    void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;

  private:
    // The cursor move of a key that opens what it reaches.
    static std::optional<CursorAction> MoveFor(int Key);
    // Moves the cursor to Row, then selects it alone.
    void SelectRow(const QModelIndex& Row);

    bool CursorPlaced_ = false;
};
