#include "ModelFormat.h"

namespace kz_model {

namespace {

constexpr char CtrlZ = 26;
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// The value of C as a digit of Base, or -1.
int Digit(char C, int Base) {
    if (C >= '0' && C <= '9') return C - '0';
    if (Base == 16 && C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (Base == 16 && C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

// The file cut into lines. A line ends at LF, and every CR in it is dropped;
// in an old-Mac file a line ends at CR. A last line without its end counts
// when it holds any byte.
std::vector<std::string> SplitLines(std::string_view Bytes) {
    const bool OldMac = IsOldMacFile(Bytes);
    const char End = OldMac ? '\r' : '\n';
    std::vector<std::string> Lines;
    std::string Line;
    bool Open = false;  // bytes of a line not yet ended
    for (char C : Bytes) {
        if (C == End) {
            Lines.push_back(Line);
            Line.clear();
            Open = false;
            continue;
        }
        Open = true;
        if (C != '\r') Line += C;
    }
    if (Open) Lines.push_back(Line);
    return Lines;
}

bool OnlyCtrlZ(const std::string& Line) {
    for (char C : Line)
        if (C != CtrlZ) return false;
    return true;
}

// The lines the collection is read from: comments dropped, escapes resolved,
// nothing from a Ctrl-Z line on.
struct TDataLines {
    std::vector<std::string> Lines;
    bool TextAfterCtrlZ = false;
};

TDataLines DataLines(std::string_view Bytes) {
    if (Bytes.substr(0, ByteOrderMark.size()) == ByteOrderMark)
        Bytes.remove_prefix(ByteOrderMark.size());
    const std::vector<std::string> Lines = SplitLines(Bytes);
    TDataLines Data;
    const std::string* Comment = nullptr;  // the line before, when it was a comment
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        const std::string& Line = Lines[I];
        if (!Line.empty() && Line[0] == CtrlZ) {
            for (std::size_t J = I; J < Lines.size(); ++J)
                if (!OnlyCtrlZ(Lines[J])) Data.TextAfterCtrlZ = true;
            break;
        }
        if (!Line.empty() && Line[0] == ';') {
            Comment = &Line;
            continue;
        }
        if (Comment && !Line.empty() && Line[0] == '\\' && Line.substr(1) == Comment->substr(1))
            Data.Lines.push_back(Line.substr(1));
        else
            Data.Lines.push_back(Line);
        Comment = nullptr;
    }
    return Data;
}

// Hands out the data lines by position; past the end, empty lines.
class TPositions {
  public:
    explicit TPositions(const std::vector<std::string>& Lines) : Lines_(Lines) {}
    std::string Next() { return At_ < Lines_.size() ? Lines_[At_++] : std::string(); }
    bool NonEmptyLeft() const {
        for (std::size_t I = At_; I < Lines_.size(); ++I)
            if (!Lines_[I].empty()) return true;
        return false;
    }

  private:
    const std::vector<std::string>& Lines_;
    std::size_t At_ = 0;
};

bool InRange(std::int32_t Count, std::int32_t Largest) {
    return Count >= 0 && Count <= Largest;
}

// A field as the writer puts it: one line, or, when that line would read as a
// comment, an end of file or an escape, the comment ";" + field and "\" + field.
void WriteField(std::string& Out, const std::string& Field, const std::string& Comment) {
    bool Escape = false;
    if (!Field.empty()) {
        if (Field[0] == ';' || Field[0] == CtrlZ) Escape = true;
        if (Field[0] == '\\' && !Comment.empty() && Field.substr(1) == Comment.substr(1))
            Escape = true;
    }
    if (Escape)
        Out += ";" + Field + "\r\n\\" + Field + "\r\n";
    else
        Out += Field + "\r\n";
}

}  // namespace

std::int32_t ModelCount(std::string_view Text) {
    std::size_t I = 0;
    while (I < Text.size() && Text[I] == ' ') ++I;
    bool Minus = false;
    if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) {
        Minus = Text[I] == '-';
        ++I;
    }
    int Base = 10;
    if (Text.substr(I, 2) == "0x" || Text.substr(I, 2) == "0X") {
        Base = 16;
        I += 2;
    } else if (I < Text.size() && (Text[I] == '$' || Text[I] == 'x' || Text[I] == 'X')) {
        Base = 16;
        I += 1;
    }
    const std::int64_t Stop = Base == 10 ? 922337203685477580 : (std::int64_t{1} << 60) - 1;
    std::uint64_t Value = 0;  // unsigned, so that the wrap is defined
    for (; I < Text.size() && Digit(Text[I], Base) >= 0; ++I) {
        const auto AsSigned = static_cast<std::int64_t>(Value);
        if (AsSigned < 0 || AsSigned > Stop) break;
        Value = Value * Base + static_cast<std::uint64_t>(Digit(Text[I], Base));
    }
    if (Minus) Value = 0 - Value;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Value & 0xFFFFFFFFu));
}

bool IsOldMacFile(std::string_view Bytes) {
    return Bytes.find('\r') != std::string_view::npos && Bytes.find('\n') == std::string_view::npos;
}

TModelRead ModelRead(std::string_view Bytes, std::size_t MaxItems) {
    const TDataLines Data = DataLines(Bytes);
    TPositions Lines(Data.Lines);
    TModelRead Read;

    const std::int32_t Count = ModelCount(Lines.Next());
    if (!InRange(Count, MaxArticles)) {
        Read.Error = TModelError::RangeCheck;
        return Read;
    }
    std::size_t Items = static_cast<std::size_t>(Count);
    if (Items > MaxItems) {
        Read.Error = TModelError::TooLarge;
        return Read;
    }
    Read.Articles.resize(static_cast<std::size_t>(Count));
    for (TModelArticle& Article : Read.Articles) {
        Article.Title = Lines.Next();
        Article.Ref = Lines.Next();
        const std::int32_t LineCount = ModelCount(Lines.Next());
        if (!InRange(LineCount, MaxLines)) {
            Read.Error = TModelError::RangeCheck;
            return Read;
        }
        Items += static_cast<std::size_t>(LineCount);
        if (Items > MaxItems) {
            Read.Error = TModelError::TooLarge;
            return Read;
        }
        for (std::int32_t L = 0; L < LineCount; ++L) Article.Text.push_back(Lines.Next());
    }
    Read.Complete = !Data.TextAfterCtrlZ && !Lines.NonEmptyLeft();
    return Read;
}

std::string ModelWrite(const TModelArticles& Articles) {
    std::string Out = ";Count\r\n" + std::to_string(Articles.size()) + "\r\n";
    for (std::size_t I = 0; I < Articles.size(); ++I) {
        const TModelArticle& Article = Articles[I];
        const std::string Comment = ";Article " + std::to_string(I);
        Out += Comment + "\r\n";
        WriteField(Out, Article.Title, Comment);
        WriteField(Out, Article.Ref, "");
        Out += std::to_string(Article.Text.size()) + "\r\n";
        for (const std::string& Line : Article.Text) WriteField(Out, Line, "");
    }
    return Out;
}

bool ModelWritesBack(std::string_view Bytes, std::size_t MaxItems) {
    // An empty file holds nothing that a save could lose.
    if (Bytes.empty()) return true;
    const TModelRead Read = ModelRead(Bytes, MaxItems);
    return Read.Error == TModelError::None && ModelWrite(Read.Articles) == Bytes;
}

}  // namespace kz_model
