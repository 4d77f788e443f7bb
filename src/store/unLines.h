// Lines of bytes: where they come from, where they go, and how they are split.
#pragma once

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kz {

// Whether C ends a line of the file: CR or LF. The window's text boxes break
// their lines at these too (and at characters of their own).
template <typename TChar>
constexpr bool IsLineEnd(TChar C) {
    return C == TChar('\r') || C == TChar('\n');
}

// The bytes that may stand between and after the lines of the file.
inline constexpr std::string_view LineEndBytes = "\r\n";

// Removes every CR from the Length bytes at Start, in place; the bytes left.
std::string_view DropCR(char* Start, std::size_t Length);

// The first CR or LF from At on, before End; nullptr when there is none. One
// scan for both: most lines end with CR LF, and two scans of a short line
// cost twice what one does.
inline const char* FindLineBreak(const char* At, const char* End) {
#ifdef __SSE2__
    const __m128i Cr = _mm_set1_epi8('\r'), Lf = _mm_set1_epi8('\n');
    for (; End - At >= 16; At += 16) {
        const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(At));
        const int Found =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(Bytes, Cr), _mm_cmpeq_epi8(Bytes, Lf)));
        if (Found) return At + __builtin_ctz(static_cast<unsigned>(Found));
    }
#endif
    for (; At != End; ++At)
        if (IsLineEnd(*At)) return At;
    return nullptr;
}

// The end of the line that starts at At and ends with CR LF or LF before End,
// holding no other CR: where its CR or LF stands; nullptr for any other line.
inline const char* PlainLineEnd(const char* At, const char* End) {
    const char* Break = FindLineBreak(At, End);
    if (!Break || *Break == '\n') return Break;
    return Break + 1 != End && Break[1] == '\n' ? Break : nullptr;
}

// A line cut from bytes in memory by SplitLine.
struct TSplitLine {
    std::string_view Line;  // its bytes, CRs dropped
    char* Next;             // where the line after it starts
    bool EndedByCrLf;       // it ended with CR LF and held no other CR
};

// The one rule that splits the file into lines: the line that starts at Start
// ends at the first LineEnd before End ('\n': LF, so CR LF too; '\r': CR, for
// old Mac files), and every CR in it is dropped in place, so a lone CR
// vanishes. With no line end before End the rest is the last line when Last,
// and there is no line yet (false) otherwise.
inline bool SplitLine(char* Start, char* End, char LineEnd, bool Last, TSplitLine& Out) {
    if (LineEnd == '\n') {
        // The usual line, ended by CR LF or LF: no CR to drop.
        if (const char* Plain = PlainLineEnd(Start, End)) {
            const auto Taken = static_cast<std::size_t>(Plain - Start);
            Out.EndedByCrLf = *Plain == '\r';
            Out.Line = {Start, Taken};
            Out.Next = Start + Taken + (Out.EndedByCrLf ? 2 : 1);
            return true;
        }
    }
    auto* Found =
        static_cast<char*>(std::memchr(Start, LineEnd, static_cast<std::size_t>(End - Start)));
    if (!Found && !Last) return false;
    const auto Taken = static_cast<std::size_t>((Found ? Found : End) - Start);
    Out.Line = DropCR(Start, Taken);
    // A line with CR LF and no other CR took the way above.
    Out.EndedByCrLf = false;
    Out.Next = Found ? Found + 1 : End;
    return true;
}

// Bytes read in order.
class TByteSource {
  public:
    virtual ~TByteSource() = default;
    // Fills Block (at most Block.size() bytes), whose storage may be exchanged
    // for another of the same size; returns how many, 0 at the end.
    virtual std::size_t ReadBlock(std::vector<char>& Block) = 0;
    // Reads at most Size bytes into Buffer, memory the caller keeps; how
    // many, 0 at the end. Sources that can fill Buffer itself do, rather
    // than a block of their own copied into it.
    virtual std::size_t ReadInto(char* Buffer, std::size_t Size);
};

