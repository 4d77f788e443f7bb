#include "unFormat.h"

#include <string>
#include <string_view>

#include "common.h"

namespace kz {

namespace {

constexpr char EndOfFileMark = '\x1A';
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

bool IsComment(std::string_view Line) {
    return !Line.empty() && Line.front() == ';';
}

// A field written as "\" + X right after the comment ";" + X stands for X: the
// escape for fields that could not stand as a plain line. A reader that knows
// only the plain rules skips the comment and finds "\" + X in the field's place.
bool IsEscapeOf(std::string_view Line, std::string_view Comment) {
    return !Line.empty() && Line.front() == '\\' && !Comment.empty() &&
           Line.substr(1) == Comment.substr(1);
}

// A field that a plain line would not carry back unchanged: one that would be
// read as a comment or as the end of the file, or as an escape.
bool NeedsEscape(std::string_view Field, std::string_view CommentBefore) {
    if (Field.empty()) return false;
    return Field.front() == ';' || Field.front() == EndOfFileMark ||
           IsEscapeOf(Field, CommentBefore);
}

void WriteField(TLineWriter& Out, std::string_view Field, std::string_view CommentBefore = {}) {
    if (!NeedsEscape(Field, CommentBefore)) {
        Out.Line(Field);
        return;
    }
    std::string Escaped;
    Escaped.reserve(Field.size() + 1);
    Escaped.append(1, ';').append(Field);
    Out.Line(Escaped);
    Escaped.front() = '\\';
    Out.Line(Escaped);
}

}  // namespace

bool CopyWithoutComments(TByteSource& Source, TBlockSink& Scratch, std::size_t BlockSize,
                         std::size_t MaxLine) {
    TLineReader Lines(Source, BlockSize, MaxLine);
    TLineWriter Out(Scratch, BlockSize);
    std::string Comment;  // the line just before, when it was a comment
    bool First = true;
    std::string_view Line;
    while (Lines.Next(Line)) {
        if (First && Line.starts_with(ByteOrderMark)) Line.remove_prefix(ByteOrderMark.size());
        First = false;
        if (!Line.empty() && Line.front() == EndOfFileMark) {
            Out.Flush();
            return Line.find_first_not_of(EndOfFileMark) != std::string_view::npos ||
                   !Lines.OnlyLeft("\r\n\x1A");
        }
        if (IsComment(Line)) {
            Comment.assign(Line);
            continue;
        }
        if (IsEscapeOf(Line, Comment)) Line.remove_prefix(1);
        Comment.clear();
        Out.Line(Line);
    }
    Out.Flush();
    return false;
}

void WriteCollection(TBlockSink& Sink, const TArticles& Articles, std::size_t BlockSize) {
    TLineWriter Out(Sink, BlockSize);
    Out.Line(";Count");
    Out.Line(SafeCountToStr(static_cast<std::uint32_t>(Articles.size())));
    std::string Comment;
    for (std::size_t Index = 0; Index < Articles.size(); ++Index) {
        const TArticle& Article = Articles[Index];
        Comment.assign(";Article ").append(SafeIntToStr(static_cast<std::int32_t>(Index)));
        Out.Line(Comment);
        WriteField(Out, Article.Title, Comment);
        WriteField(Out, Article.Ref);
        Out.Line(SafeCountToStr(static_cast<std::uint32_t>(Article.Text.size())));
        for (const std::string& Line : Article.Text) WriteField(Out, Line);
    }
    Out.Flush();
}

}  // namespace kz
