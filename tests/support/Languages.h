// Realistic small collections in Russian, German and French, and the same
// text in the 8-bit code pages such collections were written in, encoded by
// the C library's converter (independent of the one the program uses).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "unRecord.h"

enum class TLanguage { Russian, German, French };

// Articles of scientific literature in Language, in UTF-8: a title, a
// reference and one to three lines of text each.
const kz::TArticles& SampleArticles(TLanguage Language);

// Utf8 in CodePage (an iconv name: "WINDOWS-1251", "KOI8-R"...); throws
// std::runtime_error when the code page cannot hold it.
std::string Encoded(std::string_view Utf8, const char* CodePage);
// Every field of Articles in CodePage.
kz::TArticles Encoded(const kz::TArticles& Articles, const char* CodePage);

// The bytes the program writes for Articles: the comment lines, the counts,
// every line ended by CR LF.
std::string ArticlesFile(const kz::TArticles& Articles);