// Bytes read at any offset.
class TRandomSource {
  public:
    virtual ~TRandomSource() = default;
    // Reads Size bytes from Offset on; fewer only at the end.
    virtual std::size_t ReadAt(char* Buffer, std::size_t Size, std::uint64_t Offset) = 0;
};

// Where lines go, in blocks. Put may take Block's contents; Block is empty afterwards.
class TBlockSink {
  public:
    virtual ~TBlockSink() = default;
    virtual void Put(std::string& Block) = 0;
};

// Bytes held in memory, read in order or at any offset.
class TMemorySource : public TByteSource, public TRandomSource {
  public:
    explicit TMemorySource(std::string_view Bytes) : Bytes_(Bytes) {}
    std::size_t ReadBlock(std::vector<char>& Block) override;
    std::size_t ReadInto(char* Buffer, std::size_t Size) override;
    std::size_t ReadAt(char* Buffer, std::size_t Size, std::uint64_t Offset) override;

  private:
    std::string_view Bytes_;
    std::size_t At_ = 0;
};

// Collects what is put into it.
class TMemorySink : public TBlockSink {
  public:
    void Put(std::string& Block) override {
        Bytes.append(Block);
        Block.clear();
    }
    std::string Bytes;
};

// Splits bytes read in blocks into lines, as SplitLine splits them. Lines may
// be of any length up to MaxLine.
class TLineReader {
  public:
    // A line longer than MaxLine stops the reading with EOutOfMemory.
    TLineReader(TByteSource& Source, std::size_t BlockSize, std::size_t MaxLine = SIZE_MAX,
                char LineEnd = '\n')
        : Source_(Source), Buffer_(BlockSize), MaxLine_(MaxLine), LineEnd_(LineEnd) {}

    // The next line, valid until the next call; false at the end.
    bool Next(std::string_view& Line);
    // The lines that follow in the bytes at hand, as many as are plain: each
    // ends with CR LF, holds no other CR and does not begin with a byte of
    // Special. Run gets their bytes as they are, line ends included, valid
    // until the next call, and Count their number; false when the next line
    // is not plain or not at hand (Next reads it). With LineEnd CR, never.
    bool NextPlain(std::string_view& Run, std::uint64_t& Count, std::string_view Special);
    // The line last returned ended with CR LF and held no other CR, as the
    // writer ends its lines.
    bool EndedByCrLf() const { return EndedByCrLf_; }
    // True when only bytes of Allowed are left.
    bool OnlyLeft(std::string_view Allowed);
    // How many bytes the lines returned so far took, line ends included. A
    // line cut short by an error does not count.
    std::uint64_t Offset() const { return Consumed_; }

  private:
    bool Fill();

    TByteSource& Source_;
    std::vector<char> Buffer_;
    std::size_t Begin_ = 0, End_ = 0;
    std::uint64_t Fetched_ = 0, Consumed_ = 0;
    std::size_t MaxLine_;
    char LineEnd_;
    bool EndedByCrLf_ = false;
    bool Ended_ = false;  // the source gave its last byte
    std::string Carry_;   // the start of a line that runs past the buffer
};

// Collects lines, each followed by CR LF, and hands them on in blocks.
class TLineWriter {
  public:
    TLineWriter(TBlockSink& Sink, std::size_t BlockSize) : Sink_(Sink), BlockSize_(BlockSize) {
        Block_.reserve(BlockSize + 64);
    }

    void Line(std::string_view Text) {
        Block_.append(Text).append("\r\n");
        if (Block_.size() >= BlockSize_) Flush();
    }
    // Lines already followed by their line ends, as they are.
    void Lines(std::string_view Bytes) {
        if (Block_.size() + Bytes.size() > BlockSize_) Flush();
        Block_.append(Bytes);
        if (Block_.size() >= BlockSize_) Flush();
    }
    void Flush() {
        if (!Block_.empty()) Sink_.Put(Block_);
    }

  private:
    TBlockSink& Sink_;
    std::size_t BlockSize_;
    std::string Block_;
};

}  // namespace kz
