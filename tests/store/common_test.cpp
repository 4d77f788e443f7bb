// The number helpers: every count in the article file goes through them.
#include "common.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

using namespace kz;

namespace {

struct TTextValue {
    std::string Text;
    std::int32_t Value;
};

TEST(SafeStrToInt, ReadsTextsAsTheLow32BitsOfA64BitValue) {
    const TTextValue Cases[] = {
        // Plain decimal, signs, blanks and what follows the digits.
        {"", 0},
        {"0", 0},
        {"7", 7},
        {"3abc", 3},
        {"12 34", 12},
        {"  12", 12},
        {"-1", -1},
        {"+5", 5},
        {"  -42x", -42},
        {"abc", 0},
        {"-", 0},
        {"+", 0},
        {"--5", 0},
        {"+-5", 0},
        {"- 5", 0},
        {"\t5", 0},  // only spaces are skipped
        {"5 ", 5},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MIN},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MAX},
        {"4294967296", 0},
        {"4294967297", 1},
        // Hexadecimal after "$", "x", "X", "0x" or "0X".
        {"$10", 16},
        {"0x10", 16},
        {"0X10", 16},
        {"x1f", 31},
        {"X1F", 31},
        {"$ff", 255},
        {"0x1G", 1},
        {"-$10", -16},
        {"  +0x10", 16},
        {"$", 0},
        {"0x", 0},
        {"$-1", 0},
        {"0y5", 0},
        {"$FFFFFFFF", -1},
        {"0x80000000", INT32_MIN},
        {"0x7FFFFFFF", INT32_MAX},
        {"$100000000", 0},
        // Decimal cut-off: no digit is taken once the value is above 922337203685477580
        // or negative.
        {"922337203685477580", static_cast<std::int32_t>(922337203685477580LL & 0xFFFFFFFF)},
        {"9223372036854775807", -1},
        {"9223372036854775808", 0},  // wraps to the most negative 64-bit value
        {"9223372036854775809", 1},
        {"92233720368547758099", 1},  // negative after 19 digits: the 20th is not taken
        {"922337203685477581", -858993459},
        {"9223372036854775819", -858993459},  // above the cut-off: the last 9 is not taken
        {"99999999999999999999", -1486618625},
        {"-9223372036854775808", 0},
        // Hexadecimal cut-off: no digit is taken once the value is above 2^60 - 1 or negative.
        {"$FFFFFFFFFFFFFFFF", -1},
        {"$FFFFFFFFFFFFFFFFF", -1},
        {"$10000000000000001", 0},
        {"$0FFFFFFFFFFFFFFF1", -15},
    };
    for (const auto& [Text, Value] : Cases)
        EXPECT_EQ(SafeStrToInt(Text), Value) << '"' << Text << '"';
}

TEST(SafeStrToInt, StopsAtAnEmbeddedNul) {
    EXPECT_EQ(SafeStrToInt(std::string("12\0"
                                       "3",
                                       4)),
              12);
}

TEST(SafeIntToStr, WritesDecimalWithASignForNegatives) {
    const TTextValue Cases[] = {
        {"0", 0}, {"1", 1}, {"-1", -1}, {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
    };
    for (const auto& [Text, Value] : Cases) EXPECT_EQ(SafeIntToStr(Value), Text) << Value;
}

TEST(SafeCountToStr, CapsValuesAbove2147483647) {
    const struct {
        std::uint32_t Value;
        std::string Text;
    } Cases[] = {
        {0, "0"},
        {10, "10"},
        {2147483647, "2147483647"},
        {2147483648u, "2147483647"},
        {UINT32_MAX, "2147483647"},
    };
    for (const auto& [Value, Text] : Cases) EXPECT_EQ(SafeCountToStr(Value), Text) << Value;
}

}  // namespace
