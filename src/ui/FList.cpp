#include "FList.h"

#include <QStyledItemDelegate>
#include <algorithm>

#include "unLayout.h"

namespace {

// Every row is one line of the list's font high, and at least the designed 13
// pixels, so a million rows scroll as quickly as ten.
class TRowHeightDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        QSize Size = QStyledItemDelegate::sizeHint(Option, Index);
        Size.setHeight(std::max(DesignedRowHeight, Option.fontMetrics.height()));
        return Size;
    }

  private:
    static constexpr int DesignedRowHeight = 13;
};

}  // namespace

TFrameList::TFrameList(QWidget* Parent) : QWidget(Parent) {
    setupUi(this);
    ListBox1->setItemDelegate(new TRowHeightDelegate(ListBox1));
}

void TFrameList::resizeEvent(QResizeEvent* Event) {
    AlignControls(rect(), {{ListBox1, TAlign::Client}});
    QWidget::resizeEvent(Event);
}
