#include "unTextScore.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace {

bool IsAsciiLetter(UChar32 Point) {
    return (Point >= 'a' && Point <= 'z') || (Point >= 'A' && Point <= 'Z');
}

// Punctuation the Windows pages of these languages hold and their text uses.
bool IsCommonPunctuation(UChar32 Point) {
    static constexpr std::array<UChar32, 21> Marks = {
        0x00A0, 0x00A7, 0x00A9, 0x00AB, 0x00AE, 0x00B0, 0x00B1, 0x00B7, 0x00BB, 0x2013, 0x2014,
        0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2022, 0x2026, 0x20AC, 0x2116};
    return std::find(Marks.begin(), Marks.end(), Point) != Marks.end();
}

// The accented letters of German and French.
bool IsWesternLetter(UChar32 Point) {
    static constexpr std::u16string_view Letters = u"àâäçéèêëîïôöùûüÿœæß";
    const UChar32 Lower = u_tolower(Point);
    return Lower < 0x10000 && Letters.find(static_cast<char16_t>(Lower)) != Letters.npos;
}

// How often a letter of Russian is met in its text: 3 for the fifteen most
// frequent, 1 for the rarest, 2 for the others; 0 for a Cyrillic letter
// Russian does not use.
int RussianWeight(UChar32 Point) {
    static constexpr std::u16string_view Frequent = u"оеаинтсрвлкмдпу";
    static constexpr std::u16string_view Rare = u"цщэфъё";
    const UChar32 Lower = u_tolower(Point);
    if (Lower != 0x451 && (Lower < 0x430 || Lower > 0x44F)) return 0;
    const char16_t Letter = static_cast<char16_t>(Lower);
    return Frequent.find(Letter) != Frequent.npos ? 3 : Rare.find(Letter) != Rare.npos ? 1 : 2;
}

// Whether a Cyrillic letter between Before and After is in a word of Russian:
// not next to a Latin letter, and a word of its own only after a space.
bool InCyrillicWord(UChar32 Before, UChar32 After) {
    if (IsAsciiLetter(Before) || IsAsciiLetter(After)) return false;
    return u_isalpha(Before) || u_isalpha(After) || u_isspace(Before);
}

}  // namespace

bool IsCyrillicText(const std::vector<UChar32>& Points) {
    const auto Cyrillic = std::count_if(Points.begin(), Points.end(), [](UChar32 Point) {
        UErrorCode Error = U_ZERO_ERROR;
        return u_isalpha(Point) && uscript_getScript(Point, &Error) == USCRIPT_CYRILLIC;
    });
    return 4 * Cyrillic >= std::count_if(Points.begin(), Points.end(), IsAsciiLetter);
}

int CharScore(const std::vector<UChar32>& Points, std::size_t At, bool CyrillicText) {
    const UChar32 Point = Points[At];
    const UChar32 Before = At > 0 ? Points[At - 1] : ' ';
    const UChar32 After = At + 1 < Points.size() ? Points[At + 1] : ' ';
    if (!u_isalpha(Point))
        return IsCommonPunctuation(Point) ? 0 : u_iscntrl(Point) || Point == 0xFFFD ? -3 : -2;
    UErrorCode Error = U_ZERO_ERROR;
    const UScriptCode Script = uscript_getScript(Point, &Error);
    if (u_isupper(Point) && u_islower(Before)) return -1;
    if (Script == USCRIPT_CYRILLIC)
        return CyrillicText && InCyrillicWord(Before, After) ? RussianWeight(Point) : 0;
    return Script == USCRIPT_LATIN && IsWesternLetter(Point) ? 2 : 0;
}

std::vector<UChar32> CodePoints(const std::u16string& Text) {
    std::vector<UChar32> Points;
    for (std::int32_t At = 0; At < static_cast<std::int32_t>(Text.size());) {
        UChar32 Point;
        U16_NEXT(Text.data(), At, static_cast<std::int32_t>(Text.size()), Point);
        Points.push_back(Point);
    }
    return Points;
}

int TextScore(const std::u16string& Text) {
    const std::vector<UChar32> Points = CodePoints(Text);
    const bool Cyrillic = IsCyrillicText(Points);
    int Score = 0;
    for (std::size_t I = 0; I < Points.size(); ++I)
        if (Points[I] >= 0x80) Score += CharScore(Points, I, Cyrillic);
    return Score;
}
