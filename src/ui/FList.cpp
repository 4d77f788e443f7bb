#include "FList.h"

#include "unLayout.h"

TFrameList::TFrameList(QWidget* Parent) : QWidget(Parent) {
    setupUi(this);
}

void TFrameList::resizeEvent(QResizeEvent* Event) {
    AlignControls(rect(), {{ListBox1, TAlign::Client}});
    QWidget::resizeEvent(Event);
}
