// The article editor: title, reference and the lines of the text. The frame
// knows nothing of the collection; the main window fills and reads it.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

#include "ui_unArticle.h"

class TFrameArticle : public QWidget, public Ui::TFrameArticle {
    Q_OBJECT

  public:
    explicit TFrameArticle(QWidget* Parent = nullptr);

    // Empties the title, the reference and the text.
    void ClearFields();
    QString GetTitle() const;
    QString GetRef() const;
    // The number of text lines; a last line that is empty is not counted, so
    // an empty text has none and "a" followed by a line break has one.
    int GetTextCount() const;
    // Line Index (0-based) of the text, whole, without its line end; empty
    // when there is no such line.
    QString GetTextLine(int Index) const;

    // Stretches both edits to the panel's width, 5 pixels short of its right
    // edge, and centres the Ok button in its panel.
    void FrameResize();

  signals:
    // The frame changed size. It runs FrameResize unless its owner connects
    // its own handler instead.
    void Resized();

  protected:
    void resizeEvent(QResizeEvent* Event) override;

  private:
    // Where one line of the text lies: a text block, or a part of one when a
    // line separator (Shift+Return, pasted text) breaks the block.
    struct TLineSpan {
        int Block;
        int From;
        int Length;
    };

    const std::vector<TLineSpan>& Lines() const;

    // Built on the first read after the text changed, so reading every line
    // costs one pass over the text.
    mutable std::vector<TLineSpan> Lines_;
    mutable bool LinesKnown_ = false;
};
