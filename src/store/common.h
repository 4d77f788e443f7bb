// Conversions between numbers and decimal text that never raise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kz {

// Decimal text of Value, with a leading "-" when negative.
std::string SafeIntToStr(std::int32_t Value);

// Reads a count: leading spaces, an optional sign, decimal digits or hexadecimal
// digits after "$", "x", "X", "0x" or "0X", then anything. The digits accumulate
// in 64-bit two's complement and stop early once the value would overflow; the
// result is the low 32 bits. A text without digits gives 0.
std::int32_t SafeStrToInt(std::string_view Text);

// Decimal text of Value; values above 2147483647 are written as "2147483647".
std::string SafeCountToStr(std::uint32_t Value);

}  // namespace kz
