#include "common.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace kz {

namespace {

// The value of Digit in Base, or -1 when it is not a digit of that base.
int DigitValue(char Digit, int Base) {
    if (Digit >= '0' && Digit <= '9') return Digit - '0';
    if (Base == 16 && Digit >= 'A' && Digit <= 'F') return Digit - 'A' + 10;
    if (Base == 16 && Digit >= 'a' && Digit <= 'f') return Digit - 'a' + 10;
    return -1;
}

// Reading stops before a digit once the value so far is negative or this large,
// so that a value never wraps more than once.
constexpr std::int64_t MaxBeforeDecimalDigit = 922337203685477580;
constexpr std::int64_t MaxBeforeHexDigit = (std::int64_t{1} << 60) - 1;

// Decimal text of Value. The buffer holds any 32-bit value, so to_chars cannot fail.
template <typename TValue>
std::string Decimal(TValue Value) {
    std::array<char, 12> Digits;
    const auto Result = std::to_chars(Digits.data(), Digits.data() + Digits.size(), Value);
    return std::string(Digits.data(), Result.ptr);
}

}  // namespace

std::string SafeIntToStr(std::int32_t Value) {
    return Decimal(Value);
}

std::string SafeCountToStr(std::uint32_t Value) {
    constexpr std::uint32_t Largest = 2147483647;
    return Decimal(Value > Largest ? Largest : Value);
}

std::int32_t SafeStrToInt(std::string_view Text) {
    std::size_t At = 0;
    while (At < Text.size() && Text[At] == ' ') ++At;

    bool Negative = false;
    if (At < Text.size() && (Text[At] == '-' || Text[At] == '+')) {
        Negative = Text[At] == '-';
        ++At;
    }

    int Base = 10;
    if (At < Text.size() && (Text[At] == '$' || Text[At] == 'x' || Text[At] == 'X')) {
        Base = 16;
        ++At;
    } else if (At + 1 < Text.size() && Text[At] == '0' &&
               (Text[At + 1] == 'x' || Text[At + 1] == 'X')) {
        Base = 16;
        At += 2;
    }

    // Unsigned arithmetic gives the two's-complement wrap without undefined behaviour.
    const std::int64_t Limit = Base == 10 ? MaxBeforeDecimalDigit : MaxBeforeHexDigit;
    std::uint64_t Value = 0;
    for (; At < Text.size(); ++At) {
        const int Digit = DigitValue(Text[At], Base);
        if (Digit < 0) break;
        const auto Signed = static_cast<std::int64_t>(Value);
        if (Signed < 0 || Signed > Limit) break;
        Value = Value * static_cast<std::uint64_t>(Base) + static_cast<std::uint64_t>(Digit);
    }
    if (Negative) Value = 0 - Value;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Value));
}

}  // namespace kz
