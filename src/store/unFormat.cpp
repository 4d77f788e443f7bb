#include "unFormat.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common.h"
#include "unArticleCollection.h"

namespace kz {

namespace {

constexpr char EndOfFileMark = '\x1A';
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
// A line that begins with CommentMark is a comment; EscapeMark begins the
// second line of an escape.
constexpr char CommentMark = ';', EscapeMark = '\\';
// The first bytes of the lines that are not copied as they are: comments and the end-of-file mark.
constexpr char SpecialStarts[] = {CommentMark, EndOfFileMark};

bool IsComment(std::string_view Line) {
    return !Line.empty() && Line.front() == CommentMark;
}

// A field X that a plain line would not carry back unchanged is written as the
// comment CommentMark + X followed by EscapeMark + X: a reader that knows only
// the plain rules skips the comment and finds EscapeMark + X in the field's
// place. Line is such a second line when it follows the comment Comment.
bool IsEscapeOf(std::string_view Line, std::string_view Comment) {
    return !Line.empty() && Line.front() == EscapeMark && !Comment.empty() &&
           Line.substr(1) == Comment.substr(1);
}

// A field that a plain line would not carry back unchanged: one that would be
// read as a comment or as the end of the file, or, after the comment
// CommentBefore, as an escape.
bool NeedsEscape(std::string_view Field, std::string_view CommentBefore) {
    if (Field.empty()) return false;
    return Field.front() == CommentMark || Field.front() == EndOfFileMark ||
           IsEscapeOf(Field, CommentBefore);
}

}  // namespace

bool WritesAsItIs(std::string_view Field) {
    return !NeedsEscape(Field, {}) && (Field.empty() || Field.front() != EscapeMark);
}

namespace {

void WriteField(TSpanWriter& Out, std::string_view Field, std::string_view CommentBefore = {}) {
    if (!NeedsEscape(Field, CommentBefore)) {
        Out.Line(Field);
        return;
    }
    Out.Copy(std::string_view(&CommentMark, 1));
    Out.Line(Field);
    Out.Copy(std::string_view(&EscapeMark, 1));
    Out.Line(Field);
}

// Writes the comment line before article Index, kept in Comment.
void WriteMark(TSpanWriter& Out, std::size_t Index, std::string& Comment) {
    Comment.assign(";Article ").append(SafeIntToStr(static_cast<std::int32_t>(Index)));
    Out.Copy(Comment);
    Out.Copy(LineEndBytes);
}

// Writes an article's lines after its comment line, Comment.
void WriteFields(TSpanWriter& Out, const TArticleView& Article, const std::string& Comment) {
    WriteField(Out, Article.Title, Comment);
    WriteField(Out, Article.Ref);
    Out.Copy(SafeCountToStr(static_cast<std::uint32_t>(Article.Text.size())));
    Out.Copy(LineEndBytes);
    for (const std::string_view Line : Article.Text) WriteField(Out, Line);
}

}  // namespace

std::uint64_t ArticleMark(std::uint64_t Article, std::uint64_t Line) {
    // splitmix64 of the pair: a sum of these differs when any pair differs.
    std::uint64_t Value = (Article << 32 ^ Line) + 0x9E3779B97F4A7C15;
    Value = (Value ^ (Value >> 30)) * 0xBF58476D1CE4E5B9;
    Value = (Value ^ (Value >> 27)) * 0x94D049BB133111EB;
    return Value ^ (Value >> 31);
}

namespace {

// Follows the comments of the first pass, to tell those the writer makes from
// those a person wrote: a comment is judged when the line after it shows
// whether it was the first line of an escape.
class TCommentCheck {
  public:
    explicit TCommentCheck(TFilterFindings& Findings) : Findings_(Findings) {}

    // A comment Comment, the first of the file or not, DataLines lines copied so far.
    void Comment(std::string_view Comment, bool First, std::uint64_t DataLines) {
        Settle();
        Pending_.assign(Comment);
        PendingFirst_ = First;
        PendingLine_ = DataLines;
    }
    // The line after a comment is its escape: the field Field needed one.
    void Escaped(std::string_view Field) {
        if (!NeedsEscape(Field, LastMark_)) Findings_.Verbatim = false;
        Pending_.clear();
        LastMark_.clear();
    }
    // A line that is not an escape follows.
    void Data() {
        Settle();
        LastMark_.clear();
    }
    void End() { Settle(); }

  private:
    // The comment before is not an escape: it must be ";Count" first or the next ";Article K".
    void Settle() {
        if (Pending_.empty()) return;
        const std::string Expected = ";Article " + SafeIntToStr(static_cast<std::int32_t>(Marks_));
        if (PendingFirst_ && Pending_ == ";Count") {
        } else if (!PendingFirst_ && Pending_ == Expected) {
            Findings_.Marks += ArticleMark(Marks_++, PendingLine_);
            LastMark_ = Pending_;
        } else {
            Findings_.Verbatim = false;
        }
        Pending_.clear();
    }

