// Which code page a collection's bytes are in. Fields come from files written
// on desktops whose text was 8-bit (Windows-1251, Windows-1252, KOI8-R...) as
// well as from this program's own UTF-8; the collection is taken to be in one
// code page, decided once after the load. Plain C++, no Qt.
#pragma once

#include <string>
#include <string_view>

#include "unRecord.h"

// The name of the code page of a collection whose fields are all valid UTF-8.
inline constexpr std::string_view Utf8Name = "UTF-8";

// Whether Bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF), as ICU judges it; a NUL byte is a character like
// any other.
bool IsUtf8(std::string_view Bytes);

// The code page of the collection: UTF-8 when every field is valid UTF-8
// (an empty collection included), else the detector's guess from a bounded
// sample of the fields that are not. Never empty.
std::string DetectCodePage(const kz::TArticles& Articles);

// The verdict of the first Count articles alone, and whether it is the
// collection's: when they are all there is, or when their fields that are not
// UTF-8 already fill the detector's sample (which DetectCodePage takes in
// file order). Lets a large collection be shown before the rest is scanned.
struct TFirstLook {
    std::string CodePage;
    bool Final;
};
TFirstLook FirstLook(const kz::TArticles& Articles, std::size_t Count);

// The detector's guess for bytes that are not UTF-8, named as the converter
// knows it; the fallback code page when the detector finds no 8-bit one.
std::string GuessCodePage(std::string_view Sample);

// The code page taken when the detector has no answer: Windows-1251, the
// code page of the Russian desktops the format comes from.
inline constexpr std::string_view FallbackCodePage = "windows-1251";
