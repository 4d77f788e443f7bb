// Holds what the store loads and saves against the model of the format.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ModelFormat.h"
#include "unStore.h"

namespace kz_model {

// Rules of the format that the store does not follow yet. Each flag switches on
// the comparisons that the fuzz targets skip until the store follows the rule.
//   A file with a CR and no LF reads with CR as its line end.
inline constexpr bool StoreReadsOldMacFiles = true;
//   A file that the save would not give back byte for byte is kept as a backup
//   before the first save.
inline constexpr bool StoreKeepsInexactFiles = true;
//   Only a byte-order mark at the very start of the file is skipped (the store
//   also skips one that follows CRs, as "\r\xEF\xBB\xBF1\n").
inline constexpr bool StoreSkipsOnlyALeadingBom = true;

inline TModelArticles ToModel(const kz::TArticles& Articles) {
    TModelArticles Model;
    Model.reserve(Articles.size());
    for (const kz::TArticle& Article : Articles)
        Model.push_back({Article.Title, Article.Ref, Article.Text});
    return Model;
}

// True when Input starts with a byte-order mark once its CRs are dropped, but
// not as it stands.
inline bool BomAfterCr(std::string_view Input) {
    std::string Start;
    for (char Byte : Input) {
        if (Byte == '\n' || Start.size() == 3) break;
        if (Byte != '\r') Start += Byte;
    }
    return Start == "\xEF\xBB\xBF" && !Input.starts_with("\xEF\xBB\xBF");
}

// The store's reading of Input can be held against the model's.
inline bool Comparable(std::string_view Input) {
    return (StoreReadsOldMacFiles || !IsOldMacFile(Input)) &&
           (StoreSkipsOnlyALeadingBom || !BomAfterCr(Input));
}

// What the store's load of Input gave: the collection, the message of the
// error that stopped it (empty without one) and, without one, Complete.
struct TStoreLoad {
    kz::TArticles Articles;
    std::string Error;
    bool Complete = false;
};

// The first way in which the store's load of Input differs from the model's
// reading, or an empty text. MaxItems bounds the model's collection as the
// store's memory limit bounds the store's: any collection the store can hold
// is within it.
inline std::string LoadDifference(std::string_view Input, const TStoreLoad& Store,
                                  std::size_t MaxItems) {
    if (!Comparable(Input)) return {};
    const TModelRead Model = ModelRead(Input, MaxItems);
    if (Model.Error == TModelError::TooLarge)
        return Store.Error.empty() ? "the store loaded more than the model can hold" : "";
    const std::string ModelError =
        Model.Error == TModelError::RangeCheck ? "Range check error" : "";
    if (Store.Error != ModelError)
        return "the load stopped with \"" + Store.Error + "\", the model with \"" + ModelError +
               "\"";
    if (ToModel(Store.Articles) != Model.Articles)
        return "the loaded collection differs from the model's";
    if (Store.Error.empty() && Store.Complete != Model.Complete)
        return Store.Complete ? "the load is complete, the model's is not"
                              : "the load is incomplete, the model's is complete";
    return {};
}

// The largest collection, in articles plus text lines, that a store with this
// memory limit can hold: it takes at least a string's size for each.
inline std::size_t ItemsWithin(std::size_t MemoryLimit) {
    return MemoryLimit / sizeof(std::string);
}

}  // namespace kz_model
