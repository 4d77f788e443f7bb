#include "unLines.h"

#include <algorithm>
#include <cstring>

#include "unErrors.h"

namespace kz {

std::string_view DropCR(char* Start, std::size_t Length) {
    auto* FirstCR = static_cast<char*>(std::memchr(Start, '\r', Length));
    if (!FirstCR) return {Start, Length};
    char* Out = FirstCR;
    for (char* In = FirstCR; In != Start + Length; ++In)
        if (*In != '\r') *Out++ = *In;
    return {Start, static_cast<std::size_t>(Out - Start)};
}

std::size_t TByteSource::ReadInto(char* Buffer, std::size_t Size) {
    std::vector<char> Block(Size);
    const std::size_t Got = ReadBlock(Block);
    std::memcpy(Buffer, Block.data(), Got);
    return Got;
}

std::size_t TMemorySource::ReadBlock(std::vector<char>& Block) {
    return ReadInto(Block.data(), Block.size());
}

std::size_t TMemorySource::ReadInto(char* Buffer, std::size_t Size) {
    const std::size_t Got = std::min(Size, Bytes_.size() - At_);
    if (Got) std::memcpy(Buffer, Bytes_.data() + At_, Got);
    At_ += Got;
    return Got;
}

std::size_t TMemorySource::ReadAt(char* Buffer, std::size_t Size, std::uint64_t Offset) {
    if (Offset >= Bytes_.size()) return 0;
    const std::size_t Got = std::min<std::uint64_t>(Size, Bytes_.size() - Offset);
    std::memcpy(Buffer, Bytes_.data() + Offset, Got);
    return Got;
}

bool TLineReader::Next(std::string_view& Line) {
    Carry_.clear();
    bool HaveBytes = false;
    TSplitLine Split{};
    for (;;) {
        if (Begin_ == End_ && !Fill()) {
            if (!HaveBytes) return false;
            SplitLine(Carry_.data(), Carry_.data() + Carry_.size(), LineEnd_, true, Split);
            Line = Split.Line;
            EndedByCrLf_ = Split.EndedByCrLf;
            Consumed_ = Fetched_;
            return true;
        }
        HaveBytes = true;
        char* Start = Buffer_.data() + Begin_;
        char* End = Buffer_.data() + End_;
        if (Carry_.empty()) {
            if (SplitLine(Start, End, LineEnd_, false, Split)) {
                Begin_ += static_cast<std::size_t>(Split.Next - Start);
                break;
            }
        } else if (const void* Found = std::memchr(Start, LineEnd_, End_ - Begin_)) {
            // The end of a line that began in a block before: split it whole.
            const auto Taken =
                static_cast<std::size_t>(static_cast<const char*>(Found) - Start) + 1;
            Carry_.append(Start, Taken);
            Begin_ += Taken;
            SplitLine(Carry_.data(), Carry_.data() + Carry_.size(), LineEnd_, true, Split);
            break;
        }
        if (Carry_.size() + (End_ - Begin_) > MaxLine_) throw EOutOfMemory();
        Carry_.append(Start, End_ - Begin_);
        Begin_ = End_;
    }
    Line = Split.Line;
    EndedByCrLf_ = Split.EndedByCrLf;
    Consumed_ = Fetched_ - (End_ - Begin_);
    return true;
}

bool TLineReader::NextPlain(std::string_view& Run, std::uint64_t& Count, std::string_view Special) {
    if (LineEnd_ != '\n') return false;
    const char* const Start = Buffer_.data() + Begin_;
    const char* const End = Buffer_.data() + End_;
    const char* At = Start;
    Count = 0;
    // A few bytes of Special, compared in place: a call for each line costs more.
    while (At != End && std::find(Special.begin(), Special.end(), *At) == Special.end()) {
        const char* LineEnd = PlainLineEnd(At, End);
        if (!LineEnd || *LineEnd != '\r') break;
        At = LineEnd + 2;
        ++Count;
    }
    if (Count == 0) return false;
    Run = {Start, static_cast<std::size_t>(At - Start)};
    Begin_ += Run.size();
    Consumed_ = Fetched_ - (End_ - Begin_);
    EndedByCrLf_ = true;
    return true;
}

bool TLineReader::OnlyLeft(std::string_view Allowed) {
    for (;;) {
        for (; Begin_ < End_; ++Begin_)
            if (Allowed.find(Buffer_[Begin_]) == std::string_view::npos) return false;
        if (!Fill()) return true;
    }
}

bool TLineReader::Fill() {
    if (Ended_) return false;
    const std::size_t Got = Source_.ReadBlock(Buffer_);
    Begin_ = 0;
    End_ = Got;
    Fetched_ += Got;
    if (Got == 0) {
        // The buffer is not needed any more: a load's peak comes after its
        // reading ends, while the collection is completed.
        Ended_ = true;
        std::vector<char>().swap(Buffer_);
    }
    return Got > 0;
}

}  // namespace kz
