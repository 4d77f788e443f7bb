#include "unFieldEdit.h"

#include <limits>

TFieldEdit::TFieldEdit(QWidget* Parent) : QLineEdit(Parent) {
    setMaxLength(std::numeric_limits<int>::max());
}

void TFieldEdit::SetField(const QString& Text) {
    if (Text.size() <= LongField) {
        if (InPart_) setToolTip(EditableToolTip_);
        InPart_ = false;
        Whole_.clear();
        setReadOnly(false);
        setText(Text);
        setCursorPosition(0);  // the start of a long title tells which article it is
        return;
    }
    if (!InPart_) EditableToolTip_ = toolTip();
    InPart_ = true;
    Whole_ = Text;
    qsizetype Shown = LongField;
    if (Text[Shown - 1].isHighSurrogate()) --Shown;
    setReadOnly(true);
    setText(Text.left(Shown) + QChar(0x2026));
    setCursorPosition(0);
    setToolTip(tr("Too long to edit here: the first %L1 of its %L2 characters are shown, "
                  "and it is kept whole.")
                   .arg(Shown)
                   .arg(Text.size()));
}

QString TFieldEdit::Field() const {
    return InPart_ ? Whole_ : text();
}