    TFilterFindings& Findings_;
    std::string Pending_;  // the comment not yet judged
    bool PendingFirst_ = false;
    std::uint64_t PendingLine_ = 0;
    std::uint64_t Marks_ = 0;
    std::string LastMark_;  // the ";Article K" just before, when the line after it is pending
};

// Passes bytes on and keeps the first few, so that a byte-order mark is taken
// only where it stands at the very start of the file, before any CR.
class TFirstBytes : public TByteSource {
  public:
    explicit TFirstBytes(TByteSource& Source) : Source_(Source) {}
    std::size_t ReadBlock(std::vector<char>& Block) override {
        const std::size_t Got = Source_.ReadBlock(Block);
        const std::size_t Wanted = std::min(Got, ByteOrderMark.size() - Head.size());
        Head.append(Block.data(), Wanted);
        return Got;
    }
    std::string Head;

  private:
    TByteSource& Source_;
};

}  // namespace

TFilterFindings CopyWithoutComments(TByteSource& Source, TBlockSink& Scratch, std::size_t BlockSize,
                                    std::size_t MaxLine, char LineEnd) {
    TFilterFindings Findings;
    Findings.Verbatim = LineEnd == '\n';
    TCommentCheck Comments(Findings);
    TFirstBytes Counted(Source);
    TLineReader Lines(Counted, BlockSize, MaxLine, LineEnd);
    TLineWriter Out(Scratch, BlockSize);
    std::string Comment;  // the line just before, when it was a comment
    std::uint64_t Copied = 0;
    bool First = true;
    std::string_view Line, Plain;
    std::uint64_t PlainLines = 0;
    for (;;) {
        // Most lines are data a save writes back as they are: copied in runs.
        // The first line may carry a byte-order mark, and the line after a
        // comment may be its escape: those go one by one.
        if (!First && Comment.empty() &&
            Lines.NextPlain(Plain, PlainLines, {SpecialStarts, sizeof SpecialStarts})) {
            Comments.Data();
            Out.Lines(Plain);
            Copied += PlainLines;
            continue;
        }
        if (!Lines.Next(Line)) break;
        if (!Lines.EndedByCrLf()) Findings.Verbatim = false;
        if (First && Counted.Head == ByteOrderMark) {
            Line.remove_prefix(ByteOrderMark.size());
            Findings.Verbatim = false;
        }
        const bool FirstLine = std::exchange(First, false);
        // The writer's first line is the comment ";Count".
        if (FirstLine && !IsComment(Line)) Findings.Verbatim = false;
        if (!Line.empty() && Line.front() == EndOfFileMark) {
            Out.Flush();
            Comments.End();
            Findings.Verbatim = false;
            Findings.TextAfterEnd =
                Line.find_first_not_of(EndOfFileMark) != std::string_view::npos ||
                !Lines.OnlyLeft(std::string(LineEndBytes) + EndOfFileMark);
            return Findings;
        }
        if (IsComment(Line)) {
            Comments.Comment(Line, FirstLine, Copied);
            Comment.assign(Line);
            continue;
        }
        if (IsEscapeOf(Line, Comment)) {
            Line.remove_prefix(1);
            Comments.Escaped(Line);
        } else {
            Comments.Data();
        }
        Comment.clear();
        Out.Line(Line);
        ++Copied;
    }
    Comments.End();
    Out.Flush();
    return Findings;
}

char LineEndOf(TRandomSource& File, std::uint64_t Size, std::size_t BlockSize) {
    std::vector<char> Block(BlockSize);
    bool SawCR = false;
    for (std::uint64_t At = 0; At < Size;) {
        const std::size_t Got = File.ReadAt(Block.data(), Block.size(), At);
        if (Got == 0) break;
        if (std::memchr(Block.data(), '\n', Got)) return '\n';
        // Most files show an LF in their first block; only a file without one is read on.
        SawCR = SawCR || std::memchr(Block.data(), '\r', Got);
        At += Got;
    }
    return SawCR ? '\r' : '\n';
}

void WriteCollection(TSpanWriter& Out, const TCollection& Articles) {
    Out.Copy(";Count");
    Out.Copy(LineEndBytes);
    Out.Copy(SafeCountToStr(static_cast<std::uint32_t>(Articles.size())));
    Out.Copy(LineEndBytes);
    std::string Comment;
    for (std::size_t Index = 0; Index < Articles.size(); ++Index) {
        WriteMark(Out, Index, Comment);
        if (const std::string_view Plain = Articles.PlainBytes(Index); !Plain.empty())
            Out.Bytes(Plain);
        else
            WriteFields(Out, Articles.View(Index), Comment);
    }
    Out.Flush();
}

void WriteCollection(TBlockSink& Sink, const TCollection& Articles, std::size_t BlockSize) {
    TSpansToBlocks Blocks(Sink, BlockSize);
    TSpanWriter Out(Blocks, BlockSize);
    WriteCollection(Out, Articles);
    Blocks.Flush();
}

}  // namespace kz
