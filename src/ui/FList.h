// The list of all article titles. The frame shows whatever model the main
// window gives its list; it holds no articles itself.
#pragma once

#include <QWidget>

#include "ui_FList.h"

class TFrameList : public QWidget, public Ui::TFrameList {
    Q_OBJECT

  public:
    explicit TFrameList(QWidget* Parent = nullptr);

  protected:
    void resizeEvent(QResizeEvent* Event) override;
};
