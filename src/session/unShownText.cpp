#include "unShownText.h"

#include <algorithm>

#include "unCodePage.h"
#include "unExceptionText.h"
#include "unLines.h"

namespace {

// Characters that end a line in a text box or its document: LF, CR, the
// Unicode line and paragraph separators and the document's frame markers.
bool IsBreak(QChar Char) {
    if (kz::IsLineEnd(Char.unicode())) return true;
    switch (Char.unicode()) {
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

EUnencodable::EUnencodable(char32_t Char, const QString& CodePage, bool Unreadable)
    : std::runtime_error(QStringLiteral("%1 cannot be stored in the code page %2")
                             .arg(CharNumber(Char), CodePage)
                             .toStdString()),
      Char(Char),
      CodePage(CodePage),
      Unreadable(Unreadable) {}

QString EUnencodable::CharName() const {
    if (!QChar::isPrint(Char) || QChar::isSpace(Char)) return CharNumber(Char);
    QString Shown = QString::fromUcs4(&Char, 1);
    // A combining mark alone shows as nothing: it is shown on a dotted circle.
    if (QChar::isMark(Char)) Shown.prepend(QChar(0x25CC));
    return QStringLiteral("%1 (%2)").arg(QuotedText(Shown), CharNumber(Char));
}

namespace {

bool IsUtf8Name(std::string_view Name) {
    return QString::fromUtf8(View(Name)).compare(u"UTF-8", Qt::CaseInsensitive) == 0;
}

}  // namespace

TCodePage::TCodePage(std::string_view Name, std::string_view EightBit, std::string_view Second)
    : Utf8_(IsUtf8Name(Name)),
      EightBit_(Utf8_ ? EightBit : Name),
      // A byte-order mark inside the bytes is a character like any other.
      Utf8Decoder_(std::make_unique<QStringDecoder>(
          QStringConverter::Utf8,
          QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom)),
      EncoderName_(Name) {
    if (IsUtf8Name(EightBit_)) EightBit_.clear();
    if (!EightBit_.empty()) Decoder_ = std::make_unique<QStringDecoder>(EightBit_.c_str());
    if (Decoder_ && !Second.empty() && IsKnown(Second)) {
        Second_ = Second;
        SecondDecoder_ = std::make_unique<QStringDecoder>(Second_.c_str());
    }
    Encoder_ = std::make_unique<QStringEncoder>(EncoderName_.c_str());
    // Qt names only the code pages it has its own number for, and may name
    // another by an alias users do not know (windows-949 as "KSC_5601"):
    // the name asked by is kept unless Qt's differs from it only in case.
    const char* Known = Utf8_ ? nullptr : Encoder_->name();
    const QString Asked = QString::fromLatin1(EncoderName_.c_str());
    Name_ = Utf8_ ? QStringLiteral("UTF-8")
            : Known && Asked.compare(QLatin1String(Known), Qt::CaseInsensitive) == 0
                ? QString::fromLatin1(Known)
                : Asked;
}

namespace {

// Name, or the fallback when the converter does not have it.
std::string_view Converted(const std::string& Name) {
    return Name.empty() || TCodePage::IsKnown(Name) ? std::string_view(Name) : FallbackCodePage;
}

}  // namespace

TCodePage::TCodePage(const TCodePages& Pages)
    : TCodePage(Converted(Pages.CodePage), Converted(Pages.EightBit), Pages.Second) {}

bool TCodePage::IsKnown(std::string_view Name) {
    return QStringDecoder(std::string(Name).c_str()).isValid() &&
           QStringEncoder(std::string(Name).c_str()).isValid();
}

TCodePage::TReading TCodePage::ReadingOf(std::string_view Bytes) const {
    if (!Decoder_) return TReading::Utf8;
    if (Utf8_ ? ::IsUtf8(Bytes) : ReadsAsUtf8(Bytes, EightBit_)) return TReading::Utf8;
    // The letters of a long field's start tell its page as well as all of it.
    constexpr std::size_t Judged = 4096;
    if (SecondDecoder_ && ReadsInSecond(Bytes.substr(0, Judged), EightBit_, Second_))
        return TReading::Second;
    return TReading::EightBit;
}

bool TCodePage::ReadsInOwnPage(std::string_view Bytes) const {
    const TReading Reading = ReadingOf(Bytes);
    return Utf8_ ? Reading == TReading::Utf8 : Reading == TReading::EightBit;
}

QString TCodePage::Decode(std::string_view Bytes, TReading Reading) const {
    QString Text;
    if (Reading == TReading::Utf8) {
        // QString::fromUtf8 drops a byte-order mark at the start, which the
        // decoder keeps as a character.
        Text = Bytes.substr(0, 3) == "\xEF\xBB\xBF" ? Utf8Decoder_->decode(View(Bytes))
                                                    : QString::fromUtf8(View(Bytes));
    } else {
        QStringDecoder& Decoder = Reading == TReading::Second ? *SecondDecoder_ : *Decoder_;
        Text = Decoder.decode(View(Bytes));
        Decoder.resetState();
    }
    // A decoder may keep a cut sequence back; a field never shows as empty
    // when it is not, so that its line has a character to carry its key.
    if (Text.isEmpty() && !Bytes.empty()) Text = QChar(QChar::ReplacementCharacter);
    return Text;
}

TCodePage::TShown TCodePage::Show(std::string_view Bytes) const {
    // Reading the text back tells whether it stands for the bytes.
    TShown Shown{Decode(Bytes, ReadingOf(Bytes)), false};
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
    QString Text = Decode(Bytes.substr(0, Prefix), ReadingOf(Bytes));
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
    Encoder_ = std::make_unique<QStringEncoder>(EncoderName_.c_str());
    return std::nullopt;
}

std::string TCodePage::Store(const QString& Text) const {
    const QString Line = BreaksToSpaces(Text);
    if (Utf8_) return Line.toStdString();
    if (const std::optional<QByteArray> Bytes = TryEncode(Line)) return Bytes->toStdString();
    // Decomposed letters ("U" and U+0308) that the code page holds composed.
    const QString Composed = Line.normalized(QString::NormalizationForm_C);
    const std::optional<QByteArray> Bytes = TryEncode(Composed);
    if (!Bytes) throw EUnencodable(FirstUnencodable(Composed), Name_);
    return Bytes->toStdString();
}

namespace {

// The length of the start that A and B share, never ending inside a
// surrogate pair.
qsizetype SharedStart(QStringView A, QStringView B) {
    const auto Differ = std::mismatch(A.begin(), A.end(), B.begin(), B.end());
    qsizetype Length = Differ.first - A.begin();
    if (Length > 0 && A[Length - 1].isHighSurrogate()) --Length;
    return Length;
}

qsizetype SharedEnd(QStringView A, QStringView B) {
    const auto Differ = std::mismatch(A.rbegin(), A.rend(), B.rbegin(), B.rend());
    qsizetype Length = Differ.first - A.rbegin();
    if (Length > 0 && A[A.size() - Length].isLowSurrogate()) --Length;
    return Length;
}

char32_t CharAt(QStringView Text, qsizetype At) {
    if (Text[At].isHighSurrogate() && At + 1 < Text.size() && Text[At + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(Text[At], Text[At + 1]);
    return Text[At].unicode();
}

}  // namespace

std::string TCodePage::StoreEdited(const QString& Shown, const std::string& Bytes,
                                   const QString& Text) const {
    const qsizetype Start = SharedStart(Shown, Text);
    const qsizetype End =
        std::min(SharedEnd(Shown, Text), std::min(Shown.size(), Text.size()) - Start);
    const QStringView Before = QStringView(Shown).left(Start);
    const QStringView After = QStringView(Shown).right(End);
    if (!ReadsInOwnPage(Bytes)) {
        // Written whole in this code page: what stood for unreadable bytes
        // would be stored as U+FFFD.
        for (const QStringView Part : {Before, After})
            if (Part.contains(QChar(QChar::ReplacementCharacter)))
                throw EUnencodable(QChar::ReplacementCharacter, Name_, true);
        return Store(Text);
    }
    // Each character left alone keeps its bytes: the start's from the first
    // byte on, the end's up to the last.
    const auto Encode = [this](QStringView Part) -> std::optional<std::string> {
        if (Utf8_) return Part.toString().toStdString();
        const std::optional<QByteArray> Encoded = TryEncode(Part.toString());
        if (!Encoded) return std::nullopt;
        return Encoded->toStdString();
    };
    const std::optional<std::string> Head = Encode(Before);
    const std::optional<std::string> Tail = Encode(After);
    const std::string_view All(Bytes);
    if (Head && Tail && Head->size() + Tail->size() <= All.size() &&
        All.substr(0, Head->size()) == *Head && All.substr(All.size() - Tail->size()) == *Tail)
        return Store(Text);
    std::size_t Byte = 0;
    for (qsizetype At = 0; At<Before.size(); At += CharAt(Before, At)> 0xFFFF ? 2 : 1) {
        const QStringView One = Before.mid(At, CharAt(Before, At) > 0xFFFF ? 2 : 1);
        const std::optional<std::string> Own = Encode(One);
        if (!Own || All.substr(Byte, Own->size()) != *Own)
            throw EUnencodable(CharAt(Before, At), Name_, true);
        Byte += Own->size();
    }
    Byte = All.size();
    for (qsizetype At = After.size(); At > 0;) {
        const qsizetype Width = At > 1 && After[At - 1].isLowSurrogate() ? 2 : 1;
        At -= Width;
        const std::optional<std::string> Own = Encode(After.mid(At, Width));
        if (!Own || Own->size() > Byte || All.substr(Byte - Own->size(), Own->size()) != *Own)
            throw EUnencodable(CharAt(After, At), Name_, true);
        Byte -= Own->size();
    }
    return Store(Text);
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
    if (Key < 0 || static_cast<std::size_t>(Key) >= Shown_.size()) return Page.Store(Text);
    const TOriginal& Original = Shown_[static_cast<std::size_t>(Key)];
    if (Original.Text == Text) return Original.Bytes;
    return Page.StoreEdited(Original.Text, Original.Bytes, Text);
}
