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

std::size_t TMemorySource::ReadBlock(std::vector<char>& Block) {
    const std::size_t Got = std::min(Block.size(), Bytes_.size() - At_);
    std::memcpy(Block.data(), Bytes_.data() + At_, Got);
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
    for (;;) {
        if (Begin_ == End_ && !Fill()) {
            if (!HaveBytes) return false;
            Line = DropCR(Carry_.data(), Carry_.size());
            EndedByCrLf_ = false;
            Consumed_ = Fetched_;
            return true;
        }
        HaveBytes = true;
        char* Start = Buffer_.data() + Begin_;
        const std::size_t Length = End_ - Begin_;
        if (Carry_.empty() && LineEnd_ == '\n') {
            // The usual line, whole in the buffer and ended by CR LF or LF: no CR to drop.
            if (const char* End = PlainLineEnd(Start, Start + Length)) {
                const auto Taken = static_cast<std::size_t>(End - Start);
                EndedByCrLf_ = *End == '\r';
                Line = {Start, Taken};
                Begin_ += Taken + (EndedByCrLf_ ? 2 : 1);
                Consumed_ = Fetched_ - (End_ - Begin_);
                return true;
            }
        }
        auto* LineFeed = static_cast<char*>(std::memchr(Start, LineEnd_, Length));
        if (!LineFeed) {
            if (Carry_.size() + Length > MaxLine_) throw EOutOfMemory();
            Carry_.append(Start, Length);
            Begin_ = End_;
            continue;
        }
        const auto Taken = static_cast<std::size_t>(LineFeed - Start);
        Begin_ += Taken + 1;
        std::size_t Raw = Taken;
        if (Carry_.empty()) {
            Line = DropCR(Start, Taken);
        } else {
            Carry_.append(Start, Taken);
            Raw = Carry_.size();
            Line = DropCR(Carry_.data(), Carry_.size());
        }
        // DropCR keeps the bytes before the first CR in place, so one dropped
        // CR that was the last byte is the CR of a CR LF.
        EndedByCrLf_ = LineEnd_ == '\n' && Raw == Line.size() + 1 &&
                       (Carry_.empty() ? Start[Taken - 1] : Carry_.back()) == '\r';
        Consumed_ = Fetched_ - (End_ - Begin_);
        return true;
    }
}

bool TLineReader::NextPlain(std::string_view& Run, std::uint64_t& Count, std::string_view Special) {
    if (LineEnd_ != '\n') return false;
    const char* const Start = Buffer_.data() + Begin_;
    const char* const End = Buffer_.data() + End_;
    const char* At = Start;
    Count = 0;
    while (At != End && Special.find(*At) == std::string_view::npos) {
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
