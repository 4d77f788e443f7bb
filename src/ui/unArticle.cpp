#include "unArticle.h"

#include <QTextBlock>
#include <QTextDocument>

#include "unLayout.h"

namespace {

// Characters after which the text goes on in a new line within one block.
bool IsLineBreakInBlock(QChar Char) {
    return Char == u'\n' || Char == u'\r' || Char == QChar::LineSeparator;
}

}  // namespace

TFrameArticle::TFrameArticle(QWidget* Parent) : QWidget(Parent) {
    setupUi(this);
    FitCaptions(this);
    connect(this, &TFrameArticle::Resized, this, &TFrameArticle::FrameResize);
    connect(MemoText->document(), &QTextDocument::contentsChanged, this,
            [this] { LinesKnown_ = false; });
}

void TFrameArticle::ClearFields() {
    EditTitle->clear();
    EditRef->clear();
    MemoText->clear();
}

QString TFrameArticle::GetTitle() const {
    return EditTitle->text();
}

QString TFrameArticle::GetRef() const {
    return EditRef->text();
}

int TFrameArticle::GetTextCount() const {
    const std::vector<TLineSpan>& All = Lines();
    const int Count = static_cast<int>(All.size());
    return Count > 0 && All.back().Length == 0 ? Count - 1 : Count;
}

QString TFrameArticle::GetTextLine(int Index) const {
    const std::vector<TLineSpan>& All = Lines();
    if (Index < 0 || Index >= static_cast<int>(All.size())) return {};
    const TLineSpan& Span = All[Index];
    return MemoText->document()->findBlockByNumber(Span.Block).text().mid(Span.From, Span.Length);
}

const std::vector<TFrameArticle::TLineSpan>& TFrameArticle::Lines() const {
    if (LinesKnown_) return Lines_;
    Lines_.clear();
    int Number = 0;
    for (QTextBlock Block = MemoText->document()->begin(); Block.isValid();
         Block = Block.next(), ++Number) {
        const QString Text = Block.text();
        int From = 0;
        for (int At = 0; At < Text.size(); ++At) {
            if (!IsLineBreakInBlock(Text[At])) continue;
            Lines_.push_back({Number, From, At - From});
            From = At + 1;
        }
        Lines_.push_back({Number, From, static_cast<int>(Text.size()) - From});
    }
    LinesKnown_ = true;
    return Lines_;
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
