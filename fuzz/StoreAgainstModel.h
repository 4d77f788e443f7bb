// Holds what the store loads and saves against the model of the format.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ModelFormat.h"
#include "unStore.h"

namespace kz_model {

inline TModelArticles ToModel(const kz::TCollection& Articles) {
    TModelArticles Model;
    Model.reserve(Articles.size());
    for (std::size_t Index = 0; Index < Articles.size(); ++Index) {
        kz::TArticle Article = Articles.Article(Index);
        Model.push_back(
            {std::move(Article.Title), std::move(Article.Ref), std::move(Article.Text)});
    }
    return Model;
}

// What the store's load of Input gave: the collection, the message of the
// error that stopped it (empty without one) and, without one, Complete.
struct TStoreLoad {
    kz::TCollection Articles;
    std::string Error;
    bool Complete = false;
};

// The first way in which the store's load of Input differs from the model's
// reading, or an empty text. MaxItems bounds the model's collection as the
// store's memory limit bounds the store's: any collection the store can hold
// is within it.
inline std::string LoadDifference(std::string_view Input, const TStoreLoad& Store,
                                  std::size_t MaxItems) {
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
// memory limit can hold: it takes at least a line end (CR LF) for each.
inline std::size_t ItemsWithin(std::size_t MemoryLimit) {
    return MemoryLimit / 2;
}

}  // namespace kz_model
