/*
 * Writes, reads and lists files in the test's own temporary folder, and loads or saves articles
 * through a new TArticleStore on each call. What passes from one helper to the next is therefore
 * only what lies in the folder, not anything a store remembers.
 */
#include "store_fixture.h"

using namespace kz;

TArticle Art(std::string Title, std::string Ref, std::vector<std::string> Text) {
    return TArticle{std::move(Title), std::move(Ref), std::move(Text)};
}

void StoreFolder::Put(std::string_view Name, std::string_view Bytes) const {
    WriteBytes(PathOf(Name), std::string(Bytes));
}

std::string StoreFolder::Get(std::string_view Name) const {
    // A file that could not be read gives the same result as an empty one.
    return ReadBytes(PathOf(Name)).value_or("");
}

std::vector<std::string> StoreFolder::NamesStartingWith(std::string_view Prefix) const {
    std::vector<std::string> Names = ListFolder(Folder);
    std::erase_if(Names, [&](const std::string& Name) { return !Name.starts_with(Prefix); });
    return Names;
}

TLoadResult StoreFolder::LoadBytes(std::string_view Bytes, TArticles& Articles) const {
    Put(ArticlesFileName, Bytes);
    TArticleStore Store(Folder);
    return Store.LoadArticles(Articles);
}

std::string StoreFolder::SavedBytes(const TArticles& Articles) const {
    fs::remove(PathOf(ArticlesFileName));  // a fresh file: no backup of an earlier one
    TArticleStore Store(Folder);
    Store.SaveArticles(Articles);
    return Get(ArticlesFileName);
}
