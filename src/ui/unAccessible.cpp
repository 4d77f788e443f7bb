#include "unAccessible.h"

#include <QAccessibleWidget>
#include <QFrame>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "FList.h"
#include "unArticle.h"
#include "unFieldEdit.h"

namespace {

// An item of text: [Start, End) of its characters, in UTF-16 code units.
struct TItem {
    int Start;
    int End;
};

// Whether the finder stands where an item of its kind begins or ends (for
// words: not between two spaces or two marks, which are inside one gap).
bool AtItemEdge(const QTextBoundaryFinder& Finder) {
    return Finder.boundaryReasons() &
           (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem);
}

// The item of Kind around Offset in Text (0 <= Offset <= Text.size()); at the
// end of the text, a character is empty and a word or sentence is the last
// one. Every step moves the finder towards one end, so it ends in at most
// Text.size() steps.
TItem ItemAt(const QString& Text, QAccessible::TextBoundaryType Kind, int Offset) {
    const int Length = static_cast<int>(Text.size());
    QTextBoundaryFinder::BoundaryType Type;
    switch (Kind) {
        case QAccessible::CharBoundary:
            if (Offset == Length) return {Length, Length};
            Type = QTextBoundaryFinder::Grapheme;
            break;
        case QAccessible::WordBoundary:
            Type = QTextBoundaryFinder::Word;
            break;
        case QAccessible::SentenceBoundary:
            Type = QTextBoundaryFinder::Sentence;
            break;
        default:  // one line: a line, a paragraph and the whole text are all of it
            return {0, Length};
    }
    if (Length == 0) return {0, 0};
    QTextBoundaryFinder Finder(Type, Text);
    Finder.setPosition(Offset == Length ? Length - 1 : Offset);
    while (Finder.position() > 0 &&
           !(Type == QTextBoundaryFinder::Grapheme ? Finder.isAtBoundary() : AtItemEdge(Finder)))
        Finder.toPreviousBoundary();
    const int Start = std::max(0, static_cast<int>(Finder.position()));
    int End = Start;
    do {
        End = static_cast<int>(Finder.toNextBoundary());
    } while (End > 0 && End < Length && Type != QTextBoundaryFinder::Grapheme &&
             !AtItemEdge(Finder));
    return {Start, End > Start ? End : Length};
}

// What assistive technology reads and edits of a field. Qt's own interface
// for line edits finds words with a loop that never ends at the end of the
// text (asked for the word after the last one, the program hangs); this one
// finds every item in bounded time, and edits through the edit's own
// commands, so that they are undone and noticed as typing is.
class TAccessibleFieldEdit : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
  public:
    explicit TAccessibleFieldEdit(TFieldEdit* Edit)
        : QAccessibleWidget(Edit, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType Type) override {
        if (Type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (Type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(Type);
    }

    QString text(QAccessible::Text Kind) const override {
        QString Text = Kind == QAccessible::Value ? Edit()->text() : QString();
        if (Text.isEmpty()) Text = QAccessibleWidget::text(Kind);
        if (Text.isEmpty() && Kind == QAccessible::Description) Text = Edit()->placeholderText();
        return Text;
    }
    void setText(QAccessible::Text Kind, const QString& Text) override {
        if (Kind != QAccessible::Value || Edit()->isReadOnly()) return;
        Edit()->selectAll();
        Edit()->insert(Text);
    }
    QAccessible::State state() const override {
        QAccessible::State State = QAccessibleWidget::state();
        if (Edit()->isReadOnly())
            State.readOnly = true;
        else
            State.editable = true;
        State.selectableText = true;
        return State;
    }

    // ---- QAccessibleTextInterface ----
    void selection(int Index, int* Start, int* End) const override {
        *Start = *End = 0;
        if (Index != 0 || !Edit()->hasSelectedText()) return;
        *Start = Edit()->selectionStart();
        *End = Edit()->selectionEnd();
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int Start, int End) override { setSelection(0, Start, End); }
    void removeSelection(int Index) override {
        if (Index == 0) Edit()->deselect();
    }
    void setSelection(int Index, int Start, int End) override {
        if (Index == 0) Edit()->setSelection(Start, End - Start);
    }
    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int Position) override { Edit()->setCursorPosition(Position); }
    QString text(int Start, int End) const override {
        return Edit()->text().mid(Start, End - Start);
    }
    int characterCount() const override { return static_cast<int>(Edit()->text().size()); }
    QRect characterRect(int Offset) const override {
        const QRect Place = Edit()->CharacterRect(Offset);
        return QRect(Edit()->mapToGlobal(Place.topLeft()), Place.size());
    }
    int offsetAtPoint(const QPoint& Point) const override {
        return Edit()->cursorPositionAt(Edit()->mapFromGlobal(Point));
    }
    void scrollToSubstring(int Start, int End) override {
        Edit()->setCursorPosition(End);
        Edit()->setCursorPosition(Start);
    }
    QString attributes(int Offset, int* Start, int* End) const override {
        // One run of plain text, with nothing to tell.
        (void)Offset;
        *Start = 0;
        *End = characterCount();
        return {};
    }
    QString textBeforeOffset(int Offset, QAccessible::TextBoundaryType Kind, int* Start,
                             int* End) const override {
        return Item(Offset, Kind, Start, End, [&](const QString& Text, TItem At) {
            return At.Start > 0 ? ItemAt(Text, Kind, At.Start - 1) : TItem{0, 0};
        });
    }
    QString textAtOffset(int Offset, QAccessible::TextBoundaryType Kind, int* Start,
                         int* End) const override {
        return Item(Offset, Kind, Start, End, [](const QString&, TItem At) { return At; });
    }
    QString textAfterOffset(int Offset, QAccessible::TextBoundaryType Kind, int* Start,
                            int* End) const override {
        return Item(Offset, Kind, Start, End, [&](const QString& Text, TItem At) {
            const int Length = static_cast<int>(Text.size());
            return At.End < Length ? ItemAt(Text, Kind, At.End) : TItem{Length, Length};
        });
    }

    // ---- QAccessibleEditableTextInterface ----
    void deleteText(int Start, int End) override { replaceText(Start, End, {}); }
    void insertText(int Offset, const QString& Text) override { replaceText(Offset, Offset, Text); }
    void replaceText(int Start, int End, const QString& Text) override {
        if (Edit()->isReadOnly()) return;
        Edit()->setSelection(Start, End - Start);
        Edit()->insert(Text);
    }

  private:
    TFieldEdit* Edit() const { return static_cast<TFieldEdit*>(widget()); }

    // The item that Pick chooses near the item of Kind at Offset (-1 the end of
    // the text, -2 the cursor), with its place; none at an offset outside the text.
    template <typename TPick>
    QString Item(int Offset, QAccessible::TextBoundaryType Kind, int* Start, int* End,
                 TPick Pick) const {
        const QString Text = Edit()->text();
        if (Offset == -1) Offset = static_cast<int>(Text.size());
        if (Offset == -2) Offset = Edit()->cursorPosition();
        if (Offset < 0 || Offset > Text.size()) {
            *Start = *End = -1;
            return {};
        }
        const TItem Picked = Pick(Text, ItemAt(Text, Kind, Offset));
        *Start = Picked.Start;
        *End = Picked.End;
        return Text.mid(Picked.Start, Picked.End - Picked.Start);
    }
};

// The main window's class, given once by the window (which includes this
// header, so this file does not include the window's).
const QMetaObject* WindowClass = nullptr;

// A widget that passes its focus on to another (a text box's viewport, to
// the text box): Qt reports both as focused, which reads as two focused
// objects; only the other one is.
class TFocusPassedOn : public QAccessibleWidget {
  public:
    using QAccessibleWidget::QAccessibleWidget;
    QAccessible::State state() const override {
        QAccessible::State State = QAccessibleWidget::state();
        State.focused = false;
        return State;
    }
};

// Called for each class of a widget, the most derived first, before Qt's own
// interfaces; a label or text box (also frames) is taken by Qt's at its own
// class, a field by the program's.
QAccessibleInterface* PaneOrWindow(const QString& ClassName, QObject* Object) {
    auto* Widget = qobject_cast<QWidget*>(Object);
    if (!Widget) return nullptr;
    if (ClassName == QLatin1String(TFieldEdit::staticMetaObject.className()))
        return new TAccessibleFieldEdit(static_cast<TFieldEdit*>(Widget));
    if (ClassName == QLatin1String(WindowClass->className()))
        return new QAccessibleWidget(Widget, QAccessible::Window);
    if (ClassName == QLatin1String(TFrameArticle::staticMetaObject.className()) ||
        ClassName == QLatin1String(TFrameList::staticMetaObject.className()) ||
        (ClassName == QLatin1String("QFrame") && !Widget->isWindow()))
        return new QAccessibleWidget(Widget, QAccessible::Pane);
    if (ClassName == QLatin1String("QWidget") && Widget->focusProxy())
        return new TFocusPassedOn(Widget);
    return nullptr;
}

}  // namespace

void InstallAccessibleRoles(const QMetaObject& Window) {
    WindowClass = &Window;
    static const bool Installed = (QAccessible::installFactory(PaneOrWindow), true);
    (void)Installed;
}

void AnnounceFocus(QObject* Object, int Child) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent Focus(Object, QAccessible::Focus);
    if (Child >= 0) Focus.setChild(Child);
    QAccessible::updateAccessibility(&Focus);
}

void AnnounceFocusAgain(QWidget* Widget) {
    if (!QAccessible::isActive()) return;
    // Long enough for a reader to take the parent's event before the next.
    constexpr int BackAfterMs = 150;
    if (QWidget* Parent = Widget->parentWidget()) AnnounceFocus(Parent);
    QTimer::singleShot(BackAfterMs, Widget, [Widget] {
        if (Widget->hasFocus()) AnnounceFocus(Widget);
    });
}
