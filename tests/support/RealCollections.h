// Collections of real text (RealText.h) in a code page, and whether the
// window's code page shows them as they were written: what the code-page
// study measures and the tests hold it to.
#pragma once

#include <cstddef>
#include <vector>

#include "RealText.h"

struct TRealCollection {
    kz::TArticles Text;    // UTF-8; a stray field's article has an empty title
    kz::TArticles Stored;  // the bytes of the file
};

// Up to Most collections of Articles consecutive articles each (0: one
// article of a title alone that holds a letter beyond ASCII) of Language's
// real text, shuffled the same way in every run, in Iconv; nullptr for
// UTF-8 with one field that is not (a Windows-1252 word, a CESU-8 emoji, a
// lone surrogate in turn) as the title of an article in the middle, from
// three articles up. Empty when the text's package is not installed.
std::vector<TRealCollection> RealCollections(TLanguage Language, const char* Iconv,
                                             std::size_t Articles, std::size_t Most);

// Whether, in the code pages decided for the collection, every field but a
// stray one shows as the text it was written as, and that text can be stored
// again when edited.
bool DecidedRight(const TRealCollection& Collection);
