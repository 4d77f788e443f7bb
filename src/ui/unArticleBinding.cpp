#include "unArticleBinding.h"

#include <algorithm>

using namespace kz;

void TArticleBinding::ForgetOriginals() {
    Shown_.Clear();
    TitleKey_ = TShownFields::NoKey;
    RefKey_ = TShownFields::NoKey;
}

void TArticleBinding::Clear() {
    Frame_.ClearFields();
    ForgetOriginals();
}

void TArticleBinding::Show(const TCodePage& Page, const TArticle& Article) {
    Clear();
    const TShownFields::TField Title = Shown_.Show(Page, Article.Title);
    const TShownFields::TField Ref = Shown_.Show(Page, Article.Ref);
    Frame_.SetTitle(Title.Text);
    Frame_.SetRef(Ref.Text);
    TitleKey_ = Title.Key;
    RefKey_ = Ref.Key;
    // Every line ends with a break, as when lines are appended one by one, so
    // the text reads back as the same lines, a last empty one included.
    QStringList Shown;
    std::vector<int> Keys;
    Shown.reserve(static_cast<qsizetype>(Article.Text.size()));
    Keys.reserve(Article.Text.size());
    for (const std::string& Line : Article.Text) {
        TShownFields::TField Field = Shown_.Show(Page, Line);
        Shown.append(std::move(Field.Text));
        Keys.push_back(Field.Key);
    }
    Frame_.SetTextLines(Shown, Keys);
    Frame_.MarkStored();
}

void TArticleBinding::ShowDraft(const TCodePage& Page, const TDraft& Draft,
                                const TArticle* Stored) {
    Clear();
    const auto Show = [this, &Page](const std::string& Bytes, bool Kept) {
        TShownFields::TField Field = Shown_.Show(Page, Bytes);
        if (!Kept) Field.Key = TShownFields::NoKey;
        return Field;
    };
    const TShownFields::TField Title =
        Show(Draft.Article.Title, Stored && Stored->Title == Draft.Article.Title);
    const TShownFields::TField Ref =
        Show(Draft.Article.Ref, Stored && Stored->Ref == Draft.Article.Ref);
    Frame_.SetTitle(Title.Text);
    Frame_.SetRef(Ref.Text);
    TitleKey_ = Title.Key;
    RefKey_ = Ref.Key;
    QStringList Lines;
    std::vector<int> Keys;
    for (const std::string& Line : Draft.Article.Text) {
        const bool Kept = Stored && std::find(Stored->Text.begin(), Stored->Text.end(), Line) !=
                                        Stored->Text.end();
        TShownFields::TField Field = Show(Line, Kept);
        Lines.append(std::move(Field.Text));
        Keys.push_back(Field.Key);
    }
    Frame_.SetTextLines(Lines, Keys);
    // The draft is not stored yet: closing asks about it as about anything typed.
    Frame_.MarkModified();
}

TArticle TArticleBinding::Read(const TCodePage& Page, bool Draft) const {
    TArticle Article;
    int Field = 0;  // the field being read: 0 the title, 1 the reference, then the lines
    // A draft keeps what the code page cannot hold in UTF-8, which shows as
    // typed when the draft comes back; "Ok" then refuses it as it would now.
    const auto Bytes = [this, &Page, Draft](const QString& Text, int Key) {
        try {
            return Shown_.Store(Page, Text, Key);
        } catch (const EUnencodable&) {
            if (!Draft) throw;
            return TCodePage().Store(Text);
        }
    };
    try {
        Article.Title = Bytes(Frame_.GetTitle(), TitleKey_);
        Field = 1;
        Article.Ref = Bytes(Frame_.GetRef(), RefKey_);
        Article.Text.resize(static_cast<std::size_t>(Frame_.GetTextCount()));
        for (int Line = 0; Line < static_cast<int>(Article.Text.size()); ++Line) {
            Field = 2 + Line;
            Article.Text[static_cast<std::size_t>(Line)] =
                Bytes(Frame_.GetTextLine(Line), Frame_.GetTextLineKey(Line));
        }
    } catch (const EUnencodable& Error) {
        const QString Name = Field == 0   ? QStringLiteral("The title")
                             : Field == 1 ? QStringLiteral("The reference")
                                          : QStringLiteral("Line %1 of the text").arg(Field - 1);
        if (Error.Unreadable)
            throw std::runtime_error(
                QStringLiteral("%1 holds %2, which stands for bytes that cannot be shown as "
                               "text in the code page of this collection, %3; storing the edit "
                               "would change them, so the article is not stored")
                    .arg(Name, Error.CharName(), Error.CodePage)
                    .toStdString());
        throw std::runtime_error(
            QStringLiteral("%1 holds %2, which the code page of this collection, %3, cannot "
                           "hold; the article is not stored")
                .arg(Name, Error.CharName(), Error.CodePage)
                .toStdString());
    }
    return Article;
}
