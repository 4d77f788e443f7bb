#include "unArticle.h"

#include "unLayout.h"

TFrameArticle::TFrameArticle(QWidget* Parent) : QWidget(Parent) {
    setupUi(this);
    FitCaptions(this);
    connect(this, &TFrameArticle::Resized, this, &TFrameArticle::FrameResize);
}

void TFrameArticle::ClearFields() {
    EditTitle->SetField({});
    EditRef->SetField({});
    MemoText->clear();
    MarkStored();
}

bool TFrameArticle::IsModified() const {
    return EditTitle->isModified() || EditRef->isModified() || MemoText->document()->isModified();
}

void TFrameArticle::MarkStored() {
    EditTitle->setModified(false);
    EditRef->setModified(false);
    MemoText->document()->setModified(false);
}

void TFrameArticle::SetTitle(const QString& Title) {
    EditTitle->SetField(Title);
}

void TFrameArticle::SetRef(const QString& Ref) {
    EditRef->SetField(Ref);
}

QString TFrameArticle::GetTitle() const {
    return EditTitle->Field();
}

QString TFrameArticle::GetRef() const {
    return EditRef->Field();
}

int TFrameArticle::GetTextCount() const {
    const int Count = MemoText->LineCount();
    return Count > 0 && MemoText->Line(Count - 1).isEmpty() ? Count - 1 : Count;
}

QString TFrameArticle::GetTextLine(int Index) const {
    return MemoText->Line(Index);
}

void TFrameArticle::FrameResize() {
    EditTitle->resize(Panel1->width() - EditTitle->x() - 5, EditTitle->height());
    EditRef->resize(Panel1->width() - EditRef->x() - 5, EditRef->height());
    ButtonOk->move((Panel2->width() - ButtonOk->width()) / 2, ButtonOk->y());
}

void TFrameArticle::resizeEvent(QResizeEvent* Event) {
    AlignControls(rect(),
                  {{Panel1, TAlign::Top}, {Panel2, TAlign::Bottom}, {MemoText, TAlign::Client}});
    QWidget::resizeEvent(Event);
    emit Resized();
}
