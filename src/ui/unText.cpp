#include "unText.h"

#include <algorithm>

#include "unCodePage.h"

namespace {

// Characters that end a line in a text box or its document: LF, CR, the
// Unicode line and paragraph separators and the document's frame markers.
bool IsBreak(QChar Char) {
    switch (Char.unicode()) {
        case u'\n':
        case u'\r':
        case 0x2028:
        case 0x2029:
        case 0xFDD0:
        case 0xFDD1:
            return true;
        default:
            return false;
    }
}

// Shows every break as U+FFFD; returns whether there was one.
bool HideBreaks(QString& Text) {
    const auto Break = std::find_if(Text.cbegin(), Text.cend(), IsBreak);
    if (Break == Text.cend()) return false;
    std::replace_if(Text.begin(), Text.end(), IsBreak, QChar(QChar::ReplacementCharacter));
    return true;
}

QString BreaksToSpaces(const QString& Text) {
    QString Line = Text;
    std::replace_if(Line.begin(), Line.end(), IsBreak, QChar(u' '));
    return Line;
}

QByteArrayView View(std::string_view Bytes) {
    return QByteArrayView(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
}

QString CharNumber(char32_t Char) {
    return QStringLiteral("U+%1").arg(static_cast<uint>(Char), 4, 16, QChar(u'0')).toUpper();
}

}  // namespace

EUnencodable::EUnencodable(char32_t Char, const QString& CodePage)
    : std::runtime_error(QStringLiteral("%1 cannot be stored in the code page %2")
                             .arg(CharNumber(Char), CodePage)
                             .toStdString()),
      Char(Char),
      CodePage(CodePage) {}

QString EUnencodable::CharName() const {
    if (!QChar::isPrint(Char) || QChar::isSpace(Char)) return CharNumber(Char);
    return QStringLiteral("\"%1\" (%2)").arg(QString::fromUcs4(&Char, 1), CharNumber(Char));
}

TCodePage::TCodePage(std::string_view Name)
    : Utf8_(QString::fromUtf8(View(Name)).compare(u"UTF-8", Qt::CaseInsensitive) == 0),
      // A byte-order mark inside the bytes is a character like any other.
      Utf8Decoder_(std::make_unique<QStringDecoder>(
          QStringConverter::Utf8,
          QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom)),
      Decoder_(std::make_unique<QStringDecoder>(std::string(Name).c_str())),
      Encoder_(std::make_unique<QStringEncoder>(std::string(Name).c_str())) {
    Name_ = Utf8_ ? QStringLiteral("UTF-8") : QString::fromLatin1(Decoder_->name());
}

bool TCodePage::IsKnown(std::string_view Name) {
    return QStringDecoder(std::string(Name).c_str()).isValid() &&
           QStringEncoder(std::string(Name).c_str()).isValid();
}

QString TCodePage::Decode(std::string_view Bytes, bool Utf8) const {
    QString Text;
    if (Utf8 || Utf8_) {
        // QString::fromUtf8 drops a byte-order mark at the start, which the
        // decoder keeps as a character.
        Text = Bytes.substr(0, 3) == "\xEF\xBB\xBF" ? Utf8Decoder_->decode(View(Bytes))
                                                    : QString::fromUtf8(View(Bytes));
    } else {
        Text = Decoder_->decode(View(Bytes));
        Decoder_->resetState();
    }
    // A decoder may keep a cut sequence back; a field never shows as empty
    // when it is not, so that its line has a character to carry its key.
    if (Text.isEmpty() && !Bytes.empty()) Text = QChar(QChar::ReplacementCharacter);
    return Text;
}

TCodePage::TShown TCodePage::Show(std::string_view Bytes) const {
    // In a UTF-8 collection every field is decoded as UTF-8, and reading the
    // text back tells whether it stands for the bytes.
    const bool Utf8 = Utf8_ || ::IsUtf8(Bytes);
    TShown Shown{Decode(Bytes, Utf8), false};
    if (HideBreaks(Shown.Text)) return Shown;
    if (Utf8_) {
        Shown.Exact = QByteArrayView(Shown.Text.toUtf8()) == View(Bytes);
    } else {
        const std::optional<QByteArray> Back = TryEncode(Shown.Text);
        Shown.Exact = Back && QByteArrayView(*Back) == View(Bytes);
    }
    return Shown;
}

QString TCodePage::ShownText(std::string_view Bytes, std::size_t Prefix) const {
    const bool Utf8 = Utf8_ || ::IsUtf8(Bytes);
    QString Text = Decode(Bytes.substr(0, Prefix), Utf8);
    HideBreaks(Text);
    return Text;
}

std::optional<QByteArray> TCodePage::TryEncode(const QString& Text) const {
    QByteArray Bytes = Encoder_->encode(Text);
    if (!Encoder_->hasError()) {
        Encoder_->resetState();
        return Bytes;
    }
    // The error stays with the encoder; a new one starts clean.
    Encoder_ = std::make_unique<QStringEncoder>(Name_.toLatin1().constData());
    return std::nullopt;
}

std::string TCodePage::Store(const QString& Text) const {
    const QString Line = BreaksToSpaces(Text);
    if (Utf8_) return Line.toStdString();
    const std::optional<QByteArray> Bytes = TryEncode(Line);
    if (!Bytes) throw EUnencodable(FirstUnencodable(Line), Name_);
    return Bytes->toStdString();
}

char32_t TCodePage::FirstUnencodable(const QString& Text) const {
    for (qsizetype At = 0; At < Text.size();) {
        const bool Pair =
            Text[At].isHighSurrogate() && At + 1 < Text.size() && Text[At + 1].isLowSurrogate();
        if (!TryEncode(Text.mid(At, Pair ? 2 : 1)))
            return Pair ? QChar::surrogateToUcs4(Text[At], Text[At + 1]) : Text[At].unicode();
        At += Pair ? 2 : 1;
    }
    return QChar::ReplacementCharacter;  // the converter refused the text as a whole
}

TShownFields::TField TShownFields::Show(const TCodePage& Page, const std::string& Bytes) {
    TCodePage::TShown Shown = Page.Show(Bytes);
    if (Shown.Exact) return {std::move(Shown.Text), NoKey};
    Shown_.push_back({Shown.Text, Bytes});
    return {std::move(Shown.Text), static_cast<int>(Shown_.size() - 1)};
}

std::string TShownFields::Store(const TCodePage& Page, const QString& Text, int Key) const {
    if (Key >= 0 && static_cast<std::size_t>(Key) < Shown_.size() &&
        Shown_[static_cast<std::size_t>(Key)].Text == Text)
        return Shown_[static_cast<std::size_t>(Key)].Bytes;
    return Page.Store(Text);
}
