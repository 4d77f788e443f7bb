#include "unLayout.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <algorithm>
#include <array>

namespace {

// Cuts the strip for one docked control off the free area and returns it.
QRect TakeStrip(QRect& Free, const QWidget& Control, TAlign Align) {
    const int Width = std::min(Control.width(), std::max(Free.width(), 0));
    const int Height = std::min(Control.height(), std::max(Free.height(), 0));
    QRect Strip = Free;
    switch (Align) {
        case TAlign::Top:
            Strip.setHeight(Height);
            Free.setTop(Free.top() + Height);
            break;
        case TAlign::Bottom:
            Strip.setTop(Free.bottom() + 1 - Height);
            Free.setBottom(Free.bottom() - Height);
            break;
        case TAlign::Left:
            Strip.setWidth(Width);
            Free.setLeft(Free.left() + Width);
            break;
        case TAlign::Right:
            Strip.setLeft(Free.right() + 1 - Width);
            Free.setRight(Free.right() - Width);
            break;
        case TAlign::Client:
        case TAlign::None:
            break;
    }
    return Strip;
}

// The width a button leaves for its caption.
int CaptionRoom(const QPushButton& Button) {
    QStyleOptionButton Option;
    Option.initFrom(&Button);
    Option.text = Button.text();
    const QRect Contents =
        Button.style()->subElementRect(QStyle::SE_PushButtonContents, &Option, &Button);
    return Contents.width() - 2;  // a pixel of air on each side
}

void FitButton(QPushButton& Button) {
    // Narrower widths of the same face first, a smaller size only as a last resort.
    static constexpr std::array Stretches{100, 87, 75, 62, 50};
    QFont Font = Button.font();
    const int Room = CaptionRoom(Button);
    for (int Stretch : Stretches) {
        Font.setStretch(Stretch);
        if (QFontMetrics(Font).horizontalAdvance(Button.text()) <= Room) break;
    }
    while (QFontMetrics(Font).horizontalAdvance(Button.text()) > Room && Font.pointSizeF() > 5)
        Font.setPointSizeF(Font.pointSizeF() - 0.5);
    if (Font != Button.font()) Button.setFont(Font);
}

void FitLabel(QLabel& Label) {
    const QSize Needed = Label.sizeHint();
    Label.resize(std::max(Label.width(), Needed.width()),
                 std::max(Label.height(), Needed.height()));
}

}  // namespace

void AlignControls(QRect Area, std::initializer_list<TAlignedControl> Controls) {
    static constexpr std::array Order{TAlign::Top, TAlign::Bottom, TAlign::Left, TAlign::Right,
                                      TAlign::Client};
    QRect Free = Area;
    for (TAlign Align : Order)
        for (const TAlignedControl& Item : Controls)
            if (Item.Align == Align)
                Item.Control->setGeometry(TakeStrip(Free, *Item.Control, Align));
}

void FitCaptions(QWidget* Root) {
    for (QLabel* Label : Root->findChildren<QLabel*>()) FitLabel(*Label);
    for (QPushButton* Button : Root->findChildren<QPushButton*>()) FitButton(*Button);
}
