// The article editor: title, reference and the lines of the text. The frame
// knows nothing of the collection; the main window fills and reads it.
#pragma once

#include <QString>
#include <QWidget>

#include "ui_unArticle.h"

class TFrameArticle : public QWidget, public Ui::TFrameArticle {
    Q_OBJECT

  public:
    explicit TFrameArticle(QWidget* Parent = nullptr);

    // Empties the title, the reference and the text.
    void ClearFields();
    // Shows an article's title and reference (a very long one in part; it is
    // still read back whole).
    void SetTitle(const QString& Title);
    void SetRef(const QString& Ref);
    QString GetTitle() const;
    QString GetRef() const;
    // The number of text lines; a last line that is empty is not counted, so
    // an empty text has none and "a" followed by a line break has one.
    int GetTextCount() const;
    // Line Index (0-based) of the text, whole, without its line end; empty
    // when there is no such line.
    QString GetTextLine(int Index) const;

    // Whether the title, the reference or the text was edited since the
    // fields were last cleared or MarkStored was called.
    bool IsModified() const;
    // Takes what the fields hold now as the stored article.
    void MarkStored();

    // Stretches both edits to the panel's width, 5 pixels short of its right
    // edge, and centres the Ok button in its panel.
    void FrameResize();

  signals:
    // The frame changed size. It runs FrameResize unless its owner connects
    // its own handler instead.
    void Resized();

  protected:
    void resizeEvent(QResizeEvent* Event) override;
};
