// The article fields are bytes in the collection's code page; the controls
// show text. These helpers turn one into the other and make sure a field the
// user did not change goes back to the store with exactly the bytes it came
// with, whatever other field shows alike.
#pragma once

#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A text holds a character that the collection's code page cannot hold.
class EUnencodable : public std::runtime_error {
  public:
    EUnencodable(char32_t Char, const QString& CodePage);
    // The character, as "😀" (U+1F600), or only its number when it has no glyph.
    QString CharName() const;

    char32_t Char;
    QString CodePage;
};

// A code page as the controls meet it: bytes decoded for showing, text
// encoded for storing.
class TCodePage {
  public:
    // Name as the detector gives it ("UTF-8", "WINDOWS-1251"); IsKnown tells
    // whether the converter has it.
    explicit TCodePage(std::string_view Name = "UTF-8");
    static bool IsKnown(std::string_view Name);

    // The converter's name for it: "UTF-8", "windows-1251", "KOI8-R"...
    const QString& Name() const { return Name_; }
    bool IsUtf8() const { return Utf8_; }

    // The text to show for a field, and whether storing that text gives the
    // same bytes back. Bytes that are valid UTF-8 are shown as UTF-8 in any
    // collection (a file edited by tools of both kinds), others decoded in this
    // code page; a character that a control would take for a line break (and
    // so split the field) is shown as U+FFFD.
    struct TShown {
        QString Text;
        bool Exact;
    };
    TShown Show(std::string_view Bytes) const;
    // The text alone, as Show gives it; of the first Prefix bytes only, but
    // decoded as the whole field is, for showing the start of a long one.
    QString ShownText(std::string_view Bytes, std::size_t Prefix = std::string_view::npos) const;

    // The bytes of a single-line field in this code page; line breaks, which
    // no field may hold, become spaces. Throws EUnencodable for the first
    // character that the code page cannot hold.
    std::string Store(const QString& Text) const;

  private:
    QString Decode(std::string_view Bytes, bool Utf8) const;
    std::optional<QByteArray> TryEncode(const QString& Text) const;
    char32_t FirstUnencodable(const QString& Text) const;

    QString Name_;
    bool Utf8_;
    // The converters keep state between calls; they are reset after each one.
    // They are held by pointer: a converter that Qt takes from ICU must not be
    // moved, since the one moved from closes what both share.
    std::unique_ptr<QStringDecoder> Utf8Decoder_;
    std::unique_ptr<QStringDecoder> Decoder_;
    mutable std::unique_ptr<QStringEncoder> Encoder_;
};

// The fields of the open article as they were shown, by key: a field read
// back with the text it was shown with is stored with the bytes it came with.
// The key goes with the field (its edit box, the line of the text box), never
// with its text, so fields that show alike never trade bytes.
class TShownFields {
  public:
    static constexpr int NoKey = -1;
    struct TField {
        QString Text;
        int Key;  // NoKey when storing the text gives the bytes back anyway
    };

    TField Show(const TCodePage& Page, const std::string& Bytes);
    // The bytes to store for Text, read back from the field shown with Key.
    std::string Store(const TCodePage& Page, const QString& Text, int Key) const;
    void Clear() { Shown_.clear(); }

  private:
    struct TOriginal {
        QString Text;
        std::string Bytes;
    };
    std::vector<TOriginal> Shown_;
};
